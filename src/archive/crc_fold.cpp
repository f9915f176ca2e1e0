// CRC-32 by carry-less multiplication: the register is folded over the data
// 64 bytes at a time with four 128-bit accumulators, folded down to 128 and
// then 32 bits, and reduced with Barrett's method. The constants are powers
// of x modulo the reflected polynomial 0xEDB88320. Used for long buffers on
// processors that have the instruction; it gives the same register as the
// table-driven loop, which the tests check.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "archive/archive.h"

namespace zalx {

#if defined(__x86_64__)

namespace {

// x^(4*128+32) and x^(4*128-32): fold 512 bits forward.
alignas(16) const std::uint64_t FOLD_BY_FOUR[2] = {0x0154442bd4, 0x01c6e41596};
// x^(128+32) and x^(128-32): fold 128 bits forward.
alignas(16) const std::uint64_t FOLD_BY_ONE[2] = {0x01751997d0, 0x00ccaa009e};
// x^64: fold 64 bits down to 32.
alignas(16) const std::uint64_t FOLD_64[2] = {0x0163cd6124, 0};
// The polynomial with its x^32 term, and Barrett's constant floor(x^64 / P).
alignas(16) const std::uint64_t BARRETT[2] = {0x01db710641, 0x01f7011641};

__attribute__((target("pclmul,sse2"))) __m128i fold(__m128i accumulator, __m128i constants,
                                                   __m128i data) {
  __m128i low = _mm_clmulepi64_si128(accumulator, constants, 0x00);
  __m128i high = _mm_clmulepi64_si128(accumulator, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), data);
}

__m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool crc_fold_available() {
  static const bool available = __builtin_cpu_supports("pclmul") != 0;
  return available;
}

// count is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse2"))) std::uint32_t crc_fold(const std::uint8_t* buffer,
                                                              std::size_t count,
                                                              std::uint32_t reg) {
  __m128i x1 = _mm_xor_si128(load(buffer), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = load(buffer + 16);
  __m128i x3 = load(buffer + 32);
  __m128i x4 = load(buffer + 48);
  buffer += 64;
  count -= 64;

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(FOLD_BY_FOUR));
  for (; count >= 64; buffer += 64, count -= 64) {
    x1 = fold(x1, k, load(buffer));
    x2 = fold(x2, k, load(buffer + 16));
    x3 = fold(x3, k, load(buffer + 32));
    x4 = fold(x4, k, load(buffer + 48));
  }

  k = _mm_load_si128(reinterpret_cast<const __m128i*>(FOLD_BY_ONE));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; count >= 16; buffer += 16, count -= 16) x1 = fold(x1, k, load(buffer));

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  // 64 bits to 32.
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(FOLD_64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00),
                    _mm_srli_si128(x, 4));
  // Barrett reduction to the 32-bit register.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(BARRETT));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

#else

bool crc_fold_available() { return false; }
std::uint32_t crc_fold(const std::uint8_t*, std::size_t, std::uint32_t reg) { return reg; }

#endif

}  // namespace zalx
