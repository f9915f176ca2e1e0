// The decoder of method 4: LZ77 without tables. Each item is a length code
// (a unary prefix of up to seven 1-bits, then as many value bits); 0 means a
// literal of 8 plain bits, anything else a match followed by a position code
// (a prefix of up to four 1-bits, then 9 + k value bits).
//
// The loop reads the bits straight from the reservoir, a prefix at a time by
// counting its leading 1-bits. That count costs a bit scan and a zero test
// unless the processor counts leading zeros itself, so the loop is built
// twice, and the form for such processors is chosen at run time, as the CRC
// chooses its own.
#include <bit>

#include "archive/archive.h"
#include "base/cpu_features.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"
#include "decode/window_copy.h"

namespace zalx {

namespace {

constexpr int LENGTH_PREFIX_MAX = 7;
constexpr int POSITION_BASE_BITS = 9;
constexpr int POSITION_MAX_BITS = 13;
constexpr int POSITION_PREFIX_MAX = POSITION_MAX_BITS - POSITION_BASE_BITS;
constexpr std::uint32_t POSITION_BASE_WEIGHT = 512;
constexpr int LITERAL_BITS = 8;
constexpr int MATCH_LENGTH_BIAS = 2;

// The most bits one item takes: a length prefix and its value bits, then a
// position prefix and its value bits. The loop keeps that many waiting.
constexpr int ITEM_BITS = 2 * LENGTH_PREFIX_MAX + POSITION_PREFIX_MAX + POSITION_MAX_BITS;
static_assert(ITEM_BITS <= REFILL_GUARANTEE, "one refill covers a whole item");
// The loop takes up to three literal items in a row from one refill.
static_assert(3 * (1 + LITERAL_BITS) <= ITEM_BITS, "three literals need no refill either");
static_assert((1 << LENGTH_PREFIX_MAX) - 1 + (1 << LENGTH_PREFIX_MAX) - 1 + MATCH_LENGTH_BIAS ==
                  LONGEST_MATCH,
              "the longest match");

// A literal item: its 0-bit and its eight bits, stored.
[[gnu::always_inline]] inline void take_literal(bit_cursor& in, std::uint8_t*& to) {
  auto byte = static_cast<std::uint8_t>(in.bits >> (RESERVOIR_WIDTH - 1 - LITERAL_BITS));
  drop_bits(in, 1 + LITERAL_BITS);
  put_literal(to, byte);
}

[[gnu::always_inline]] inline void fast_loop() {
  // Bytes still wanted; a match is counted whole, even past the entry's end.
  std::int64_t left = entry_header.original_size;
  std::uint8_t* to = window + window_pos;
  bit_cursor in = enter_bits<ITEM_BITS>();
  while (left > 0) {
    // One bound for this stretch: the area is full or the entry complete.
    std::uint8_t* const start = to;
    std::int64_t room = window + window_area_end - to;
    if (left < room) room = left;
    std::uint8_t* const stop = to + room;
    // Invariant at the top: at least ITEM_BITS valid bits wait in `in`.
    while (to < stop) {
      int k = std::countl_one(in.bits);
      if (k == 0) {
        take_literal(in, to);
        // Up to two more literals right behind it need no refill between
        // them (written out: as a loop it measured slower).
        if (static_cast<std::int64_t>(in.bits) >= 0 && to < stop) {
          take_literal(in, to);
          if (static_cast<std::int64_t>(in.bits) >= 0 && to < stop) take_literal(in, to);
        }
        refill_always(in);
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
      int extra = std::countl_one(in.bits);
      if (extra >= POSITION_PREFIX_MAX) {
        extra = POSITION_PREFIX_MAX;
        drop_bits(in, extra);
      } else {
        drop_bits(in, extra + 1);
      }
      std::uint32_t position =
          POSITION_BASE_WEIGHT * ((1u << extra) - 1) + take_bits(in, POSITION_BASE_BITS + extra);
      refill_always(in);
      put_match(to, position, length);
    }
    left -= to - start;
    window_pos = static_cast<std::uint32_t>(to - window);
    window_flush_if_full();
    to = window + window_pos;
  }
  leave_bits(in);
}

void fast_loop_portable() { fast_loop(); }
ZALX_CLONE_FOR("lzcnt,bmi,bmi2") void fast_loop_counting() { fast_loop(); }

}  // namespace

// Decodes the current entry of method 4 (named for the method, not the speed).
void decode_fast() {
  window_start();
  bits_start();
  if (use_processor_clone(entry_header.original_size, CPU_LZCNT | CPU_BMI2)) {
    fast_loop_counting();
  } else {
    fast_loop_portable();
  }
  window_finish();
}

}  // namespace zalx
