// How the Quantum decoder's files are compiled: where its zeroed state is
// placed, which of its functions are inlined and which fast paths exist.
#ifndef CAB_QUANTUM_BUILD_H
#define CAB_QUANTUM_BUILD_H

// Zero-initialised state placed in .bss by name: with -fdata-sections the
// mingw compiler puts such variables into .data$ sections, which take their
// size in the setup image, while its linker script gathers only .bss itself.
#define QUANTUM_ZEROED __attribute__((section(".bss")))

// Functions of the per-symbol path: inlined where the build optimises for
// speed, left to the compiler where it optimises for size.
#if defined(__OPTIMIZE__) && !defined(__OPTIMIZE_SIZE__)
#define QUANTUM_INLINE static inline __attribute__((always_inline))
#else
#define QUANTUM_INLINE static inline
#endif

// The decoder's fast paths (the literal models searched and updated in
// vector lanes, matches copied 16 bytes at a time) where the build does not
// optimise for size; the setup image keeps the careful forms, which are
// smaller and need no vector registers.
#if defined(__OPTIMIZE_SIZE__)
#define QUANTUM_LANES 0
#else
#define QUANTUM_LANES 1
#endif

// Where SSE2 is there (every x86-64), the literal models are searched by
// comparing the target with products formed in vector lanes, in groups of
// eight pairs (QuantumModelTakeGroups in quantum_model.h).
#if QUANTUM_LANES && defined(__SSE2__)
#define QUANTUM_PRODUCTS 1
#else
#define QUANTUM_PRODUCTS 0
#endif

// On x86-64 the in-memory frame loop is also built for processors with
// LZCNT, BMI1 and BMI2 and chosen at run time (quantum_decode.cpp).
#if QUANTUM_LANES && defined(__x86_64__)
#define QUANTUM_LZCNT_BMI2 1
#else
#define QUANTUM_LZCNT_BMI2 0
#endif

// Where registers are 64 bits wide and the build is for speed, the
// arithmetic decoder keeps its code register as the top 16 bits of a 64-bit
// bit buffer, and low and high in the top halves of 32-bit registers
// (quantum_decode.cpp); elsewhere the registers are kept as 16-bit numbers
// beside a 32-bit bit buffer, which suits the 32-bit setup image.
#if QUANTUM_LANES && (defined(__x86_64__) || defined(__aarch64__))
#define QUANTUM_WIDE 1
#else
#define QUANTUM_WIDE 0
#endif

#endif
