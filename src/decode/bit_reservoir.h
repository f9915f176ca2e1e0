// The decoders' hot loops keep the bit input in locals (a bit_cursor), so
// that the compiler can hold it in registers while bytes are stored into the
// window; load_cursor and store_cursor move it to and from the shared state.
//
// Invariant between operations: at least 32 valid bits wait at the top of
// `bits`, and every bit below the valid ones is either 0 or the stream's own
// next bit, so OR-ing a fresh load over them is exact.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/decode.h"

namespace zalx {

inline constexpr std::size_t INPUT_BLOCK = 16384;
// Zero bytes after the block, so that an eight-byte load never leaves it.
inline constexpr std::size_t INPUT_SLACK = 8;
inline constexpr int RESERVOIR_LOW_WATER = 32;

extern std::uint64_t bit_reservoir;  // next bits of the stream, first in bit 63
extern int reservoir_bits;           // valid bits at the top of bit_reservoir
extern std::uint8_t input_block[INPUT_BLOCK + INPUT_SLACK];
// The next byte of input_block to load; the block's bytes end at
// INPUT_BLOCK, so a cursor at the end means that nothing is held.
extern const std::uint8_t* input_next;
// Moves the bytes left to the front and tops the block up with the entry's
// next data bytes (0xFF for missing ones, zeros after the data).
void refill_input_block();

struct bit_cursor {
  std::uint64_t bits;
  int count;
  const std::uint8_t* next;
};

inline bit_cursor load_cursor() { return {bit_reservoir, reservoir_bits, input_next}; }

inline void store_cursor(const bit_cursor& in) {
  bit_reservoir = in.bits;
  reservoir_bits = in.count;
  input_next = in.next;
  bit_buffer = static_cast<std::uint16_t>(in.bits >> 48);
}

// Tops the reservoir up to 56-63 valid bits.
inline void refill(bit_cursor& in) {
  if (in.next > input_block + (INPUT_BLOCK - 8)) {
    input_next = in.next;
    refill_input_block();
    in.next = input_next;
  }
  std::uint64_t word;
  std::memcpy(&word, in.next, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  in.bits |= word >> in.count;
  int bytes = (63 - in.count) >> 3;
  in.next += bytes;
  in.count += bytes * 8;
}

// Drops n <= 32 bits; the caller refills below RESERVOIR_LOW_WATER.
inline void drop_bits(bit_cursor& in, int n) {
  in.bits <<= n;
  in.count -= n;
}

inline void refill_if_low(bit_cursor& in) {
  if (in.count < RESERVOIR_LOW_WATER) refill(in);
}

// The next n <= 32 bits, dropped.
inline std::uint32_t take_bits(bit_cursor& in, int n) {
  auto value = n == 0 ? 0u : static_cast<std::uint32_t>(in.bits >> (64 - n));
  drop_bits(in, n);
  return value;
}

}  // namespace zalx
