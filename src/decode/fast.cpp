// The decoder of method 4: LZ77 without tables. Each item is a length code
// (a unary prefix of up to seven 1-bits, then as many value bits); 0 means a
// literal of 8 plain bits, anything else a match followed by a position code
// (a prefix of up to four 1-bits, then 9 + k value bits).
//
// The loop reads the bits straight from the reservoir. Each step takes a run
// of literals, found by one count of leading zeros over the places where
// their 0-bits would be and stored whatever its length, and then the match
// that follows it, if one does: a literal costs no branch of its own, and a
// match after a match no test that goes either way. The prefixes of a match
// are counted by their leading 1-bits. Those counts cost a bit scan and a
// zero test unless the processor counts leading zeros itself, so the loop is
// built twice, and the form for such processors is chosen at run time, as
// the CRC chooses its own.
#include <bit>
#include <cstring>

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
// position prefix and its value bits. The refill after a run leaves that
// many waiting.
constexpr int ITEM_BITS = 2 * LENGTH_PREFIX_MAX + POSITION_PREFIX_MAX + POSITION_MAX_BITS;
static_assert(ITEM_BITS <= REFILL_GUARANTEE, "one refill covers a whole item");
static_assert((1 << LENGTH_PREFIX_MAX) - 1 + (1 << LENGTH_PREFIX_MAX) - 1 + MATCH_LENGTH_BIAS ==
                  LONGEST_MATCH,
              "the longest match");

// A run of literal items is taken in one step: up to RUN_LITERALS of them,
// found by one count over their 0-bits, stored whatever the count.
constexpr int LITERAL_ITEM_BITS = 1 + LITERAL_BITS;
constexpr int RUN_LITERALS = 6;
// The bits a step looks at before its first refill: a whole run's. The
// refill after the run then leaves enough for a whole match.
constexpr int RUN_BITS = RUN_LITERALS * LITERAL_ITEM_BITS;
static_assert(RUN_BITS <= REFILL_GUARANTEE, "one refill covers a run");
static_assert(RUN_BITS < RESERVOIR_WIDTH, "the run's end mark fits");
// A run's one store of eight bytes starts before the last area's end.
static_assert(sizeof(std::uint64_t) <= COPY_OVERRUN, "a run's store stays inside the slack");

// Where the 0-bit of each literal of a run would be, and a mark one bit past
// the run's end, where the count of leading zeros stops.
constexpr std::uint64_t run_marks() {
  std::uint64_t marks = 0;
  for (int i = 0; i < RUN_LITERALS; ++i)
    marks |= std::uint64_t{1} << (RESERVOIR_WIDTH - 1 - i * LITERAL_ITEM_BITS);
  return marks;
}
constexpr std::uint64_t RUN_MARKS = run_marks();
constexpr std::uint64_t RUN_END = std::uint64_t{1} << (RESERVOIR_WIDTH - 1 - RUN_BITS);

// The bits of the run of literals that starts the reservoir: 9 per literal,
// 0 when a match comes first.
[[gnu::always_inline]] inline int literal_run_bits(const bit_cursor& in) {
  return __builtin_clzll((in.bits & RUN_MARKS) | RUN_END);
}

// Stores the RUN_LITERALS bytes that a full run would hold, in one store;
// only the run's own count of them is taken as produced. The bytes are
// gathered by shifts, the 0-bits between them squeezed out a pair at a time
// and then the pairs closed up (a bit-gathering instruction is slow on some
// processors that have it).
[[gnu::always_inline]] inline void store_run(const bit_cursor& in, std::uint8_t* to) {
  static_assert(RUN_LITERALS == 6, "three pairs");
  constexpr int PAIR = 2 * LITERAL_ITEM_BITS;
  constexpr std::uint64_t LOW = 0xFFull | 0xFFull << PAIR | 0xFFull << 2 * PAIR;
  std::uint64_t run = in.bits >> (RESERVOIR_WIDTH - RUN_BITS);
  std::uint64_t pairs = (run & LOW) | ((run >> 1) & (LOW << 8));
  std::uint64_t bytes =
      (pairs & 0xFFFFu) | ((pairs >> 2) & 0xFFFF0000u) | ((pairs >> 4) & 0xFFFF00000000u);
  // The first literal in the top byte.
  bytes <<= 8 * (sizeof bytes - RUN_LITERALS);
  if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
  std::memcpy(to, &bytes, sizeof bytes);
}

// A unary prefix of a match: the count of its 1-bits, taken with the 0-bit
// that ends it; the longest, `longest` 1-bits, has no 0-bit.
template <int longest>
[[gnu::always_inline]] inline int take_prefix(bit_cursor& in) {
  int k = std::countl_one(in.bits);
  if (k >= longest) {
    drop_bits(in, longest);
    return longest;
  }
  drop_bits(in, k + 1);
  return k;
}

// A run of literals (perhaps of none), then a match if one follows. With
// `whole_run`, a whole run ends before `stop`, so the match after it starts
// inside the stretch; otherwise the run is cut at `stop`, and no match
// starts there.
template <bool whole_run>
[[gnu::always_inline]] inline void fast_step(bit_cursor& in, std::uint8_t*& to,
                                             std::uint8_t* const stop) {
  int run_bits = literal_run_bits(in);
  auto count = static_cast<unsigned>(run_bits) / LITERAL_ITEM_BITS;
  if constexpr (!whole_run) {
    auto room = static_cast<unsigned>(stop - to);
    if (room < count) count = room;
    run_bits = static_cast<int>(count) * LITERAL_ITEM_BITS;
  }
  store_run(in, to);
  to += count;
  drop_bits(in, run_bits);
  refill_always(in);
  if (static_cast<std::int64_t>(in.bits) >= 0) return;
  if constexpr (!whole_run) {
    if (to >= stop) return;
  }
  int k = take_prefix<LENGTH_PREFIX_MAX>(in);
  int length = static_cast<int>((1u << k) - 1 + take_bits(in, k)) + MATCH_LENGTH_BIAS;
  int extra = take_prefix<POSITION_PREFIX_MAX>(in);
  std::uint32_t position =
      POSITION_BASE_WEIGHT * ((1u << extra) - 1) + take_bits(in, POSITION_BASE_BITS + extra);
  refill_always(in);
  put_match(to, position, length);
}

[[gnu::always_inline]] inline void fast_loop() {
  // Bytes still wanted; a match is counted whole, even past the entry's end.
  std::int64_t left = entry_header.original_size;
  std::uint8_t* to = window + window_pos;
  bit_cursor in = enter_bits<RUN_BITS>();
  while (left > 0) {
    // One bound for this stretch: the area is full or the entry complete.
    std::uint8_t* const start = to;
    std::int64_t room = window + window_area_end - to;
    if (left < room) room = left;
    std::uint8_t* const stop = to + room;
    // Invariant at the top of both loops: at least RUN_BITS valid bits wait
    // in `in`. The first loop runs while a whole run and a match after it
    // start inside the stretch; the second cuts its runs at the stretch's
    // end and takes no match there.
    std::uint8_t* const runs_stop = room > RUN_LITERALS ? stop - RUN_LITERALS : start;
    while (to < runs_stop) fast_step<true>(in, to, stop);
    while (to < stop) fast_step<false>(in, to, stop);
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
