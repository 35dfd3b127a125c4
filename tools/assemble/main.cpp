// scrivlet-assemble IMAGE LICENCE CABINET -o OUT
//
// Joins the padded setup image, the licence text and the payload cabinet
// into the delivered setup file. Every part is checked first; on any
// refusal nothing is written (the output is built beside its final name
// and renamed only when complete).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "checks.h"

static bool ReadWhole(const char *path, Bytes &bytes, std::string &error)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        error = std::string("cannot open ") + path + ": " + strerror(errno);
        return false;
    }
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) error = std::string("cannot read ") + path;
    return ok;
}

static int Usage()
{
    fprintf(stderr, "usage: scrivlet-assemble IMAGE LICENCE CABINET -o OUT\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *inputs[3];
    int count = 0;
    const char *out = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (argv[i][0] == '-' || count == 3)
            return Usage();
        else
            inputs[count++] = argv[i];
    }
    if (count != 3 || !out) return Usage();

    typedef bool (*Check)(const Bytes &, std::string &, std::string &);
    const Check checks[3] = {CheckImage, CheckLicence, CheckCabinet};
    Bytes parts[3];
    std::string info[3];
    for (int i = 0; i < 3; i++) {
        std::string error;
        if (!ReadWhole(inputs[i], parts[i], error) || !checks[i](parts[i], info[i], error)) {
            fprintf(stderr, "scrivlet-assemble: %s: %s; nothing written\n", inputs[i], error.c_str());
            return 1;
        }
    }

    std::string temp = std::string(out) + ".part";
    FILE *f = fopen(temp.c_str(), "wb");
    bool ok = f != nullptr;
    for (int i = 0; ok && i < 3; i++) ok = fwrite(parts[i].data(), 1, parts[i].size(), f) == parts[i].size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok || rename(temp.c_str(), out) != 0) {
        fprintf(stderr, "scrivlet-assemble: cannot write %s: %s; nothing written\n", out, strerror(errno));
        remove(temp.c_str());
        return 1;
    }
    size_t total = parts[0].size() + parts[1].size() + parts[2].size();
    for (int i = 0; i < 3; i++) printf("scrivlet-assemble: %s\n", info[i].c_str());
    printf("scrivlet-assemble: %s: %zu bytes (cabinet at offset %zu)\n", out, total,
           parts[0].size() + parts[1].size());
    return 0;
}
