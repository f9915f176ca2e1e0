// The decoder of method 4: LZ77 without tables. Each item is a length code
// (a unary prefix of up to seven 1-bits, then as many value bits); 0 means a
// literal of 8 plain bits, anything else a match followed by a position code
// (a prefix of up to four 1-bits, then 9 + k value bits). Bits come from the
// shared bit input through a private 16-bit register, refilled whole.
#include "archive/archive.h"
#include "decode/decode.h"

namespace zalx {

// The next fast_bit_count bits of the stream, the first in bit 15; the bits
// below them are 0.
std::uint16_t fast_bits = 0;
std::int16_t fast_bit_count = 0;

namespace {

constexpr int LENGTH_PREFIX_MAX = 7;
constexpr int POSITION_BASE_BITS = 9;
constexpr int POSITION_MAX_BITS = 13;
constexpr int POSITION_BASE_WEIGHT = 512;
constexpr int LITERAL_BITS = 8;
constexpr int MATCH_LENGTH_BIAS = 2;

}  // namespace

void fast_fill(int n) {
  if (fast_bit_count >= n) return;
  fast_bits = static_cast<std::uint16_t>(fast_bits | (bit_buffer >> fast_bit_count));
  bits_skip(16 - fast_bit_count);
  fast_bit_count = 16;
}

std::uint16_t fast_read(int n) {
  fast_fill(n);
  auto value = static_cast<std::uint16_t>(fast_bits >> (16 - n));
  fast_bits = static_cast<std::uint16_t>(fast_bits << n);
  fast_bit_count = static_cast<std::int16_t>(fast_bit_count - n);
  return value;
}

std::uint16_t read_length_code() {
  unsigned base = 0;
  unsigned weight = 1;
  int k = 0;
  while (k < LENGTH_PREFIX_MAX && fast_read(1) != 0) {
    base += weight;
    weight <<= 1;
    ++k;
  }
  if (k == 0) return 0;
  return static_cast<std::uint16_t>(base + fast_read(k));
}

std::uint16_t read_position_code() {
  unsigned base = 0;
  unsigned weight = POSITION_BASE_WEIGHT;
  int width = POSITION_BASE_BITS;
  while (width < POSITION_MAX_BITS && fast_read(1) != 0) {
    base += weight;
    weight <<= 1;
    ++width;
  }
  return static_cast<std::uint16_t>(base + fast_read(width));
}

void decode_fast() {
  window_start();
  bits_start();
  fast_bits = 0;
  fast_bit_count = 0;
  // Invariant: produced counts every byte handed to the window, a match
  // whole before it is copied.
  std::int64_t produced = 0;
  while (produced < entry_header.original_size) {
    std::uint16_t length_code = read_length_code();
    if (length_code == 0) {
      window_put(static_cast<std::uint8_t>(fast_read(LITERAL_BITS)));
      ++produced;
    } else {
      int length = length_code + MATCH_LENGTH_BIAS;
      produced += length;
      window_copy(read_position_code(), length);
    }
  }
  window_finish();
}

}  // namespace zalx
