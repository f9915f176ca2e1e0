// Turns a list of code lengths into a lookup table indexed by the next
// table_bits bits, which resolves every code of up to table_bits bits at
// once; longer codes continue in a binary tree whose nodes live in two child
// arrays shared by every code. Codes are canonical and held left-aligned in
// 16 bits, so all code arithmetic wraps modulo 65536.
#include <cstring>

#include "base/messages.h"
#include "decode/decode.h"

namespace zalx {

void bad_code() { fatal(BAD_HUFFMAN_CODE, ""); }

namespace {

std::uint16_t packed_entry(unsigned value, int symbol_count, const std::uint8_t* lengths) {
  return static_cast<std::uint16_t>(value >= static_cast<unsigned>(symbol_count)
                                        ? value | PACKED_NODE
                                        : value << PACKED_SYMBOL_SHIFT | lengths[value]);
}

std::uint32_t fused_literal(unsigned symbol, int length) {
  return FUSED_LITERAL | symbol << FUSED_BYTE_SHIFT | static_cast<unsigned>(length);
}

// The fused entry of a packed one before any match is fused: a literal of
// a code that fits the index, or the step-by-step path.
std::uint32_t unfused_entry(std::uint16_t packed) {
  int length = packed & PACKED_LENGTH_MASK;
  unsigned symbol = static_cast<unsigned>(packed >> PACKED_SYMBOL_SHIFT);
  if ((packed & PACKED_NODE) == 0 && symbol <= 255 && length <= LITERAL_TABLE_BITS)
    return fused_literal(symbol, length);
  return FUSED_OTHER | packed;
}

// The entries of a long run are written this many at a time.
constexpr int RUN_PIECE = 16;

// The symbols that have a code, in order, into `coded` (room for
// LITERAL_SYMBOLS, the largest set), and the count of codes of each length;
// a length no code can have ends the run. Most of a literal/length set's
// symbols have none, so eight lengths are tested for zero at once: a short
// block's build then costs little more than its table's entries.
int coded_symbols(int symbol_count, const std::uint8_t* lengths, std::uint16_t* length_count,
                  std::uint16_t* coded) {
  if (symbol_count > LITERAL_SYMBOLS) bad_code();
  int count = 0;
  for (int first = 0; first < symbol_count; first += 8) {
    const int end = symbol_count - first >= 8 ? first + 8 : symbol_count;
    if (end - first == 8) {
      std::uint64_t eight;
      std::memcpy(&eight, lengths + first, sizeof eight);
      if (eight == 0) continue;
    }
    for (int s = first; s < end; ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      if (length > MAX_CODE_LENGTH) bad_code();
      ++length_count[length];
      coded[count++] = static_cast<std::uint16_t>(s);
    }
  }
  return count;
}

}  // namespace

void fill_fused_single(std::uint16_t symbol) {
  const std::uint32_t entry = unfused_entry(packed_entry(symbol, LITERAL_SYMBOLS, literal_lengths));
  for (std::uint32_t& e : literal_fused) e = entry;
}

void build_decode_table(int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table, int table_limit, std::uint16_t* packed,
                        std::uint32_t* fused) {
  std::uint16_t length_count[MAX_CODE_LENGTH + 1] = {};
  std::uint16_t next_code[MAX_CODE_LENGTH + 2] = {};
  std::uint16_t code_step[MAX_CODE_LENGTH + 1] = {};
  std::uint16_t coded[LITERAL_SYMBOLS];
  const int coded_count = coded_symbols(symbol_count, lengths, length_count, coded);
  for (int length = 1; length <= MAX_CODE_LENGTH; ++length)
    next_code[length + 1] =
        static_cast<std::uint16_t>(next_code[length] + (length_count[length] << (16 - length)));
  // The sum of 2^(16-length) must be a multiple of 65536: complete, or empty.
  if (next_code[MAX_CODE_LENGTH + 1] != 0) bad_code();

  int shift = 16 - table_bits;
  for (int length = 1; length <= table_bits; ++length) {
    next_code[length] = static_cast<std::uint16_t>(next_code[length] >> shift);
    code_step[length] = static_cast<std::uint16_t>(1u << (table_bits - length));
  }
  for (int length = table_bits + 1; length <= MAX_CODE_LENGTH; ++length)
    code_step[length] = static_cast<std::uint16_t>(1u << (16 - length));

  // packed and fused mirror every write to table. A build that passes
  // writes every entry (short codes fill those below first_free, the rest
  // are cleared), unless it has no short code and clears nothing: then the
  // entries left as they were are packed afresh with the new lengths at the
  // end.
  int first_free = next_code[table_bits + 1] >> shift;
  bool every_entry_written = first_free != 0;
  if (first_free != 0) {
    for (int e = first_free; e < (1 << table_bits); ++e) table[e] = 0;
    std::uint16_t cleared = packed_entry(0, symbol_count, lengths);
    if (packed != nullptr)
      for (int e = first_free; e < (1 << table_bits); ++e) packed[e] = cleared;
    if (fused != nullptr)
      for (int e = first_free; e < (1 << table_bits); ++e) fused[e] = unfused_entry(cleared);
  }

  int free_node = symbol_count;
  const unsigned first_mask = 1u << (15 - table_bits);
  for (int c = 0; c < coded_count; ++c) {
    const int s = coded[c];
    int length = lengths[s];
    std::uint16_t code = next_code[length];
    auto end = static_cast<std::uint16_t>(code + code_step[length]);
    if (length <= table_bits) {
      if (end > table_limit) bad_code();
      every_entry_written = true;
      const auto symbol = static_cast<std::uint16_t>(s);
      const auto entry = static_cast<std::uint16_t>(s << PACKED_SYMBOL_SHIFT | length);
      // One loop for each table's run: a run's length changes from one
      // symbol to the next, and each loop's end costs a mispredicted branch.
      if (fused != nullptr) {
        const std::uint32_t unfused = unfused_entry(entry);
        if (end - code >= RUN_PIECE) {
          // A run is a power of two entries long, so one of RUN_PIECE or
          // more is whole pieces, each a few wide stores.
          for (int e = code; e < end; e += RUN_PIECE) {
            for (int i = 0; i < RUN_PIECE; ++i) table[e + i] = symbol;
            for (int i = 0; i < RUN_PIECE; ++i) fused[e + i] = unfused;
          }
        } else {
          for (int e = code; e < end; ++e) {
            table[e] = symbol;
            fused[e] = unfused;
          }
        }
      } else if (packed != nullptr) {
        for (int e = code; e < end; ++e) {
          table[e] = symbol;
          packed[e] = entry;
        }
      } else {
        for (int e = code; e < end; ++e) table[e] = symbol;
      }
    } else {
      int root = code >> shift;
      std::uint16_t* slot = &table[root];
      for (int step = length - table_bits; step > 0; --step) {
        if (*slot == 0) {
          // An over-subscribed set that passed both tests could ask for
          // more nodes than the arrays hold.
          if (free_node >= NODE_SLOTS) bad_code();
          zero_child[free_node] = 0;
          one_child[free_node] = 0;
          if (slot == &table[root]) {
            const auto node = static_cast<std::uint16_t>(free_node | PACKED_NODE);
            if (packed != nullptr) packed[root] = node;
            if (fused != nullptr) fused[root] = FUSED_OTHER | node;
          }
          *slot = static_cast<std::uint16_t>(free_node++);
        }
        slot = (code & first_mask) != 0 ? &one_child[*slot] : &zero_child[*slot];
        code = static_cast<std::uint16_t>(code << 1);
      }
      *slot = static_cast<std::uint16_t>(s);
    }
    next_code[length] = end;
  }
  if (packed != nullptr && !every_entry_written)
    pack_lookup(table, 1 << table_bits, symbol_count, lengths, packed);
  if (fused != nullptr && !every_entry_written)
    for (int e = 0; e < 1 << table_bits; ++e)
      fused[e] = unfused_entry(packed_entry(table[e], symbol_count, lengths));
}

// A walk through valid codes takes at most 16 - table_bits steps. Damaged
// sets can lead one through a cycle; past the last bit of the 16-bit view
// every step follows zero_child, so a walk longer than that plus one visit
// of every node can never end, and the run ends instead.
std::uint16_t walk_tree(std::uint16_t value, int symbol_count, int table_bits, std::uint16_t bits) {
  unsigned mask = 1u << (15 - table_bits);
  int steps_left = 16 - table_bits + NODE_SLOTS;
  while (value >= symbol_count) {
    if (--steps_left < 0) bad_code();
    value = (bits & mask) != 0 ? one_child[value] : zero_child[value];
    mask >>= 1;
  }
  return value;
}

void pack_lookup(const std::uint16_t* table, int table_size, int symbol_count,
                 const std::uint8_t* lengths, std::uint16_t* packed) {
  for (int e = 0; e < table_size; ++e) packed[e] = packed_entry(table[e], symbol_count, lengths);
}

namespace {

// What the fused entries take from the distance code, for each index of
// distance_packed: the part of a fused match's entry that the distance
// gives (its symbol, its count of extra bits, and those bits with its code
// in the bits taken), and its code length, or NOT_FUSED where no match may
// be fused (a tree node, a distance beyond FUSED_LAST_DISTANCE_SYMBOL).
constexpr std::uint8_t NOT_FUSED = 0xFF;
static_assert(NOT_FUSED > LITERAL_TABLE_BITS, "NOT_FUSED never fits");

struct distance_parts {
  std::uint32_t part[1 << SMALL_TABLE_BITS];
  std::uint8_t length[1 << SMALL_TABLE_BITS];
  // Every entry that is a symbol's lies in an aligned run of equal entries
  // as long as its code asks: then the first bits of a distance code give
  // its entry whatever bits follow. Every complete code and the single
  // form pass; an empty set (the old table with new lengths) or a damaged
  // one may not, and then only matches whose distance index is known whole
  // are fused.
  bool runs_whole;
};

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

// The sum of 2^(16 - length) over a set's lengths: 65536 for a complete code,
// which only a build from these lengths that passed leaves in the table.
std::uint32_t kraft_sum(const std::uint8_t* lengths, int symbol_count) {
  std::uint32_t sum = 0;
  for (int s = 0; s < symbol_count; ++s)
    if (lengths[s] != 0) sum += 1u << (MAX_CODE_LENGTH - lengths[s]);
  return sum;
}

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

// The fused entry of a match symbol whose code of `length` <=
// LITERAL_TABLE_BITS bits heads the index, `rest` being the index's bits
// after it: the step-by-step path takes the distance's entry from the next
// SMALL_TABLE_BITS bits, of which `rest` holds the first ones.
inline std::uint32_t fused_match(const distance_parts& d, unsigned symbol, int length,
                                 unsigned rest) {
  const unsigned known = static_cast<unsigned>(LITERAL_TABLE_BITS - length);
  unsigned index;
  if (known >= SMALL_TABLE_BITS) {
    index = rest >> (known - SMALL_TABLE_BITS);
  } else {
    if (!d.runs_whole)
      return FUSED_OTHER | symbol << PACKED_SYMBOL_SHIFT | static_cast<unsigned>(length);
    index = rest << (SMALL_TABLE_BITS - known);
  }
  if (d.length[index] > known)
    return FUSED_OTHER | symbol << PACKED_SYMBOL_SHIFT | static_cast<unsigned>(length);
  return d.part[index] + ((symbol - MATCH_BIAS - FUSED_LENGTH_BIAS) << FUSED_LENGTH_SHIFT |
                          static_cast<unsigned>(length));
}

// Every entry of literal_fused from literal_lookup, one by one: a literal
// or a match of a code that fits the index (fused where `d` allows), else
// the step-by-step path.
void fill_fused_per_entry(const distance_parts& d) {
  for (unsigned e = 0; e < 1u << LITERAL_TABLE_BITS; ++e) {
    std::uint16_t packed = packed_entry(literal_lookup[e], LITERAL_SYMBOLS, literal_lengths);
    int length = packed & PACKED_LENGTH_MASK;
    unsigned symbol = static_cast<unsigned>(packed >> PACKED_SYMBOL_SHIFT);
    if ((packed & PACKED_NODE) != 0 || length > LITERAL_TABLE_BITS) {
      literal_fused[e] = FUSED_OTHER | packed;
    } else if (symbol <= 255) {
      literal_fused[e] = fused_literal(symbol, length);
    } else {
      unsigned rest = e & ((1u << (LITERAL_TABLE_BITS - length)) - 1);
      literal_fused[e] = fused_match(d, symbol, length, rest);
    }
  }
}

// Without fused matches, every distance is NOT_FUSED.
void no_distance_parts(distance_parts& d) {
  for (std::uint8_t& length : d.length) length = NOT_FUSED;
  for (std::uint32_t& part : d.part) part = 0;
  d.runs_whole = true;
}

}  // namespace

void build_fused_table_per_entry(bool fuse_matches) {
  distance_parts d;
  if (fuse_matches) {
    read_distance_parts(d);
  } else {
    no_distance_parts(d);
  }
  fill_fused_per_entry(d);
}

void fuse_matches() {
  constexpr int bits = LITERAL_TABLE_BITS;
  distance_parts d;
  read_distance_parts(d);
  if (kraft_sum(literal_lengths, LITERAL_SYMBOLS) != 1u << MAX_CODE_LENGTH) {
    // Any other set, entry by entry.
    fill_fused_per_entry(d);
    return;
  }
  // A complete code: the canonical code of each match symbol, found from
  // where each length's codes start and how many literals take some first.
  std::uint32_t length_count[MAX_CODE_LENGTH + 1] = {};
  std::uint32_t literal_count[MAX_CODE_LENGTH + 1] = {};
  for (int s = 0; s < LITERAL_SYMBOLS; ++s) ++length_count[literal_lengths[s]];
  for (int s = 0; s <= 255; ++s) ++literal_count[literal_lengths[s]];
  std::uint32_t next_code[LITERAL_TABLE_BITS + 1] = {};
  std::uint32_t code = 0;
  for (int length = 1; length <= bits; ++length) {
    next_code[length] = code + (literal_count[length] << (bits - length));
    code += length_count[length] << (bits - length);
  }
  for (int s = 256; s < LITERAL_SYMBOLS; ++s) {
    int length = literal_lengths[s];
    if (length == 0 || length > bits) continue;
    std::uint32_t* run = literal_fused + next_code[length];
    const unsigned count = 1u << (bits - length);
    next_code[length] += count;
    for (unsigned i = 0; i < count; ++i)
      run[i] = fused_match(d, static_cast<unsigned>(s), length, i);
  }
}

std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::uint8_t* lengths) {
  std::uint16_t symbol = table[bit_buffer >> (16 - table_bits)];
  if (symbol >= symbol_count) symbol = walk_tree(symbol, symbol_count, table_bits, bit_buffer);
  bits_skip(lengths[symbol]);
  return symbol;
}

}  // namespace zalx
