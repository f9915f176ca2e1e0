// Asks the processor what it offers beyond the base instruction set, for
// the CRC's folding forms and the decoders' loop clones. The C library's
// own findings are used where it publishes them; otherwise each question is
// a cpuid instruction, which a virtual machine traps.
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
// The C library has asked the processor already, at start-up (its header
// is C, which only GCC's C++ reads as it is).
#if __has_include(<sys/platform/x86.h>) && defined(__GNUC__) && !defined(__clang__)
#include <sys/platform/x86.h>
#define ZALX_CPU_FROM_LIBC 1
#endif
#endif

#include "base/cpu_features.h"

namespace zalx {

unsigned cpu_feature_bits = 0;

#if defined(__x86_64__)

#if defined(ZALX_CPU_FROM_LIBC)

// What the C library found usable (the system's register saving included).
unsigned ask_basic_cpu_features() {
  unsigned found = CPU_BASIC_ASKED;
  if (CPU_FEATURE_ACTIVE(PCLMULQDQ)) found |= CPU_PCLMUL;
  if (CPU_FEATURE_ACTIVE(AVX2)) found |= CPU_AVX2;
  if (CPU_FEATURE_ACTIVE(VPCLMULQDQ)) found |= CPU_VPCLMUL;
  if (CPU_FEATURE_ACTIVE(AVX512F)) found |= CPU_AVX512;
  if (CPU_FEATURE_ACTIVE(BMI2)) found |= CPU_BMI2;
  return found;
}

unsigned ask_extended_cpu_features() {
  return CPU_EXTENDED_ASKED | (CPU_FEATURE_ACTIVE(LZCNT) ? CPU_LZCNT : 0u);
}

#else

unsigned ask_basic_cpu_features() {
  unsigned found = CPU_BASIC_ASKED;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  unsigned highest = a;
  __cpuid(1, a, b, c, d);
  if ((c & bit_PCLMUL) != 0) found |= CPU_PCLMUL;
  // The wide registers count only where the system saves them (XCR0).
  bool wide_saved = false;
  bool widest_saved = false;
  if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    wide_saved = (low & 6) == 6;
    // The 512-bit registers, their upper halves and the mask registers.
    widest_saved = (low & 0xE6) == 0xE6;
  }
  if (highest >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    if (wide_saved && (b & bit_AVX2) != 0) found |= CPU_AVX2;
    if (widest_saved && (b & bit_AVX512F) != 0) found |= CPU_AVX512;
    if ((c & bit_VPCLMULQDQ) != 0) found |= CPU_VPCLMUL;
    if ((b & bit_BMI2) != 0) found |= CPU_BMI2;
  }
  return found;
}

unsigned ask_extended_cpu_features() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Every 64-bit processor has this leaf.
  __cpuid(0x80000001u, a, b, c, d);
  return CPU_EXTENDED_ASKED | ((c & bit_LZCNT) != 0 ? CPU_LZCNT : 0u);
}

#endif

#else

unsigned ask_basic_cpu_features() { return CPU_BASIC_ASKED; }
unsigned ask_extended_cpu_features() { return CPU_EXTENDED_ASKED; }

#endif

}  // namespace zalx
