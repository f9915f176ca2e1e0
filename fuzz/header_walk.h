// The header blocks of an input, found the way a run reads them: the first
// block at an offset below 25000 that passes the mark, size and CRC tests,
// then one block after another, each entry's data being exactly its
// compressed_size bytes (an unsigned count). Written apart from the product
// so that the harness does not inherit its mistakes.
//
// The walk serves two purposes: the repairing target rewrites every header
// CRC on the way, so that mutations of header fields get past the CRC test,
// and both archive targets keep decoded sizes small (a size near 2^31 only
// makes an iteration take seconds, it reaches no other code).
#pragma once

#include <cstdint>
#include <vector>

#include "zal_writer.h"

namespace fuzz {

inline constexpr std::size_t SCAN_LIMIT = 25000;
inline constexpr std::uint16_t MAX_HEADER_SIZE = 2600;
inline constexpr std::uint32_t DECODED_SIZE_LIMIT = 1u << 18;

inline std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

inline std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The CRC-32 of `size` bytes of `b` from `at`, by our writer's own.
inline std::uint32_t crc_of(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size) {
  const auto first = b.begin() + static_cast<std::ptrdiff_t>(at);
  return zalw::crc32(zalw::bytes(first, first + static_cast<std::ptrdiff_t>(size)));
}

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline bool block_fits(const std::vector<std::uint8_t>& b, std::size_t pos) {
  if (pos + 4 > b.size() || b[pos] != 0x60 || b[pos + 1] != 0xEA) return false;
  std::uint16_t size = get16(b, pos + 2);
  return size <= MAX_HEADER_SIZE && pos + 8 + size <= b.size();
}

inline bool crc_holds(const std::vector<std::uint8_t>& b, std::size_t pos) {
  std::uint16_t size = get16(b, pos + 2);
  return get32(b, pos + 4 + size) == crc_of(b, pos + 4, size);
}

// Walks the blocks of `b`. With `repair`, each block's CRC is rewritten
// before it is judged, and the first block that fits is taken as the start.
// Sizes of decoded entries above DECODED_SIZE_LIMIT are cut down when
// repairing; without repair the result tells whether one was met.
inline bool walk_headers(std::vector<std::uint8_t>& b, bool repair) {
  bool large = false;
  std::size_t limit = b.size() < 2 ? 0 : b.size() - 2;
  if (limit > SCAN_LIMIT) limit = SCAN_LIMIT;
  std::size_t pos = 0;
  for (; pos < limit; ++pos) {
    if (!block_fits(b, pos)) continue;
    if (repair || crc_holds(b, pos)) break;
  }
  if (pos >= limit) return false;
  for (bool main = true;; main = false) {
    if (!block_fits(b, pos)) break;
    std::uint16_t size = get16(b, pos + 2);
    if (size == 0) break;
    std::size_t basic = pos + 4;
    // Fields beyond the basic header's end read as zero.
    auto field32 = [&](std::size_t at) { return at + 4 <= size ? get32(b, basic + at) : 0u; };
    std::uint8_t method = size > 5 ? b[basic + 5] : 0;
    std::uint32_t original = field32(16);
    if (!main && method >= 1 && method <= 4 && original > DECODED_SIZE_LIMIT &&
        original < 0x80000000u) {
      if (repair)
        put32(b, basic + 16, original % (DECODED_SIZE_LIMIT + 1));
      else
        large = true;
    }
    if (repair) put32(b, basic + size, crc_of(b, basic, size));
    if (!crc_holds(b, pos)) break;
    std::size_t next = basic + size + 4;
    for (;;) {
      if (next + 2 > b.size()) return large;
      std::uint16_t ext = get16(b, next);
      next += 2;
      if (ext == 0) break;
      next += static_cast<std::uint16_t>(ext + 4);
    }
    if (!main) next += field32(12);
    pos = next;
  }
  return large;
}

}  // namespace fuzz
