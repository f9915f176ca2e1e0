// Turns a list of code lengths into a lookup table indexed by the next
// table_bits bits, which resolves every code of up to table_bits bits at
// once; longer codes continue in a binary tree whose nodes live in two child
// arrays shared by every code. Codes are canonical and held left-aligned in
// 16 bits, so all code arithmetic wraps modulo 65536.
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

}  // namespace

void build_decode_table(int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table, int table_limit, std::uint16_t* packed) {
  std::uint16_t length_count[MAX_CODE_LENGTH + 1] = {};
  std::uint16_t next_code[MAX_CODE_LENGTH + 2] = {};
  std::uint16_t code_step[MAX_CODE_LENGTH + 1] = {};

  for (int s = 0; s < symbol_count; ++s) {
    if (lengths[s] > MAX_CODE_LENGTH) bad_code();
    if (lengths[s] != 0) ++length_count[lengths[s]];
  }
  for (int L = 1; L <= MAX_CODE_LENGTH; ++L)
    next_code[L + 1] = static_cast<std::uint16_t>(next_code[L] + (length_count[L] << (16 - L)));
  // The sum of 2^(16-L) must be a multiple of 65536: complete, or empty.
  if (next_code[MAX_CODE_LENGTH + 1] != 0) bad_code();

  int shift = 16 - table_bits;
  for (int L = 1; L <= table_bits; ++L) {
    next_code[L] = static_cast<std::uint16_t>(next_code[L] >> shift);
    code_step[L] = static_cast<std::uint16_t>(1u << (table_bits - L));
  }
  for (int L = table_bits + 1; L <= MAX_CODE_LENGTH; ++L)
    code_step[L] = static_cast<std::uint16_t>(1u << (16 - L));

  // packed mirrors every write to table. A build that passes writes every
  // entry (short codes fill those below first_free, the rest are cleared),
  // unless it has no short code and clears nothing: then the entries left
  // as they were are packed afresh with the new lengths at the end.
  int first_free = next_code[table_bits + 1] >> shift;
  bool every_entry_written = first_free != 0;
  if (first_free != 0) {
    for (int e = first_free; e < (1 << table_bits); ++e) table[e] = 0;
    if (packed != nullptr) {
      std::uint16_t cleared = packed_entry(0, symbol_count, lengths);
      for (int e = first_free; e < (1 << table_bits); ++e) packed[e] = cleared;
    }
  }

  int free_node = symbol_count;
  const unsigned first_mask = 1u << (15 - table_bits);
  for (int s = 0; s < symbol_count; ++s) {
    int L = lengths[s];
    if (L == 0) continue;
    std::uint16_t code = next_code[L];
    auto end = static_cast<std::uint16_t>(code + code_step[L]);
    if (L <= table_bits) {
      if (end > table_limit) bad_code();
      every_entry_written = true;
      for (int e = code; e < end; ++e) table[e] = static_cast<std::uint16_t>(s);
      if (packed != nullptr)
        for (int e = code; e < end; ++e)
          packed[e] = static_cast<std::uint16_t>(s << PACKED_SYMBOL_SHIFT | L);
    } else {
      int root = code >> shift;
      std::uint16_t* slot = &table[root];
      for (int step = L - table_bits; step > 0; --step) {
        if (*slot == 0) {
          // An over-subscribed set that passed both tests could ask for
          // more nodes than the arrays hold.
          if (free_node >= NODE_SLOTS) bad_code();
          zero_child[free_node] = 0;
          one_child[free_node] = 0;
          if (packed != nullptr && slot == &table[root])
            packed[root] = static_cast<std::uint16_t>(free_node | PACKED_NODE);
          *slot = static_cast<std::uint16_t>(free_node++);
        }
        slot = (code & first_mask) != 0 ? &one_child[*slot] : &zero_child[*slot];
        code = static_cast<std::uint16_t>(code << 1);
      }
      *slot = static_cast<std::uint16_t>(s);
    }
    next_code[L] = end;
  }
  if (packed != nullptr && !every_entry_written)
    pack_lookup(table, 1 << table_bits, symbol_count, lengths, packed);
}

// A walk through valid codes takes at most 16 - table_bits steps. Damaged
// sets can lead one through a cycle; past the last bit of the 16-bit view
// every step follows zero_child, so a walk longer than that plus one visit
// of every node can never end, and the run ends instead.
std::uint16_t walk_tree(std::uint16_t value, int symbol_count, int table_bits,
                        std::uint16_t bits) {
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

std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::uint8_t* lengths) {
  std::uint16_t v = table[bit_buffer >> (16 - table_bits)];
  if (v >= symbol_count) v = walk_tree(v, symbol_count, table_bits, bit_buffer);
  bits_skip(lengths[v]);
  return v;
}

}  // namespace zalx
