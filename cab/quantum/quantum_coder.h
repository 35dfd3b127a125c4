// The arithmetic decoder's integer maths: the division by a model's total
// done as a multiplication, the scaled target that finds the symbol without
// a division, and the renormalisation of the coder's registers in one step.
// The bit reader and the registers live in the frame loop (quantum_decode.cpp).
#ifndef CAB_QUANTUM_CODER_H
#define CAB_QUANTUM_CODER_H

#include <stdint.h>

#include "quantum_build.h"
#include "quantum_model.h"

// Cumulative frequencies up to QUANTUM_RESCALE_LIMIT are divided by a
// multiplication and a shift: floor(n / t) = (n * quantumReciprocal[t]) >>
// (60 - clz(t)), exact for every n below 2^28 (filled by QuantumModelsInit).
extern uint32_t quantumReciprocal[QUANTUM_RESCALE_LIMIT + 1];

// floor(n / t) for n below 2^28 and t from 1 to QUANTUM_RESCALE_LIMIT.
QUANTUM_INLINE uint32_t QuantumDivide(uint32_t n, uint32_t t)
{
    return (uint32_t)(((uint64_t)n * quantumReciprocal[t]) >> (60 - __builtin_clz(t)));
}

// The symbol is at the first pair i with cumFreq[i + 1] <= f, where
// f = ((value - low + 1) * total - 1) / range, truncated to 16 bits and
// sign-extended. Returns a target for QuantumModelTake, which compares
// cumFreq * range > target instead: the same test without the division.
// The decoder keeps code = (value - low) & 0xFFFF rather than value. While
// value lies in [low, high] (code < range; a value below low gives a code
// of at least 65536 - low >= range), target = (code + 1) * total - 1 and
// f < total; as c > floor(y / range) exactly when c * range > y, the tests
// agree. A corrupt stream can put value outside: then f is computed as
// written, and target = f * range + range - 1 passes the same cumFreq
// (c > f is c * range >= (f + 1) * range); an f at or above the total
// passes none.
QUANTUM_INLINE uint32_t QuantumScaledTarget(uint32_t low, uint32_t range, uint32_t code, uint32_t total)
{
    if (code < range) {
#if QUANTUM_LANES
        // code * total + (total - 1), the same value, with total - 1 formed
        // before the code is there: one multiplication and one addition after
        // it rather than three steps. The empty statement keeps the compiler
        // from folding it back into (code + 1) * total - 1.
        uint32_t rest = total - 1;
        __asm__("" : "+r"(rest));
        return code * total + rest;
#else
        return (code + 1) * total - 1;
#endif
    }
    uint32_t value = (low + code) & 0xFFFF;
    uint32_t f = ((value - low + 1) * total - 1) / range;
    f = (uint32_t)(int32_t)(int16_t)(uint16_t)f;
    return f < total ? f * range + range - 1 : 0xFFFFFFFFu;
}

// Renormalisation of the arithmetic decoder after a symbol. First the n top
// bits that low and high share go out, n single shifts at once. Their top
// bits then differ; while the interval straddles the middle closely (low
// 01..., high 10...: underflow), a shift follows that first flips bit 14 of
// value, clears it in low and sets it in high. Such a shift leaves the top
// bits different, so the m underflow shifts follow each other: they flip
// the bits of value that pass through bit 14 (bits 14 to 15 - m after the
// first n shifts). Updates low and high; returns n + m, the bits to shift
// into value, and in *flip the bits to flip in it after that:
// value = (((value << (n + m)) | next n + m bits) ^ *flip) & 0xFFFF.
QUANTUM_INLINE uint32_t QuantumRenormalise(uint32_t *lowIo, uint32_t *highIo, uint32_t *flip)
{
    // low and high in the top half of 32 bits, high over 16 ones: the bits
    // that shifts bring into high are those ones (n + m never exceeds 16),
    // the ones low takes are zeros, and no masks are needed.
    uint32_t low = *lowIo << 16, high = *highIo << 16 | 0xFFFF;
    uint32_t n = (uint32_t)__builtin_clz(low ^ high); // 16 when the top halves are equal
    low <<= n;
    high <<= n;
    uint32_t m = (uint32_t)__builtin_clz(~((low & ~high) << 1)); // the run of 1-over-0 bits from bit 30
    uint32_t f = 0x7FFFFFFFu ^ (0x7FFFFFFFu >> m); // bits 30 to 31 - m
    *lowIo = ((low & ~f) << m) >> 16;
    *highIo = ((high | f) << m) >> 16;
    *flip = (f << m) >> 16;
    return n + m;
}

// The count n + m of QuantumRenormalise at once, for low and high in the
// top halves of 32-bit registers, high over 16 ones (low's bottom half is
// zeros). Counted from bit 31 down: in (low & ~high) << 1, a bit is 1 where
// the bit after it is an underflow pair, low 1 over high 0; so in
// ~((low & ~high) << 1) & (low ^ high) the n shared bits are 0 (their xor
// is 0), and so are the first differing bit and the bits of the run, all
// but the run's last: each is followed by a pair of the run. The first 1 is
// the run's last bit, or the first differing bit when no run follows it:
// its leading zeros are n + m. The word is never 0: bit 0 is low's 0 under
// high's 1, and the bit shifted in below it is 0.
QUANTUM_INLINE uint32_t QuantumRenormShifts(uint32_t low, uint32_t high)
{
    return (uint32_t)__builtin_clz(~((low & ~high) << 1) & (low ^ high));
}

#endif
