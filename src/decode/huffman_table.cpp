// Turns a list of code lengths into a lookup table indexed by the next
// table_bits bits, which resolves every code of up to table_bits bits at
// once; longer codes continue in a binary tree whose nodes live in two child
// arrays shared by every code. Codes are canonical and held left-aligned in
// 16 bits, so all code arithmetic wraps modulo 65536. A build can fill the
// hot loop's packed or fused copy in the same pass (their formats are in
// fused_table.h): a second pass over the table would cost as much again.
#include <cstring>

#include "base/messages.h"
#include "decode/decode.h"
#include "decode/fused_table.h"

namespace zalx {

void bad_code() { fatal(BAD_HUFFMAN_CODE, ""); }

namespace {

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

void build_decode_table(int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table, int table_limit, std::uint16_t* packed,
                        std::uint32_t* fused, const distance_parts* fuse_with) {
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
      for (int e = first_free; e < (1 << table_bits); ++e) fused[e] = entry_before_fusing(cleared);
  }

  int free_node = symbol_count;
  const unsigned first_mask = 1u << (15 - table_bits);
  // A short code's run of entries (one loop for each table's run: a run's
  // length changes from one symbol to the next, and each loop's end costs a
  // mispredicted branch).
  auto write_run = [&](int s, int length, int code, int end) {
    if (end > table_limit) bad_code();
    every_entry_written = true;
    const auto symbol = static_cast<std::uint16_t>(s);
    const auto entry = static_cast<std::uint16_t>(s << PACKED_SYMBOL_SHIFT | length);
    if (fuse_with != nullptr && s > 255) {
      for (int e = code; e < end; ++e) table[e] = symbol;
      fill_fused_match_run(fused + code, *fuse_with, symbol, length);
    } else if (fused != nullptr) {
      const std::uint32_t before_fusing = entry_before_fusing(entry);
      if (end - code >= RUN_PIECE) {
        // A run is a power of two entries long, so one of RUN_PIECE or
        // more is whole pieces, each a few wide stores.
        for (int e = code; e < end; e += RUN_PIECE) {
          for (int i = 0; i < RUN_PIECE; ++i) table[e + i] = symbol;
          for (int i = 0; i < RUN_PIECE; ++i) fused[e + i] = before_fusing;
        }
      } else {
        for (int e = code; e < end; ++e) {
          table[e] = symbol;
          fused[e] = before_fusing;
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
  };
  // A long code's path below its root entry, through nodes made as needed.
  auto write_path = [&](int s, int length, std::uint16_t code) {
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
          if (fused != nullptr) fused[root] = SLOW_ENTRY | node;
        }
        *slot = static_cast<std::uint16_t>(free_node++);
      }
      slot = (code & first_mask) != 0 ? &one_child[*slot] : &zero_child[*slot];
      code = static_cast<std::uint16_t>(code << 1);
    }
    *slot = static_cast<std::uint16_t>(s);
  };

  std::uint32_t sum = 0;
  for (int length = 1; length <= MAX_CODE_LENGTH; ++length)
    sum += std::uint32_t{length_count[length]} << (MAX_CODE_LENGTH - length);
  if (sum == 1u << MAX_CODE_LENGTH) {
    // A complete code: its short codes' runs fill the entries below
    // first_free and its long codes' roots lie above, so the runs go in
    // code order (a length's runs in a row, whose loops the processor
    // then predicts) and the paths after them, in symbol order as ever, so
    // that every node keeps its number.
    std::uint16_t by_code[LITERAL_SYMBOLS];
    int start[MAX_CODE_LENGTH + 2] = {};
    for (int length = 1; length <= table_bits; ++length)
      start[length + 1] = start[length] + length_count[length];
    for (int c = 0; c < coded_count; ++c) {
      const int length = lengths[coded[c]];
      if (length <= table_bits) by_code[start[length]++] = coded[c];
    }
    const int short_count = start[table_bits];
    for (int c = 0; c < short_count; ++c) {
      const int s = by_code[c];
      const int length = lengths[s];
      const std::uint16_t code = next_code[length];
      const auto end = static_cast<std::uint16_t>(code + code_step[length]);
      write_run(s, length, code, end);
      next_code[length] = end;
    }
    for (int c = 0; c < coded_count; ++c) {
      const int s = coded[c];
      const int length = lengths[s];
      if (length <= table_bits) continue;
      write_path(s, length, next_code[length]);
      next_code[length] = static_cast<std::uint16_t>(next_code[length] + code_step[length]);
    }
  } else {
    // Any other set that passes, in symbol order: a damaged one's runs and
    // paths may meet, and then the order decides the table.
    for (int c = 0; c < coded_count; ++c) {
      const int s = coded[c];
      const int length = lengths[s];
      const std::uint16_t code = next_code[length];
      const auto end = static_cast<std::uint16_t>(code + code_step[length]);
      if (length <= table_bits) {
        write_run(s, length, code, end);
      } else {
        write_path(s, length, code);
      }
      next_code[length] = end;
    }
  }
  if (packed != nullptr && !every_entry_written)
    pack_lookup(table, 1 << table_bits, symbol_count, lengths, packed);
  if (fused != nullptr && !every_entry_written)
    for (int e = 0; e < 1 << table_bits; ++e)
      fused[e] = entry_before_fusing(packed_entry(table[e], symbol_count, lengths));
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

std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::uint8_t* lengths) {
  std::uint16_t symbol = table[bit_buffer >> (16 - table_bits)];
  if (symbol >= symbol_count) symbol = walk_tree(symbol, symbol_count, table_bits, bit_buffer);
  bits_skip(lengths[symbol]);
  return symbol;
}

}  // namespace zalx
