// Prints the methods whose decoder is built: "none", then "mszip",
// "quantum", "lzx" for each decoder that answers its size query.
#include "decoder.h"

#include <cstdio>

int main()
{
    uint32_t out = 32768, in = 0;
    DecoderConfig quantum = {15, 1}, lzx = {1u << 16, 0};
    printf("none\n");
    if (MszipCreate(&out, nullptr, nullptr, &in, nullptr) == DEC_OK) printf("mszip\n");
    out = 32768;
    if (QuantumCreate(&out, &quantum, nullptr, nullptr, &in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == DEC_OK)
        printf("quantum\n");
    out = 32768;
    if (LzxCreate(&out, &lzx, nullptr, nullptr, &in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == DEC_OK)
        printf("lzx\n");
    return 0;
}
