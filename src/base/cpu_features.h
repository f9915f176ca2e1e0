// What the processor offers beyond the base instruction set, asked once and
// only when a caller needs it: the CRC's folding forms and the decoders'
// loop clones choose by it. A question can cost a trapped cpuid instruction
// in a virtual machine (microseconds each), so the answers are kept in a
// plain global (no guarded local static) and asked lazily, in two groups:
// the basic leaves, and the extended leaf that only the method 4 clone needs.
// Which loop a decoder takes is the decoder's own rule (decode/decode.h).
#pragma once

namespace zalx {

enum cpu_feature : unsigned {
  CPU_PCLMUL = 1u << 0,
  CPU_AVX2 = 1u << 1,  // with the operating system saving its registers
  CPU_VPCLMUL = 1u << 2,
  CPU_BMI2 = 1u << 3,
  CPU_AVX512 = 1u << 4,  // the foundation, with the system saving its registers
  CPU_BASIC_ASKED = 1u << 15,
  CPU_LZCNT = 1u << 16,
  CPU_EXTENDED_ASKED = 1u << 31,
};

// The answers found so far (cpu_features.cpp holds them and asks).
extern unsigned cpu_feature_bits;
unsigned ask_basic_cpu_features();
unsigned ask_extended_cpu_features();

inline bool cpu_has(unsigned features) {
  unsigned known = cpu_feature_bits;
  if ((features & (CPU_PCLMUL | CPU_AVX2 | CPU_VPCLMUL | CPU_BMI2 | CPU_AVX512)) != 0 &&
      (known & CPU_BASIC_ASKED) == 0)
    known = cpu_feature_bits = known | ask_basic_cpu_features();
  if ((features & CPU_LZCNT) != 0 && (known & CPU_EXTENDED_ASKED) == 0)
    known = cpu_feature_bits = known | ask_extended_cpu_features();
  return (known & features) == features;
}

// Marks the clone of a loop built for processor features. Where the build
// cannot target them the clone is a second portable copy, which the
// decoders never pick.
#if defined(__x86_64__)
#define ZALX_CLONE_FOR(features) __attribute__((target(features)))
#else
#define ZALX_CLONE_FOR(features)
#endif

}  // namespace zalx
