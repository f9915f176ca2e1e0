// The decoders' hot loops keep the bit input in locals (a bit_cursor), so
// that the compiler can hold it in registers while bytes are stored into the
// window. A loop enters through enter_bits with the number of bits its
// widest step takes, and leaves through leave_bits; between the two the
// shared state is stale. Whatever read the stream before (header readers
// keep fewer bits waiting), enter_bits re-establishes the loop's invariant.
//
// Invariant of the reservoir: every bit below the valid ones is either 0 or
// the stream's own next bit, so OR-ing a fresh load over them is exact.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/decode.h"

namespace zalx {

inline constexpr std::size_t INPUT_BLOCK = 65536;
// Entries with this much data or more are read from the archive's
// descriptor, not through its stream.
inline constexpr std::uint32_t DIRECT_INPUT_FROM = 64 * 1024;
// Where input_block's fresh bytes start: the kept ones go just before.
inline constexpr std::size_t INPUT_ALIGNMENT = 64;
// The refill loads eight bytes at once.
inline constexpr std::size_t REFILL_LOAD = 8;
// Zeros put after the entry's last data byte while a block still holds
// data: enough for a well-formed stream, whose reads stop a few bytes after
// its last bit, so that a small entry touches few pages of the block.
inline constexpr std::size_t ZERO_TAIL = 256;
static_assert(ZERO_TAIL >= 2 * REFILL_LOAD, "a refill always makes progress");
static_assert(INPUT_BLOCK >= 2 * INPUT_ALIGNMENT + ZERO_TAIL, "a refill always has room");
inline constexpr int RESERVOIR_WIDTH = 64;
// A refill leaves at least this many valid bits: it adds whole bytes while
// a whole byte fits, so 56 to 63.
inline constexpr int REFILL_GUARANTEE = RESERVOIR_WIDTH - 8;
// The shared bit input's own operations refill below this.
inline constexpr int RESERVOIR_LOW_WATER = 32;
static_assert(RESERVOIR_LOW_WATER >= 17, "bits_skip drops up to 17 bits between refills");
static_assert(RESERVOIR_LOW_WATER >= 16, "bit_buffer shows 16 valid bits");

extern std::uint64_t bit_reservoir;  // next bits of the stream, first in bit 63
extern int reservoir_bits;           // valid bits at the top of bit_reservoir
extern std::uint8_t input_block[INPUT_BLOCK];
// The next byte of input_block to load, and the end of the bytes it holds.
extern const std::uint8_t* input_next;
extern const std::uint8_t* input_end;
// Moves the bytes left to the front and tops the block up with the entry's
// next data bytes (0xFF for missing ones, zeros after the data).
void refill_input_block();

struct bit_cursor {
  std::uint64_t bits;
  int count;
  const std::uint8_t* next;
  // The last place for an eight-byte load: input_end - REFILL_LOAD, held
  // here so that stores into the window cannot hide it.
  const std::uint8_t* last_load;
};

// Makes sure that an eight-byte load at in.next stays inside the block.
inline void ensure_input(bit_cursor& in) {
  if (in.next > in.last_load) [[unlikely]] {
    input_next = in.next;
    refill_input_block();
    in.next = input_next;
    in.last_load = input_end - REFILL_LOAD;
  }
}

// ORs the eight bytes at in.next in below the valid bits (in.next is at
// most in.last_load); the callers then count the whole bytes that fitted.
inline void load_word(bit_cursor& in) {
  std::uint64_t word;
  std::memcpy(&word, in.next, REFILL_LOAD);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  in.bits |= word >> in.count;
}

inline void load_next_word(bit_cursor& in) {
  ensure_input(in);
  load_word(in);
}

// Tops the reservoir up to REFILL_GUARANTEE or more valid bits.
inline void refill(bit_cursor& in) {
  load_next_word(in);
  int bytes = (RESERVOIR_WIDTH - 1 - in.count) >> 3;
  in.next += bytes;
  in.count += bytes * 8;
}

// The same without a test of the count, for the hot loops: a test that goes
// one way or the other every few symbols costs more in mispredictions than
// the load and shifts cost when nothing needs adding. Leaves 56-63 bits.
inline void refill_always(bit_cursor& in) {
  load_next_word(in);
  in.next += static_cast<unsigned>(RESERVOIR_WIDTH - 1 - in.count) >> 3;
  // count + 8 * (bytes added) is count with bits 3 to 5 set.
  in.count |= REFILL_GUARANTEE;
}

// refill_always where the caller has bounded the input for a stretch of
// refills (bounded_refills): no test for the block's end.
inline void refill_bounded(bit_cursor& in) {
  load_word(in);
  in.next += static_cast<unsigned>(RESERVOIR_WIDTH - 1 - in.count) >> 3;
  in.count |= REFILL_GUARANTEE;
}

// The most a refill moves in.next on by: the whole bytes that fit below
// one valid bit.
inline constexpr int REFILL_ADVANCE = (RESERVOIR_WIDTH - 1) / 8;
// Fewer bytes than this before the last load's place, and the block is
// topped up before a bounded stretch: its kept bytes are then at most
// INPUT_ALIGNMENT, which a top-up moves before the aligned place, so every
// read lands where it lands when each refill tests for the end.
inline constexpr std::ptrdiff_t TOP_UP_BELOW =
    static_cast<std::ptrdiff_t>(INPUT_ALIGNMENT - REFILL_LOAD);
static_assert(ZERO_TAIL - REFILL_LOAD >= TOP_UP_BELOW,
              "after a top-up the block holds a stretch of refills");

// How many refill_bounded calls may follow, the first at in.next: each loads
// at most REFILL_ADVANCE bytes on from the one before, and every load stays
// inside the block. Tops the block up first where it runs low, so at least
// one refill is always allowed.
inline std::uint32_t bounded_refills(bit_cursor& in) {
  if (in.last_load - in.next < TOP_UP_BELOW) [[unlikely]] {
    input_next = in.next;
    refill_input_block();
    in.next = input_next;
    in.last_load = input_end - REFILL_LOAD;
  }
  return static_cast<std::uint32_t>(in.last_load - in.next) / REFILL_ADVANCE + 1;
}

// Drops n <= count bits.
inline void drop_bits(bit_cursor& in, int n) {
  in.bits <<= n;
  in.count -= n;
}

// Makes sure that `need` bits wait.
inline void refill_to(bit_cursor& in, int need) {
  if (in.count < need) refill(in);
}

// The next n <= 32 bits, dropped.
inline std::uint32_t take_bits(bit_cursor& in, int n) {
  auto value = n == 0 ? 0u : static_cast<std::uint32_t>(in.bits >> (RESERVOIR_WIDTH - n));
  drop_bits(in, n);
  return value;
}

// The shared bit input as a cursor with at least `need` bits waiting.
template <int need>
inline bit_cursor enter_bits() {
  static_assert(need <= REFILL_GUARANTEE, "one refill gives what a step takes");
  bit_cursor in{bit_reservoir, reservoir_bits, input_next, input_end - REFILL_LOAD};
  refill_to(in, need);
  return in;
}

// The cursor back into the shared bit input.
inline void leave_bits(const bit_cursor& in) {
  bit_reservoir = in.bits;
  reservoir_bits = in.count;
  input_next = in.next;
  bit_buffer = static_cast<std::uint16_t>(in.bits >> (RESERVOIR_WIDTH - 16));
}

}  // namespace zalx
