// A plain Quantum decoder for differential tests: each step of the format
// as it stands, one bit at a time, with every division computed in full and
// the models as lists of 32-bit pairs searched linearly. It shares
// no code with the engine's decoder, whose shortcuts it checks.
#ifndef TESTS_QUANTUM_REFERENCE_H
#define TESTS_QUANTUM_REFERENCE_H

#include <stdint.h>

#include <vector>

class QuantumReference {
public:
    explicit QuantumReference(int windowBits);
    void Reset(); // position 0, fresh models; the window keeps its bytes
    // Decodes a frame of size bytes into out (which must hold size bytes);
    // true on success. Bytes produced before a failure are in out as well,
    // and their number in *produced.
    bool Frame(const uint8_t *input, uint32_t inputSize, uint8_t *out, uint32_t size,
               uint32_t *produced = nullptr);

private:
    struct Model {
        uint32_t entries = 0;
        uint32_t shiftsLeft = 0;
        std::vector<uint32_t> cumFreq, sym;
    };
    void InitModels();
    static void InitModel(Model &m, uint32_t entries);
    static void Rescale(Model &m);
    uint32_t Bit();
    uint32_t Bits(uint32_t n);
    uint32_t Symbol(Model &m);
    void Literal(uint8_t b);
    void Match(uint32_t length, uint32_t offset);

    uint32_t windowBits_, windowSize_;
    std::vector<uint8_t> window_;
    uint32_t position_ = 0;
    uint32_t base_[42], lengthBase_[27];
    Model selector_, literal_[4], length_, position_4_, position_5_, position_6_;

    const uint8_t *in_ = nullptr;
    uint32_t inAvail_ = 0, bitByte_ = 0, bitCount_ = 0;
    bool exhausted_ = false, overrun_ = false;
    uint32_t remaining_ = 0;
    uint8_t *out_ = nullptr;
    uint16_t low_ = 0, high_ = 0, value_ = 0;
};

#endif
