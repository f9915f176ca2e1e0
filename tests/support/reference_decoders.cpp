// The reference decoders (see reference_decoders.h). Each operation follows
// the format's description step by step; speed is no concern here.
#include "reference_decoders.h"

#include <cstring>

#include "archive/archive.h"

namespace ref {

using namespace zalx;

std::uint8_t window[WINDOW_SIZE];
std::uint16_t window_pos = 0;
std::uint16_t fast_bits = 0;
std::int16_t fast_bit_count = 0;

// --- window ---

void window_start() {
  // The product's window reads zeros where nothing was written yet.
  std::memset(window, 0, sizeof window);
  show_progress();
  window_pos = 0;
}

void window_put(std::uint8_t byte) {
  window[window_pos++] = byte;
  if (window_pos == WINDOW_SIZE) {
    window_pos = 0;
    show_progress();
    put_output(window, WINDOW_SIZE);
  }
}

void window_copy(std::uint32_t distance_code, int length) {
  // A distance beyond the window (damaged data) wraps inside it, as in the
  // product.
  distance_code %= WINDOW_SIZE;
  int source = window_pos - static_cast<int>(distance_code) - 1;
  if (source < 0) source += WINDOW_SIZE;
  for (; length > 0; --length) {
    window_put(window[source]);
    if (++source == WINDOW_SIZE) source = 0;
  }
}

void window_finish() {
  if (window_pos != 0) put_output(window, window_pos);
}

// --- methods 1-3 ---

std::uint16_t decode_literal_length() {
  if (block_left == 0) read_block_header();
  // A symbol count of 0 wraps here to 65535 more: 65536 in all.
  --block_left;
  return look_up(literal_lookup, LITERAL_TABLE_BITS, LITERAL_SYMBOLS, literal_lengths);
}

std::uint16_t decode_distance() {
  int v = look_up(small_lookup, SMALL_TABLE_BITS, DISTANCE_SYMBOLS, small_lengths);
  if (v == 0) return 0;
  return static_cast<std::uint16_t>((1u << (v - 1)) + bits_read(v - 1));
}

void decode_huffman_lz_simple() {
  window_start();
  start_huffman_lz();
  // Every byte handed to the window is counted, a match whole before it is
  // copied, even past original_size.
  std::int64_t produced = 0;
  while (produced < entry_header.original_size) {
    std::uint16_t sym = decode_literal_length();
    if (sym <= 255) {
      window_put(static_cast<std::uint8_t>(sym));
      ++produced;
    } else {
      int length = sym - MATCH_BIAS;
      produced += length;
      window_copy(decode_distance(), length);
    }
  }
  window_finish();
}

// --- method 4 ---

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
  while (k < 7 && fast_read(1) != 0) {
    base += weight;
    weight <<= 1;
    ++k;
  }
  if (k == 0) return 0;
  return static_cast<std::uint16_t>(base + fast_read(k));
}

std::uint16_t read_position_code() {
  unsigned base = 0;
  unsigned weight = 512;
  int width = 9;
  while (width < 13 && fast_read(1) != 0) {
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
  std::int64_t produced = 0;
  while (produced < entry_header.original_size) {
    std::uint16_t length_code = read_length_code();
    if (length_code == 0) {
      window_put(static_cast<std::uint8_t>(fast_read(8)));
      ++produced;
    } else {
      int length = length_code + 2;
      produced += length;
      window_copy(read_position_code(), length);
    }
  }
  window_finish();
}

}  // namespace ref
