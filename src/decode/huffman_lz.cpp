// The decoder of methods 1-3: LZ77 with prefix codes sent anew in each
// block. A block is a 16-bit symbol count, the pre-tree's lengths, the
// literal/length lengths written with the pre-tree, the distance lengths,
// then the symbols. Block headers are read lazily, so nothing is read after
// the last symbol that the entry needs.
#include "archive/archive.h"
#include "base/cpu_features.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"
#include "decode/fused_table.h"
#include "decode/window_copy.h"

namespace zalx {

namespace {

constexpr int SMALL_COUNT_BITS = 5;
constexpr int LITERAL_COUNT_BITS = 9;
constexpr int PRETREE_ZERO_RUN_INDEX = 3;
constexpr int NO_ZERO_RUN = -1;
constexpr int LENGTH_FIELD_BITS = 3;
constexpr int LENGTH_FIELD_EXTENDED = 7;
constexpr int LONGEST_EXTRA_BITS = DISTANCE_SYMBOLS - 2;

// The most bits one match takes: literal/length code, distance code, extra.
// The loop keeps that many waiting, so a match needs no refill inside it.
constexpr int MATCH_BITS = MAX_CODE_LENGTH + MAX_CODE_LENGTH + LONGEST_EXTRA_BITS;
static_assert(MATCH_BITS <= REFILL_GUARANTEE, "one refill covers a whole match");
// A fused entry takes at most FUSED_LONGEST_TAKE bits, so the next entry's
// index bits are there before the refill.
static_assert(FUSED_LONGEST_TAKE + LITERAL_TABLE_BITS <= MATCH_BITS,
              "the next table index is known before the refill");
static_assert(LONGEST_MATCH == LITERAL_SYMBOLS - 1 - MATCH_BIAS, "the longest match");

// The slow path's lookup of a packed entry: the symbol, or a tree walk for
// codes longer than the table index. Needs 16 valid bits.
inline std::uint32_t resolve_packed(bit_cursor& in, std::uint32_t entry, int table_bits,
                                    int symbol_count, const std::uint8_t* lengths) {
  if ((entry & PACKED_NODE) == 0) [[likely]] {
    drop_bits(in, static_cast<int>(entry & PACKED_LENGTH_MASK));
    return entry >> PACKED_SYMBOL_SHIFT;
  }
  std::uint16_t symbol = walk_tree(static_cast<std::uint16_t>(entry ^ PACKED_NODE), symbol_count,
                                   table_bits, static_cast<std::uint16_t>(in.bits >> 48));
  drop_bits(in, lengths[symbol]);
  return symbol;
}

// The distance of a match read on the slow path, from distance_packed, and
// the refill after the match's bits.
[[gnu::always_inline]] inline std::uint32_t take_distance(bit_cursor& in) {
  const std::uint32_t distance_symbol =
      resolve_packed(in, distance_packed[in.bits >> (RESERVOIR_WIDTH - SMALL_TABLE_BITS)],
                     SMALL_TABLE_BITS, DISTANCE_SYMBOLS, small_lengths);
  const std::uint32_t distance =
      distance_symbol == 0
          ? 0
          : (1u << (distance_symbol - 1)) + take_bits(in, static_cast<int>(distance_symbol) - 1);
  refill_bounded(in);
  return distance;
}

// The fused entry that the next LITERAL_TABLE_BITS bits select.
inline std::uint32_t next_fused_entry(const bit_cursor& in) {
  return literal_fused[in.bits >> (RESERVOIR_WIDTH - LITERAL_TABLE_BITS)];
}

// The first n < 32 bits of a reservoir word, without a test for n == 0: the
// word shifted right once has a 0 in bit 63, which a shift by 63 keeps.
inline std::uint32_t peek_bits(std::uint64_t bits, unsigned n) {
  return static_cast<std::uint32_t>((bits >> 1) >> (RESERVOIR_WIDTH - 1 - n));
}

}  // namespace

void read_block_header() {
  block_left = bits_read(16);
  // A symbol count of 0 stands for 65536.
  const std::uint32_t symbols = block_left == 0 ? 0x10000u : block_left;
  block_fused = block_takes_fused_table(symbols);
  const bool fuse = block_fused && symbols >= FUSE_MATCHES_FROM;
  read_small_lengths(PRETREE_SYMBOLS, SMALL_COUNT_BITS, PRETREE_ZERO_RUN_INDEX);
  // The literal/length tables are built once the distance code is known,
  // so that their matches are fused as they are written.
  const bool listed = read_literal_list(block_fused);
  read_small_lengths(DISTANCE_SYMBOLS, SMALL_COUNT_BITS, NO_ZERO_RUN, distance_packed);
  if (listed) {
    build_literal_tables(block_fused, fuse);
  } else if (fuse) {
    fuse_matches();
  }
}

// The length lists are read with the bit input in a local cursor, as the
// loops read symbols: through the shared bit_buffer each field cost a store
// and a load of the whole input state. Each item takes at most
// LONGEST_ITEM_BITS, so topping the cursor up to RESERVOIR_LOW_WATER before
// each one is enough; it goes back topped up, as bits_skip leaves it.
namespace {

constexpr int LONGEST_ITEM_BITS = MAX_CODE_LENGTH + 9;
static_assert(LONGEST_ITEM_BITS <= RESERVOIR_LOW_WATER, "one top-up per list item");

void leave_list(bit_cursor& in) {
  refill_to(in, RESERVOIR_LOW_WATER);
  leave_bits(in);
}

// The next pre-tree symbol, its code dropped.
inline int take_pretree_symbol(bit_cursor& in) {
  std::uint16_t symbol = small_lookup[in.bits >> (RESERVOIR_WIDTH - SMALL_TABLE_BITS)];
  if (symbol >= PRETREE_SYMBOLS)
    symbol = walk_tree(symbol, PRETREE_SYMBOLS, SMALL_TABLE_BITS,
                       static_cast<std::uint16_t>(in.bits >> (RESERVOIR_WIDTH - 16)));
  drop_bits(in, small_lengths[symbol]);
  return symbol;
}

}  // namespace

void read_small_lengths(int symbol_count, int count_bits, int zero_run_index,
                        std::uint16_t* packed) {
  bit_cursor in = enter_bits<RESERVOIR_LOW_WATER>();
  const int n = static_cast<int>(take_bits(in, count_bits));
  if (n == 0) {
    const auto s = static_cast<std::uint16_t>(take_bits(in, count_bits));
    leave_list(in);
    for (int i = 0; i < symbol_count; ++i) small_lengths[i] = 0;
    for (std::uint16_t& entry : small_lookup) entry = s;
    if (packed != nullptr)
      pack_lookup(small_lookup, 1 << SMALL_TABLE_BITS, symbol_count, small_lengths, packed);
    return;
  }
  // A count above the set's size can only come from damaged data.
  if (n > symbol_count) bad_code();
  int i = 0;
  while (i < n) {
    refill_to(in, RESERVOIR_LOW_WATER);
    const auto view = static_cast<std::uint16_t>(in.bits >> (RESERVOIR_WIDTH - 16));
    int length = view >> (16 - LENGTH_FIELD_BITS);
    if (length == LENGTH_FIELD_EXTENDED) {
      // One more for each 1-bit after the 111, which start at bit 12: the
      // 16 bits in view hold the nine that a valid length has and its
      // closing 0-bit, and a tenth 1-bit is refused below whatever follows.
      for (unsigned mask = 1u << 12; mask != 0 && (view & mask) != 0; mask >>= 1) ++length;
      // Ten or more 1-bits give a length no code can have.
      if (length > MAX_CODE_LENGTH) bad_code();
    }
    // An extended field is its 111, length - 7 1-bits and the closing 0-bit.
    drop_bits(in, length < LENGTH_FIELD_EXTENDED ? LENGTH_FIELD_BITS : length - 3);
    small_lengths[i++] = static_cast<std::uint8_t>(length);
    if (i == zero_run_index) {
      for (auto z = take_bits(in, 2); z > 0; --z) small_lengths[i++] = 0;
    }
  }
  leave_list(in);
  for (; i < symbol_count; ++i) small_lengths[i] = 0;
  build_decode_table(symbol_count, small_lengths, SMALL_TABLE_BITS, small_lookup,
                     1 << SMALL_TABLE_BITS, packed);
}

void read_literal_lengths(bool fused) {
  if (read_literal_list(fused)) build_literal_tables(fused, false);
}

bool read_literal_list(bool fused) {
  bit_cursor in = enter_bits<RESERVOIR_LOW_WATER>();
  const int n = static_cast<int>(take_bits(in, LITERAL_COUNT_BITS));
  if (n == 0) {
    const auto s = static_cast<std::uint16_t>(take_bits(in, LITERAL_COUNT_BITS));
    leave_list(in);
    for (std::uint8_t& length : literal_lengths) length = 0;
    for (std::uint16_t& entry : literal_lookup) entry = s;
    if (fused) fill_fused_single(s);
    return false;
  }
  // Lengths beyond the 510 symbols, asked for by the count or by a zero
  // run, can only come from damaged data.
  if (n > LITERAL_SYMBOLS) bad_code();
  int i = 0;
  while (i < n) {
    refill_to(in, RESERVOIR_LOW_WATER);
    const int pretree_symbol = take_pretree_symbol(in);
    if (pretree_symbol >= 3) {
      literal_lengths[i++] = static_cast<std::uint8_t>(pretree_symbol - 2);
      continue;
    }
    const int run = pretree_symbol == 0   ? 1
                    : pretree_symbol == 1 ? static_cast<int>(take_bits(in, 4)) + 3
                                          : static_cast<int>(take_bits(in, 9)) + 20;
    if (run > LITERAL_SYMBOLS - i) bad_code();
    for (int z = run; z > 0; --z) literal_lengths[i++] = 0;
  }
  leave_list(in);
  for (; i < LITERAL_SYMBOLS; ++i) literal_lengths[i] = 0;
  return true;
}

void start_huffman_lz() {
  block_left = 0;
  bits_start();
}

// The same decoding as the readable form kept with the tests, with the bit
// input and the window position held in locals. The fused loop reads a
// fused entry in one lookup and a slow entry from the packed tables; the
// lookup loop, for the blocks the budget leaves without the fused table,
// reads literal_lookup.
namespace {

// Where a stretch of symbols from `to` must stop: where the area is full,
// the entry complete, the block may run out, or the input block may (every
// symbol yields a byte at least and takes one refill_bounded, so a stretch
// of n bytes has at most n symbols and refills). `left` is not below 0.
// Tops the input block up where it runs low.
[[gnu::always_inline]] inline std::uint8_t* stretch_stop(std::uint8_t* to, std::int64_t left,
                                                         std::uint32_t symbols_left,
                                                         bit_cursor& in) {
  std::uint32_t room = static_cast<std::uint32_t>(window + window_area_end - to);
  if (left < room) room = static_cast<std::uint32_t>(left);
  if (symbols_left < room) room = symbols_left;
  const std::uint32_t refills = bounded_refills(in);
  if (refills < room) room = refills;
  return to + room;
}

// Counts a stretch's bytes, from `start` to `to`, and its symbols (the
// bytes less, for each match, all its bytes but one) off what is left, and
// hands the area on if it is full; returns where the next byte goes.
[[gnu::always_inline]] inline std::uint8_t* end_stretch(const std::uint8_t* start, std::uint8_t* to,
                                                        std::uint32_t match_tails,
                                                        std::int64_t& left,
                                                        std::uint32_t& symbols_left) {
  const auto produced = static_cast<std::uint32_t>(to - start);
  symbols_left -= produced - match_tails;
  left -= produced;
  window_pos = static_cast<std::uint32_t>(to - window);
  window_flush_if_full();
  return window + window_pos;
}

// The lookup loop: decodes the rest of a block at window_pos, its
// `symbols_left` symbols, or of the entry if it ends first, every symbol
// from literal_lookup; `left` is the bytes still wanted, and what is
// returned is the count left afterwards, 0 at the entry's end. Out of line,
// so that the fused loop's registers and code around its own inner loop
// stay as they are without it.
[[gnu::noinline]] std::int64_t decode_block_in_lookup_loop(std::int64_t left,
                                                           std::uint32_t symbols_left) {
  std::uint8_t* to = window + window_pos;
  bit_cursor in = enter_bits<MATCH_BITS>();
  while (left > 0 && symbols_left > 0) {
    std::uint8_t* const start = to;
    std::uint8_t* const stop = stretch_stop(to, left, symbols_left, in);
    std::uint32_t match_tails = 0;
    // Invariant at the top: at least MATCH_BITS valid bits wait in `in`,
    // and the refills left before `stop` stay inside the input block.
    while (to < stop) {
      std::uint32_t sym = literal_lookup[in.bits >> (RESERVOIR_WIDTH - LITERAL_TABLE_BITS)];
      if (sym >= LITERAL_SYMBOLS)
        sym = walk_tree(static_cast<std::uint16_t>(sym), LITERAL_SYMBOLS, LITERAL_TABLE_BITS,
                        static_cast<std::uint16_t>(in.bits >> 48));
      drop_bits(in, literal_lengths[sym]);
      if (sym <= 255) {
        refill_bounded(in);
        put_literal(to, static_cast<std::uint8_t>(sym));
        continue;
      }
      const int length = static_cast<int>(sym) - MATCH_BIAS;
      match_tails += static_cast<std::uint32_t>(length - 1);
      put_match(to, take_distance(in), length);
    }
    to = end_stretch(start, to, match_tails, left, symbols_left);
  }
  leave_bits(in);
  block_left = static_cast<std::uint16_t>(symbols_left);
  // A match counted whole may take it below 0.
  return left > 0 ? left : 0;
}

[[gnu::always_inline]] inline void symbol_loop() {
  // Bytes still wanted; a match is counted whole, even past the entry's end.
  std::int64_t left = entry_header.original_size;
  std::uint8_t* to = window + window_pos;
  bit_cursor in = enter_bits<MATCH_BITS>();
  // The block's symbols left, held in a local too (stores into the window
  // could alias the shared count); 0 asks for the next block header, as
  // start_huffman_lz has left it.
  std::uint32_t symbols_left = 0;
  // The next symbol's fused entry is loaded as soon as its bits are known,
  // so that the load runs while the current byte or match is written.
  std::uint32_t entry = 0;
  while (left > 0) {
    if (symbols_left == 0) {
      leave_bits(in);
      read_block_header();
      // A symbol count of 0 stands for 65536.
      symbols_left = block_left == 0 ? 0x10000u : block_left;
      // A block without the fused table is decoded whole here, or up to the
      // entry's end: the stretch below is then empty.
      if (!block_fused) {
        left = decode_block_in_lookup_loop(left, symbols_left);
        to = window + window_pos;
        symbols_left = block_left;
      }
      in = enter_bits<MATCH_BITS>();
      entry = block_fused ? next_fused_entry(in) : 0;
    }
    std::uint8_t* const start = to;
    std::uint8_t* const stop = stretch_stop(to, left, symbols_left, in);
    std::uint32_t match_tails = 0;
    // Invariant at the top: at least MATCH_BITS valid bits wait in `in`,
    // `entry` is the fused entry of the next LITERAL_TABLE_BITS of them, and
    // the refills left before `stop` stay inside the input block.
    // A fused entry takes at most FUSED_LONGEST_TAKE bits before the next
    // entry's index is read, a slow one at most MATCH_BITS.
    while (to < stop) {
      if (is_fused_entry(entry)) [[likely]] {
        // The same step to the next entry for a literal and a fused match,
        // ahead of the branch between them: a mispredicted branch then does
        // not hold the next entry's load back.
        const std::uint32_t fused = entry;
        const std::uint64_t before = in.bits;
        const unsigned taken = fused & FUSED_TAKEN_MASK;
        drop_bits(in, static_cast<int>(taken));
        entry = next_fused_entry(in);
        refill_bounded(in);
        if (is_fused_literal(fused)) [[likely]] {
          put_literal(to, static_cast<std::uint8_t>(fused >> FUSED_BYTE_SHIFT));
          continue;
        }
        // The codes and the extra bits went in one shift; the extra bits are
        // the last of those taken.
        const unsigned extra = (fused >> FUSED_EXTRA_SHIFT) & FUSED_EXTRA_MASK;
        // Masked to what a shift's count reads, which costs nothing.
        const unsigned distance_symbol = (fused >> FUSED_DISTANCE_SHIFT) & 31;
        const std::uint32_t distance =
            ((1u << distance_symbol) >> 1) + (peek_bits(before, taken) & ((1u << extra) - 1));
        const std::uint32_t length = (fused >> FUSED_LENGTH_SHIFT) + FUSED_LENGTH_BIAS;
        match_tails += length - 1;
        put_lean_match(to, distance, length);
        continue;
      }
      // The slow path: a code longer than the index, or a match whose codes
      // do not fit it together.
      std::uint32_t sym = resolve_packed(in, slow_packed(entry), LITERAL_TABLE_BITS, LITERAL_SYMBOLS,
                                         literal_lengths);
      if (sym <= 255) {
        refill_bounded(in);
        entry = next_fused_entry(in);
        put_literal(to, static_cast<std::uint8_t>(sym));
        continue;
      }
      const int length = static_cast<int>(sym) - MATCH_BIAS;
      const std::uint32_t distance = take_distance(in);
      entry = next_fused_entry(in);
      match_tails += static_cast<std::uint32_t>(length - 1);
      put_match(to, distance, length);
    }
    to = end_stretch(start, to, match_tails, left, symbols_left);
  }
  leave_bits(in);
  block_left = static_cast<std::uint16_t>(symbols_left);
}

void symbol_loop_portable() { symbol_loop(); }
// Shifts by a count in any register (the table entry's length) save a move
// per shift where the processor has them.
ZALX_CLONE_FOR("bmi,bmi2") void symbol_loop_shifting() { symbol_loop(); }

}  // namespace

void decode_huffman_lz() {
  window_start();
  start_huffman_lz();
  if (use_processor_clone(entry_header.original_size, CPU_BMI2)) {
    symbol_loop_shifting();
  } else {
    symbol_loop_portable();
  }
  window_finish();
}

}  // namespace zalx
