// The bit input of methods 1-4: the entry's data bytes, most significant bit
// first, seen through the 16-bit bit_buffer. It never takes more than
// compressed_size bytes; after them it supplies zero bytes, and a byte
// missing at the end of the file enters as 0xFF.
#include <cstdio>

#include "archive/archive.h"
#include "decode/decode.h"

namespace zalx {

std::uint16_t bit_buffer = 0;
std::uint8_t pending_byte = 0;
std::int16_t pending_bits = 0;

namespace {

// The entry's data bytes not yet taken, as an unsigned count: a size with
// the top bit set reads on to the end of the file instead of stopping.
std::uint32_t data_left() { return static_cast<std::uint32_t>(entry_header.compressed_size); }

std::uint8_t next_data_byte() {
  std::uint32_t left = data_left();
  if (left == 0) return 0;
  entry_header.compressed_size = static_cast<std::int32_t>(left - 1);
  int c = getc_unlocked(archive_file);
  return c == EOF ? 0xFF : static_cast<std::uint8_t>(c);
}

}  // namespace

void bits_start() {
  bit_buffer = 0;
  pending_byte = 0;
  pending_bits = 0;
  bits_skip(16);
}

void bits_skip(int n) {
  bit_buffer = n >= 16 ? 0 : static_cast<std::uint16_t>(bit_buffer << n);
  // Each pass ORs a whole byte in; its bits that entered earlier land on
  // bits holding the same values, so the result is the stream moved by n.
  while (n > pending_bits) {
    n -= pending_bits;
    bit_buffer = static_cast<std::uint16_t>(bit_buffer | ((pending_byte << n) & 0xFFFF));
    pending_byte = next_data_byte();
    pending_bits = 8;
  }
  pending_bits = static_cast<std::int16_t>(pending_bits - n);
  bit_buffer = static_cast<std::uint16_t>(bit_buffer | (pending_byte >> pending_bits));
}

std::uint16_t bits_read(int n) {
  auto value = static_cast<std::uint16_t>(n == 0 ? 0 : bit_buffer >> (16 - n));
  bits_skip(n);
  return value;
}

void skip_untaken_data() {
  skip_forward(data_left());
  entry_header.compressed_size = 0;
}

}  // namespace zalx
