// The builders of the hot loop's table forms (see fused_table.h): the
// packed copy, the single-symbol form of literal_fused, the fusing of the
// matches once the block's distance code is known, and the budget. The
// distance code's part of every fused match is worked out once per block,
// for each index of distance_packed, so that fusing a match costs one add.
#include "decode/fused_table.h"

namespace zalx {

void pack_lookup(const std::uint16_t* table, int table_size, int symbol_count,
                 const std::uint8_t* lengths, std::uint16_t* packed) {
  for (int e = 0; e < table_size; ++e) packed[e] = packed_entry(table[e], symbol_count, lengths);
}

void fill_fused_single(std::uint16_t symbol) {
  const std::uint32_t entry =
      entry_before_fusing(packed_entry(symbol, LITERAL_SYMBOLS, literal_lengths));
  for (std::uint32_t& e : literal_fused) e = entry;
}

bool block_takes_fused_table(std::uint32_t symbols) {
  switch (fused_loop_choice) {
    case fused_choice::never: return false;
    case fused_choice::always: return true;
    case fused_choice::by_budget: break;
  }
  const bool fused = lookup_loop_symbols + symbols > LOOKUP_LOOP_BUDGET;
  lookup_loop_symbols =
      static_cast<std::uint16_t>(fused ? LOOKUP_LOOP_BUDGET : lookup_loop_symbols + symbols);
  return fused;
}

namespace {

// A match's entry where its distance's code does not fit the index: the
// loop reads the distance itself.
inline std::uint32_t slow_match(unsigned symbol, int length) {
  return SLOW_ENTRY | symbol << PACKED_SYMBOL_SHIFT | static_cast<unsigned>(length);
}

// A match's own part of its fused entry, to which the distance's part adds.
inline std::uint32_t match_part(unsigned symbol, int length) {
  return (symbol - MATCH_BIAS - FUSED_LENGTH_BIAS) << FUSED_LENGTH_SHIFT |
         static_cast<unsigned>(length);
}

void set_distance_part(distance_parts& d, int e, unsigned distance_symbol, int length) {
  if (length > LITERAL_TABLE_BITS || distance_symbol > FUSED_LAST_DISTANCE_SYMBOL) {
    d.length[e] = NOT_FUSED;
    d.part[e] = 0;
    return;
  }
  unsigned extra = distance_symbol == 0 ? 0 : distance_symbol - 1;
  d.length[e] = static_cast<std::uint8_t>(length);
  d.part[e] = distance_symbol << FUSED_DISTANCE_SHIFT | extra << FUSED_EXTRA_SHIFT |
              (static_cast<unsigned>(length) + extra);
}

// The sum of 2^(16 - length) over a set's lengths: 65536 for a complete code
// (a length no code can have counts for nothing: the build refuses it).
std::uint32_t kraft_sum(const std::uint8_t* lengths, int symbol_count) {
  std::uint32_t sum = 0;
  for (int s = 0; s < symbol_count; ++s)
    if (lengths[s] != 0 && lengths[s] <= MAX_CODE_LENGTH)
      sum += 1u << (MAX_CODE_LENGTH - lengths[s]);
  return sum;
}

}  // namespace

void read_distance_parts(distance_parts& d) {
  constexpr int size = 1 << SMALL_TABLE_BITS;
  d.runs_whole = true;
  if (kraft_sum(small_lengths, DISTANCE_SYMBOLS) == 1u << MAX_CODE_LENGTH) {
    // A complete code: each short code's entries are one run in canonical
    // order, the rest are the roots of the longer codes' trees.
    std::uint32_t length_count[SMALL_TABLE_BITS + 1] = {};
    for (int distance_symbol = 0; distance_symbol < DISTANCE_SYMBOLS; ++distance_symbol)
      if (small_lengths[distance_symbol] <= SMALL_TABLE_BITS)
        ++length_count[small_lengths[distance_symbol]];
    std::uint32_t next_code[SMALL_TABLE_BITS + 1] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= SMALL_TABLE_BITS; ++length) {
      next_code[length] = code;
      code += length_count[length] << (SMALL_TABLE_BITS - length);
    }
    for (auto e = static_cast<int>(code); e < size; ++e) set_distance_part(d, e, 0, NOT_FUSED);
    for (int distance_symbol = 0; distance_symbol < DISTANCE_SYMBOLS; ++distance_symbol) {
      int length = small_lengths[distance_symbol];
      if (length == 0 || length > SMALL_TABLE_BITS) continue;
      const auto first = static_cast<int>(next_code[length]);
      const int count = 1 << (SMALL_TABLE_BITS - length);
      for (int e = first; e < first + count; ++e)
        set_distance_part(d, e, static_cast<unsigned>(distance_symbol), length);
      next_code[length] += static_cast<unsigned>(count);
    }
    return;
  }
  for (int e = 0; e < size; ++e) {
    std::uint16_t entry = distance_packed[e];
    if ((entry & PACKED_NODE) != 0) {
      set_distance_part(d, e, 0, NOT_FUSED);
    } else {
      set_distance_part(d, e, entry >> PACKED_SYMBOL_SHIFT, entry & PACKED_LENGTH_MASK);
    }
  }
  int e = 0;
  while (e < size) {
    std::uint16_t entry = distance_packed[e];
    int length = entry & PACKED_LENGTH_MASK;
    if ((entry & PACKED_NODE) != 0 || length > SMALL_TABLE_BITS) {
      ++e;
      continue;
    }
    int run = 1 << (SMALL_TABLE_BITS - length);
    if ((e & (run - 1)) != 0) {
      d.runs_whole = false;
      return;
    }
    for (int i = e + 1; i < e + run; ++i) {
      if (distance_packed[i] != entry) {
        d.runs_whole = false;
        return;
      }
    }
    e += run;
  }
}

namespace {

// The fused entry of a match symbol whose code of `length` <=
// LITERAL_TABLE_BITS bits heads the index, `rest` being the index's bits
// after it: the distance's entry is that of the next SMALL_TABLE_BITS bits,
// of which `rest` holds the first ones.
inline std::uint32_t fused_match(const distance_parts& d, unsigned symbol, int length,
                                 unsigned rest) {
  const unsigned known = static_cast<unsigned>(LITERAL_TABLE_BITS - length);
  unsigned index;
  if (known >= SMALL_TABLE_BITS) {
    index = rest >> (known - SMALL_TABLE_BITS);
  } else {
    if (!d.runs_whole)
      return slow_match(symbol, length);
    index = rest << (SMALL_TABLE_BITS - known);
  }
  if (d.length[index] > known)
    return slow_match(symbol, length);
  return d.part[index] + match_part(symbol, length);
}

// Every entry of literal_fused from literal_lookup, one by one: a literal
// or a match of a code that fits the index (fused where `d` allows), else
// a slow entry.
void fill_fused_per_entry(const distance_parts& d) {
  for (unsigned e = 0; e < 1u << LITERAL_TABLE_BITS; ++e) {
    std::uint16_t packed = packed_entry(literal_lookup[e], LITERAL_SYMBOLS, literal_lengths);
    int length = packed & PACKED_LENGTH_MASK;
    unsigned symbol = static_cast<unsigned>(packed >> PACKED_SYMBOL_SHIFT);
    if ((packed & PACKED_NODE) != 0 || length > LITERAL_TABLE_BITS) {
      literal_fused[e] = SLOW_ENTRY | packed;
    } else if (symbol <= 255) {
      literal_fused[e] = fused_literal(symbol, length);
    } else {
      unsigned rest = e & ((1u << (LITERAL_TABLE_BITS - length)) - 1);
      literal_fused[e] = fused_match(d, symbol, length, rest);
    }
  }
}

}  // namespace

void fuse_matches() {
  distance_parts d;
  read_distance_parts(d);
  fill_fused_per_entry(d);
}

void fill_fused_match_run(std::uint32_t* run, const distance_parts& d, unsigned symbol,
                          int length) {
  const unsigned known = static_cast<unsigned>(LITERAL_TABLE_BITS - length);
  const std::uint32_t slow = slow_match(symbol, length);
  const std::uint32_t match = match_part(symbol, length);
  if (known >= SMALL_TABLE_BITS) {
    // Each distance index heads a run of entries: the bits after it are
    // the extra bits or the next symbol's, which the entry does not hold.
    const unsigned per_index = 1u << (known - SMALL_TABLE_BITS);
    for (unsigned index = 0; index < 1u << SMALL_TABLE_BITS; ++index) {
      const std::uint32_t entry = d.length[index] <= known ? d.part[index] + match : slow;
      for (unsigned i = 0; i < per_index; ++i) run[index * per_index + i] = entry;
    }
    return;
  }
  // The index holds the first `known` bits of a distance index: the
  // entry's run in distance_packed must be whole for its code to fit.
  const unsigned step = SMALL_TABLE_BITS - known;
  for (unsigned i = 0; i < 1u << known; ++i) {
    const unsigned index = i << step;
    run[i] = d.runs_whole && d.length[index] <= known ? d.part[index] + match : slow;
  }
}

void build_literal_tables(bool fused, bool fuse) {
  if (!fuse) {
    build_decode_table(LITERAL_SYMBOLS, literal_lengths, LITERAL_TABLE_BITS, literal_lookup,
                       1 << LITERAL_TABLE_BITS, nullptr, fused ? literal_fused : nullptr);
    return;
  }
  distance_parts d;
  read_distance_parts(d);
  // A complete code: every match code's run is written fused, in the one
  // pass. Any other set is fused entry by entry after the build.
  const bool complete = kraft_sum(literal_lengths, LITERAL_SYMBOLS) == 1u << MAX_CODE_LENGTH;
  build_decode_table(LITERAL_SYMBOLS, literal_lengths, LITERAL_TABLE_BITS, literal_lookup,
                     1 << LITERAL_TABLE_BITS, nullptr, literal_fused, complete ? &d : nullptr);
  if (!complete) fill_fused_per_entry(d);
}

}  // namespace zalx
