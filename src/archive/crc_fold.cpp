// CRC-32 by carry-less multiplication: the register is folded over the data
// 128 bytes at a time in eight independent 128-bit lanes (two per 256-bit
// register, or four per 512-bit one, where the processor multiplies those), then the lanes are
// folded into one, and its 128 bits reduced to the 32-bit register with Barrett's method. The
// constants are powers of x modulo the reflected polynomial 0xEDB88320. Used for long buffers on
// processors that have the instructions; it gives the same register as the table-driven loop, which
// the tests check.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "archive/archive.h"
#include "base/cpu_features.h"

namespace zalx {

#if defined(__x86_64__)

namespace {

constexpr int LANES = 8;
constexpr std::size_t STRIDE = 16 * LANES;
// x^(8*128+32) and x^(8*128-32): fold a lane 1024 bits forward.
alignas(16) const std::uint64_t FOLD_BY_EIGHT[2] = {0x01e88ef372, 0x014a7fe880};
// x^(128+32) and x^(128-32): fold 128 bits forward.
alignas(16) const std::uint64_t FOLD_BY_ONE[2] = {0x01751997d0, 0x00ccaa009e};
// x^64: fold 64 bits down to 32.
alignas(16) const std::uint64_t FOLD_64[2] = {0x0163cd6124, 0};
// The polynomial with its x^32 term, and Barrett's constant floor(x^64 / P).
alignas(16) const std::uint64_t BARRETT[2] = {0x01db710641, 0x01f7011641};

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__m128i constant(const std::uint64_t* pair) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(pair));
}

// Inlined, so that the 256-bit caller runs them in its own encoding.
#define ZALX_NARROW_INLINE __attribute__((target("pclmul"), always_inline)) inline

ZALX_NARROW_INLINE __m128i fold(__m128i lane, __m128i k, __m128i data) {
  __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), data);
}

// Folds the eight lanes into one, then the remaining 16-byte blocks into it,
// and reduces it to the register.
ZALX_NARROW_INLINE std::uint32_t finish(const __m128i* lanes, const std::uint8_t* buffer,
                                        std::size_t count) {
  __m128i k = constant(FOLD_BY_ONE);
  __m128i x = lanes[0];
  for (int i = 1; i < LANES; ++i) x = fold(x, k, lanes[i]);
  for (; count >= 16; buffer += 16, count -= 16) x = fold(x, k, load(buffer));

  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  // 128 bits to 64.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k, 0x10));
  // 64 bits to 32.
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(FOLD_64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction.
  k = constant(BARRETT);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

}  // namespace

__attribute__((target("pclmul"))) std::uint32_t crc_fold_narrow(const std::uint8_t* buffer,
                                                                std::size_t count,
                                                                std::uint32_t reg) {
  __m128i lanes[LANES];
  for (int i = 0; i < LANES; ++i) lanes[i] = load(buffer + 16 * i);
  lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i k = constant(FOLD_BY_EIGHT);
  for (buffer += STRIDE, count -= STRIDE; count >= STRIDE; buffer += STRIDE, count -= STRIDE) {
#pragma GCC unroll 8
    for (int i = 0; i < LANES; ++i) lanes[i] = fold(lanes[i], k, load(buffer + 16 * i));
  }
  return finish(lanes, buffer, count);
}

namespace {

#define ZALX_WIDE_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul")))

ZALX_WIDE_TARGET __m256i load_wide(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZALX_WIDE_TARGET __m256i fold_wide(__m256i lanes, __m256i k, __m256i data) {
  __m256i low = _mm256_clmulepi64_epi128(lanes, k, 0x00);
  __m256i high = _mm256_clmulepi64_epi128(lanes, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(high, low), data);
}

}  // namespace

ZALX_WIDE_TARGET std::uint32_t crc_fold_256(const std::uint8_t* buffer, std::size_t count,
                                            std::uint32_t reg) {
  constexpr int WIDE = LANES / 2;
  __m256i wide[WIDE];
  for (int i = 0; i < WIDE; ++i) wide[i] = load_wide(buffer + 32 * i);
  wide[0] =
      _mm256_xor_si256(wide[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
  const __m256i k = _mm256_broadcastsi128_si256(constant(FOLD_BY_EIGHT));
  for (buffer += STRIDE, count -= STRIDE; count >= STRIDE; buffer += STRIDE, count -= STRIDE) {
#pragma GCC unroll 4
    for (int i = 0; i < WIDE; ++i) wide[i] = fold_wide(wide[i], k, load_wide(buffer + 32 * i));
  }
  __m128i lanes[LANES];
  for (int i = 0; i < WIDE; ++i) {
    lanes[2 * i] = _mm256_castsi256_si128(wide[i]);
    lanes[2 * i + 1] = _mm256_extracti128_si256(wide[i], 1);
  }
  return finish(lanes, buffer, count);
}

namespace {

#define ZALX_WIDEST_TARGET __attribute__((target("avx512f,vpclmulqdq,avx2,pclmul")))

// The three-way exclusive or of the two products and the data in one step.
ZALX_WIDEST_TARGET __m512i fold_widest(__m512i lanes, __m512i k, __m512i data) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00),
                                   _mm512_clmulepi64_epi128(lanes, k, 0x11), data, 0x96);
}

}  // namespace

// Four lanes per register: the same lanes and constants, half the
// instructions of the 256-bit form, which this processor's multiplier
// throughput bounds.
ZALX_WIDEST_TARGET std::uint32_t crc_fold_512(const std::uint8_t* buffer, std::size_t count,
                                              std::uint32_t reg) {
  __m512i low = _mm512_loadu_si512(buffer);
  __m512i high = _mm512_loadu_si512(buffer + 64);
  low = _mm512_xor_si512(low, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  const __m512i k = _mm512_set4_epi64(
      static_cast<long long>(FOLD_BY_EIGHT[1]), static_cast<long long>(FOLD_BY_EIGHT[0]),
      static_cast<long long>(FOLD_BY_EIGHT[1]), static_cast<long long>(FOLD_BY_EIGHT[0]));
  for (buffer += STRIDE, count -= STRIDE; count >= STRIDE; buffer += STRIDE, count -= STRIDE) {
    low = fold_widest(low, k, _mm512_loadu_si512(buffer));
    high = fold_widest(high, k, _mm512_loadu_si512(buffer + 64));
  }
  __m128i lanes[LANES];
  _mm512_storeu_si512(lanes, low);
  _mm512_storeu_si512(lanes + 4, high);
  return finish(lanes, buffer, count);
}

bool crc_fold_available() { return cpu_has(CPU_PCLMUL); }

std::uint32_t crc_fold(const std::uint8_t* buffer, std::size_t count, std::uint32_t reg) {
  if (cpu_has(CPU_VPCLMUL | CPU_AVX512)) return crc_fold_512(buffer, count, reg);
  if (cpu_has(CPU_VPCLMUL | CPU_AVX2)) return crc_fold_256(buffer, count, reg);
  return crc_fold_narrow(buffer, count, reg);
}

#else

bool crc_fold_available() { return false; }
std::uint32_t crc_fold(const std::uint8_t*, std::size_t, std::uint32_t reg) { return reg; }
std::uint32_t crc_fold_narrow(const std::uint8_t*, std::size_t, std::uint32_t reg) { return reg; }
std::uint32_t crc_fold_256(const std::uint8_t*, std::size_t, std::uint32_t reg) { return reg; }
std::uint32_t crc_fold_512(const std::uint8_t*, std::size_t, std::uint32_t reg) { return reg; }

#endif

}  // namespace zalx
