// The decoder of methods 1-3: LZ77 with prefix codes sent anew in each
// block. A block is a 16-bit symbol count, the pre-tree's lengths, the
// literal/length lengths written with the pre-tree, the distance lengths,
// then the symbols. Block headers are read lazily, so nothing is read after
// the last symbol that the entry needs.
#include "archive/archive.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"
#include "decode/window_copy.h"

namespace zalx {

std::uint16_t block_left = 0;
std::uint8_t small_lengths[PRETREE_SYMBOLS];
std::uint16_t small_lookup[1 << SMALL_TABLE_BITS];
std::uint8_t literal_lengths[LITERAL_SYMBOLS];
std::uint16_t literal_lookup[1 << LITERAL_TABLE_BITS];

namespace {

constexpr int SMALL_COUNT_BITS = 5;
constexpr int LITERAL_COUNT_BITS = 9;
constexpr int PRETREE_ZERO_RUN_INDEX = 3;
constexpr int NO_ZERO_RUN = -1;
constexpr int LENGTH_FIELD_BITS = 3;
constexpr int LENGTH_FIELD_EXTENDED = 7;
constexpr int MAX_CODE_LENGTH = 16;

// The most bits one match takes: literal/length code, distance code, extra.
constexpr int MATCH_BITS = 16 + 16 + 15;

inline void refill_to(bit_cursor& in, int bits) {
  if (in.count < bits) refill(in);
}

// Packed copies of literal_lookup and of the distance code's small_lookup,
// made after each block header for the hot loop.
std::uint16_t literal_packed[1 << LITERAL_TABLE_BITS];
std::uint16_t distance_packed[1 << SMALL_TABLE_BITS];

// One code looked up in `table`: symbol and code dropped.
std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::uint8_t* lengths) {
  std::uint16_t v = table[bit_buffer >> (16 - table_bits)];
  if (v >= symbol_count) v = walk_tree(v, symbol_count, table_bits, bit_buffer);
  bits_skip(lengths[v]);
  return v;
}

void read_block_header() {
  block_left = bits_read(16);
  read_small_lengths(PRETREE_SYMBOLS, SMALL_COUNT_BITS, PRETREE_ZERO_RUN_INDEX);
  read_literal_lengths();
  read_small_lengths(DISTANCE_SYMBOLS, SMALL_COUNT_BITS, NO_ZERO_RUN, distance_packed);
}

// The hot loop's lookup of a packed entry that is not a literal's: a tree
// walk for codes longer than the table index. Needs 16 valid bits.
inline std::uint32_t resolve_packed(bit_cursor& in, std::uint32_t entry, int table_bits,
                                    int symbol_count, const std::uint8_t* lengths) {
  if ((entry & PACKED_NODE) == 0) [[likely]] {
    drop_bits(in, static_cast<int>(entry & PACKED_LENGTH_MASK));
    return entry >> PACKED_SYMBOL_SHIFT;
  }
  std::uint16_t symbol =
      walk_tree(static_cast<std::uint16_t>(entry ^ PACKED_NODE), symbol_count, table_bits,
                static_cast<std::uint16_t>(in.bits >> 48));
  drop_bits(in, lengths[symbol]);
  return symbol;
}

}  // namespace

void read_small_lengths(int symbol_count, int count_bits, int zero_run_index,
                        std::uint16_t* packed) {
  int n = bits_read(count_bits);
  if (n == 0) {
    std::uint16_t s = bits_read(count_bits);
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
    int v = bit_buffer >> (16 - LENGTH_FIELD_BITS);
    if (v == LENGTH_FIELD_EXTENDED) {
      for (unsigned mask = 1u << 12; mask != 0 && (bit_buffer & mask) != 0; mask >>= 1) ++v;
      // Ten or more 1-bits give a length no code can have.
      if (v > MAX_CODE_LENGTH) bad_code();
    }
    bits_skip(v < LENGTH_FIELD_EXTENDED ? LENGTH_FIELD_BITS : v - 3);
    small_lengths[i++] = static_cast<std::uint8_t>(v);
    if (i == zero_run_index) {
      for (int z = bits_read(2); z > 0; --z) small_lengths[i++] = 0;
    }
  }
  for (; i < symbol_count; ++i) small_lengths[i] = 0;
  build_decode_table(symbol_count, small_lengths, SMALL_TABLE_BITS, small_lookup,
                     1 << SMALL_TABLE_BITS, packed);
}

void read_literal_lengths() {
  int n = bits_read(LITERAL_COUNT_BITS);
  if (n == 0) {
    std::uint16_t s = bits_read(LITERAL_COUNT_BITS);
    for (std::uint8_t& length : literal_lengths) length = 0;
    for (std::uint16_t& entry : literal_lookup) entry = s;
    pack_lookup(literal_lookup, 1 << LITERAL_TABLE_BITS, LITERAL_SYMBOLS, literal_lengths,
                literal_packed);
    return;
  }
  // Lengths beyond the 510 symbols, asked for by the count or by a zero
  // run, can only come from damaged data.
  if (n > LITERAL_SYMBOLS) bad_code();
  int i = 0;
  while (i < n) {
    int p = look_up(small_lookup, SMALL_TABLE_BITS, PRETREE_SYMBOLS, small_lengths);
    if (p >= 3) {
      literal_lengths[i++] = static_cast<std::uint8_t>(p - 2);
      continue;
    }
    int run = p == 0 ? 1 : p == 1 ? bits_read(4) + 3 : bits_read(9) + 20;
    if (run > LITERAL_SYMBOLS - i) bad_code();
    for (; run > 0; --run) literal_lengths[i++] = 0;
  }
  for (; i < LITERAL_SYMBOLS; ++i) literal_lengths[i] = 0;
  build_decode_table(LITERAL_SYMBOLS, literal_lengths, LITERAL_TABLE_BITS, literal_lookup,
                     1 << LITERAL_TABLE_BITS, literal_packed);
}

void start_huffman_lz() {
  block_left = 0;
  bits_start();
}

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
  // Invariant: produced counts every byte handed to the window; a match is
  // counted whole before it is copied, even past original_size (64 bits, so
  // that a last match past the largest size cannot wrap).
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

// The same decoding as decode_huffman_lz_simple, with the bit input and the
// window position held in locals and both codes read from packed tables.
void decode_huffman_lz() {
  window_start();
  start_huffman_lz();
  const std::int64_t wanted = entry_header.original_size;
  std::int64_t produced = 0;
  std::uint8_t* out = window;
  std::uint32_t pos = 0;
  bit_cursor in = load_cursor();
  // block_left is held in a local too: stores into the window could alias
  // the shared one and force it through memory on every symbol.
  std::uint16_t symbols_left = block_left;
  // The next symbol's table entry is loaded as soon as its bits are known,
  // so that the load runs while the current byte or match is written.
  std::uint32_t entry = literal_packed[in.bits >> (64 - LITERAL_TABLE_BITS)];
  // Invariant at the top: at least MATCH_BITS valid bits wait in `in`, all
  // that a match takes (its code, its distance code and the extra bits),
  // and `entry` is the packed entry of the next 12 of them.
  while (produced < wanted) {
    if (symbols_left == 0) [[unlikely]] {
      store_cursor(in);
      read_block_header();
      symbols_left = block_left;
      // The header's reads keep fewer bits waiting than a match may take.
      in = load_cursor();
      refill_to(in, MATCH_BITS);
      entry = literal_packed[in.bits >> (64 - LITERAL_TABLE_BITS)];
    }
    --symbols_left;
    if (entry < PACKED_FIRST_MATCH) [[likely]] {
      drop_bits(in, static_cast<int>(entry & PACKED_LENGTH_MASK));
      auto byte = static_cast<std::uint8_t>(entry >> PACKED_SYMBOL_SHIFT);
      // A table literal takes at most 12 of the MATCH_BITS, so the next
      // entry's bits are there before the refill, which stays off its path.
      entry = literal_packed[in.bits >> (64 - LITERAL_TABLE_BITS)];
      refill_to(in, MATCH_BITS);
      emit_literal(out, pos, byte);
      ++produced;
      continue;
    }
    std::uint32_t sym =
        resolve_packed(in, entry, LITERAL_TABLE_BITS, LITERAL_SYMBOLS, literal_lengths);
    if (sym <= 255) {
      refill_to(in, MATCH_BITS);
      entry = literal_packed[in.bits >> (64 - LITERAL_TABLE_BITS)];
      emit_literal(out, pos, static_cast<std::uint8_t>(sym));
      ++produced;
      continue;
    }
    int length = static_cast<int>(sym) - MATCH_BIAS;
    produced += length;
    std::uint32_t v = resolve_packed(in, distance_packed[in.bits >> (64 - SMALL_TABLE_BITS)],
                                     SMALL_TABLE_BITS, DISTANCE_SYMBOLS, small_lengths);
    std::uint32_t distance = v == 0 ? 0 : (1u << (v - 1)) + take_bits(in, static_cast<int>(v) - 1);
    refill_to(in, MATCH_BITS);
    entry = literal_packed[in.bits >> (64 - LITERAL_TABLE_BITS)];
    emit_match(out, pos, distance, length);
  }
  store_cursor(in);
  block_left = symbols_left;
  window_pos = static_cast<std::uint16_t>(pos);
  window_finish();
}

}  // namespace zalx
