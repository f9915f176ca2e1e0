// The decoder of method 4: LZ77 without tables. Each item is a length code
// (a unary prefix of up to seven 1-bits, then as many value bits); 0 means a
// literal of 8 plain bits, anything else a match followed by a position code
// (a prefix of up to four 1-bits, then 9 + k value bits). Bits come from the
// shared bit input through a private 16-bit register, refilled whole; the
// fast loop reads the same bits straight from the reservoir, a prefix at a
// time by counting its leading 1-bits.
#include "archive/archive.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"
#include "decode/window_copy.h"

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

void decode_fast_simple() {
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

void decode_fast() {
  window_start();
  bits_start();
  const std::int64_t wanted = entry_header.original_size;
  std::int64_t produced = 0;
  std::uint8_t* out = window;
  std::uint32_t pos = 0;
  bit_cursor in = load_cursor();
  // Invariant at the top: at least 32 valid bits wait in `in`; an item takes
  // at most 31 (length prefix and value 14, position prefix and value 17).
  while (produced < wanted) {
    int k = std::countl_one(in.bits);
    if (k == 0) {
      drop_bits(in, 1);
      emit_literal(out, pos, static_cast<std::uint8_t>(take_bits(in, LITERAL_BITS)));
      ++produced;
      refill_if_low(in);
      continue;
    }
    // Seven 1-bits end the prefix without a 0-bit.
    if (k >= LENGTH_PREFIX_MAX) {
      k = LENGTH_PREFIX_MAX;
      drop_bits(in, k);
    } else {
      drop_bits(in, k + 1);
    }
    int length = static_cast<int>((1u << k) - 1 + take_bits(in, k)) + MATCH_LENGTH_BIAS;
    produced += length;
    int extra = std::countl_one(in.bits);
    if (extra >= POSITION_MAX_BITS - POSITION_BASE_BITS) {
      extra = POSITION_MAX_BITS - POSITION_BASE_BITS;
      drop_bits(in, extra);
    } else {
      drop_bits(in, extra + 1);
    }
    std::uint32_t position = POSITION_BASE_WEIGHT * ((1u << extra) - 1) +
                             take_bits(in, POSITION_BASE_BITS + extra);
    refill_if_low(in);
    emit_match(out, pos, position, length);
  }
  store_cursor(in);
  window_pos = static_cast<std::uint16_t>(pos);
  window_finish();
}

}  // namespace zalx
