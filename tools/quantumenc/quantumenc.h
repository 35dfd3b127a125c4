// A Quantum encoder for tests and tools: the inverse of the engine's Quantum
// decoder, producing the frames of a folder for the cabinet writer.
//
// The models and their update rules are the decoder's; the arithmetic
// encoder keeps the usual pending count for the underflow case, which the
// decoder undoes by flipping bit 14 of its code value. Raw extra bits go
// into the stream at the place where the decoder will read them: the
// decoder's code value runs 16 bits ahead of what the encoder has settled,
// so they are queued with the code bit count they follow and merged when
// the frame ends. Each frame restarts the coder and carries enough bits for
// the decoder's last renormalisation; models and window carry over.
#ifndef TOOLS_QUANTUMENC_H
#define TOOLS_QUANTUMENC_H

#include <stdint.h>
#include <vector>

#include "../cabwrite/cabwrite.h"

struct QuantumEncodeOptions {
    uint32_t frameSize = 32768; // bytes per frame (the last one may be shorter)
    int maxChain = 64;          // match candidates tried per position; 0: literals only
};

class QuantumEncoder {
public:
    explicit QuantumEncoder(int windowBits);

    // Back to the start of a folder: initial models, position 0.
    void Reset();
    void BeginFrame();
    void Literal(uint8_t b);
    // Length 3 (offset up to 4096), 4 (up to 2^18) or 5 to 259, offset up to
    // the window size; false (and nothing coded) when it cannot be coded.
    bool Match(uint32_t length, uint32_t offset);
    // The frame's bytes; *bitsNeeded: the bits the decoder takes from them.
    std::vector<uint8_t> EndFrame(uint32_t *bitsNeeded = nullptr);

    int windowBits() const { return windowBits_; }

private:
    struct Model {
        uint32_t entries = 0;
        uint32_t shiftsLeft = 4;
        std::vector<uint32_t> cum; // entries + 1
        std::vector<uint32_t> sym;
    };
    struct Raw {
        uint32_t after; // code bits before it
        uint32_t value;
        uint32_t bits;
    };
    static void InitModel(Model &m, uint32_t entries);
    static void Rescale(Model &m);
    void EncodeSymbol(Model &m, uint32_t symbol);
    void PutRaw(uint32_t value, uint32_t bits);
    void PutCodeBit(uint32_t bit);

    int windowBits_;
    Model selector_, literal_[4], length_, position_[3];
    uint32_t positionBase_[42];
    uint32_t lengthBase_[27];
    // Coder state of the current frame.
    uint32_t low_ = 0, high_ = 0xFFFF, pending_ = 0, shifts_ = 0;
    std::vector<uint8_t> code_; // one entry per code bit
    std::vector<Raw> raw_;
};

// The frames of one folder of data, coded with window bits 10 to 21.
std::vector<CabWriteFrame> QuantumEncodeFolder(const std::vector<uint8_t> &data, int windowBits,
                                               const QuantumEncodeOptions &options = {});

#endif
