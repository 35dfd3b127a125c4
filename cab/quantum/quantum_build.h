// How the Quantum decoder's files are compiled: where its zeroed state is
// placed and which of its functions are inlined.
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

#endif
