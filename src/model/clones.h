#pragma once
// TSSIM_CLONES builds a function for AVX-512F, AVX2 and the baseline, the
// widest the processor has chosen at run time, where the platform can
// choose (Linux on x86-64). Only for loops whose every element is worked
// out alone, so that each width gives the same bits.
// (Not under the thread sanitizer: the clones' resolvers run before it is
// set up, and the process dies before main.)

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TSSIM_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TSSIM_NO_CLONES
#endif
// Nor with clang 14, which builds a function declared before without the
// attribute (as a header declares the conserving loop's) for its first
// target alone: AVX-512F code called on a processor without it. Every width
// gives the same bits, so clang's build takes the baseline.
#if defined(__clang__)
#define TSSIM_NO_CLONES
#endif
#if defined(__linux__) && defined(__x86_64__) && !defined(TSSIM_NO_CLONES)
#define TSSIM_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TSSIM_CLONES
#endif
