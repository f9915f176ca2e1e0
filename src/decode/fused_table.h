// The hot loop's forms of the method 1-3 tables: the packed entry (a
// symbol with its code length, or a tree node, in 16 bits) and the fused
// table, literal_fused, 32 bits an entry, from which the loop reads a
// literal or a whole match in one lookup. Here are the entry formats, the
// layout facts the loop relies on, the builders and the budget that decides
// which blocks get the fused table at all, so that a change to the format
// is made in one file. For this folder's sources only: huffman_table.cpp
// writes these forms beside the canonical tables, huffman_lz.cpp reads them.
//
// Glossary, used throughout:
// - fused entry: an entry of literal_fused that the loop takes in one step,
//   a literal whose code fits the index or a fused match (a match whose
//   literal/length code and distance code fit the index together);
// - slow entry: any other entry; it holds the packed entry of the index,
//   and the loop resolves it on the slow path (a tree walk, or the distance
//   read from distance_packed);
// - the lookup loop: the loop that decodes a block without literal_fused,
//   from literal_lookup alone, for the blocks the budget leaves out.
#pragma once

#include <cstdint>

#include "decode/decode.h"

namespace zalx {

// --- the packed entry (distance_packed, and inside a slow entry) ---
// The symbol above its code length, or a node number flagged PACKED_NODE.
// A literal's entry is thus below PACKED_FIRST_MATCH.
inline constexpr int PACKED_SYMBOL_SHIFT = 6;
inline constexpr std::uint16_t PACKED_LENGTH_MASK = 0x3F;
inline constexpr std::uint16_t PACKED_NODE = 0x8000;
inline constexpr std::uint16_t PACKED_FIRST_MATCH = 256 << PACKED_SYMBOL_SHIFT;
static_assert(MAX_CODE_LENGTH <= PACKED_LENGTH_MASK, "a code length fits below the symbol");
static_assert((LITERAL_SYMBOLS - 1) << PACKED_SYMBOL_SHIFT < PACKED_NODE,
              "a symbol's entry never looks like a node");
static_assert(NODE_SLOTS < PACKED_NODE, "a node number fits below its flag");

// The packed entry of a table value: a symbol's, or a node's.
inline std::uint16_t packed_entry(unsigned value, int symbol_count, const std::uint8_t* lengths) {
  return static_cast<std::uint16_t>(value >= static_cast<unsigned>(symbol_count)
                                        ? value | PACKED_NODE
                                        : value << PACKED_SYMBOL_SHIFT | lengths[value]);
}

void pack_lookup(const std::uint16_t* table, int table_size, int symbol_count,
                 const std::uint8_t* lengths, std::uint16_t* packed);

// --- the fused entry ---
// literal_fused is indexed like literal_lookup, by the next
// LITERAL_TABLE_BITS bits of the stream:
// - a literal: FUSED_LITERAL, the byte at FUSED_BYTE_SHIFT, its code
//   length at the bottom;
// - a fused match: at the bottom the bits it takes (both codes and the
//   distance's extra bits, so that one shift drops them all), the count of
//   extra bits at FUSED_EXTRA_SHIFT, the distance symbol at
//   FUSED_DISTANCE_SHIFT and the length less FUSED_LENGTH_BIAS at
//   FUSED_LENGTH_SHIFT;
// - a slow entry: SLOW_ENTRY with the packed entry below it.
// In both fused forms the bits taken sit below bit 5, where a 64-bit shift
// by the whole entry finds them.
inline constexpr std::uint32_t FUSED_LITERAL = 0x80000000u;
inline constexpr std::uint32_t SLOW_ENTRY = 0x7FFF0000u;
inline constexpr std::uint32_t SLOW_PACKED_MASK = 0xFFFF;
inline constexpr std::uint32_t FUSED_TAKEN_MASK = 0x3F;
inline constexpr int FUSED_BYTE_SHIFT = 8;
inline constexpr int FUSED_EXTRA_SHIFT = 6;
inline constexpr std::uint32_t FUSED_EXTRA_MASK = 0xF;
inline constexpr int FUSED_DISTANCE_SHIFT = 10;
inline constexpr std::uint32_t FUSED_DISTANCE_MASK = 0xF;
inline constexpr int FUSED_LENGTH_SHIFT = 23;
inline constexpr std::uint32_t FUSED_LENGTH_MASK = 0xFF;
inline constexpr int FUSED_LENGTH_BIAS = 3;
// Distance symbols up to this one are fused (16 means a distance of 32768
// or more, beyond the window: damaged data only).
inline constexpr int FUSED_LAST_DISTANCE_SYMBOL = 15;
// The most bits a fused entry takes.
inline constexpr int FUSED_LONGEST_TAKE = LITERAL_TABLE_BITS + FUSED_LAST_DISTANCE_SYMBOL - 1;
static_assert(FUSED_LONGEST_TAKE < 32, "the bits taken leave bit 5 clear");
static_assert(static_cast<int>(FUSED_TAKEN_MASK) < 1 << FUSED_BYTE_SHIFT,
              "a literal's byte sits above its length");
static_assert(FUSED_TAKEN_MASK < 1u << FUSED_EXTRA_SHIFT,
              "the extra bits' count sits above the bits taken");
static_assert(FUSED_LAST_DISTANCE_SYMBOL <= static_cast<int>(FUSED_DISTANCE_MASK) &&
                  FUSED_LAST_DISTANCE_SYMBOL - 1 <= static_cast<int>(FUSED_EXTRA_MASK),
              "a fused distance fits its fields");
static_assert(LONGEST_MATCH - FUSED_LENGTH_BIAS <= static_cast<int>(FUSED_LENGTH_MASK),
              "every match length fits its field");
static_assert(FUSED_LENGTH_MASK << FUSED_LENGTH_SHIFT < SLOW_ENTRY,
              "a fused match's entry is below SLOW_ENTRY");
static_assert(PACKED_NODE <= SLOW_PACKED_MASK && (SLOW_ENTRY & SLOW_PACKED_MASK) == 0,
              "a packed entry fits below SLOW_ENTRY's flag");
// The loop reads the length of a fused match with one shift, and its
// distance symbol through a 32-bit shift's count, which sees five bits; the
// entry has no bit set outside its fields.
static_assert(SLOW_ENTRY >> FUSED_LENGTH_SHIFT <= FUSED_LENGTH_MASK,
              "the length is the top field of a fused match's entry");
static_assert(FUSED_DISTANCE_MASK < 1u << 4 && FUSED_DISTANCE_SHIFT + 5 <= FUSED_LENGTH_SHIFT,
              "five bits from the distance symbol's field up hold it alone");

// The entries from SLOW_ENTRY up to FUSED_LITERAL are slow ones: one
// unsigned compare tells the fused ones.
static_assert(SLOW_ENTRY < FUSED_LITERAL, "one unsigned compare finds the slow range");
inline bool is_fused_entry(std::uint32_t entry) {
  return entry - SLOW_ENTRY >= FUSED_LITERAL - SLOW_ENTRY;
}
// Of the fused entries, a literal's has the top bit set: negative as a
// signed value, which one test of the sign finds.
static_assert(FUSED_LITERAL == 1u << 31, "a literal's flag is the sign bit");
inline bool is_fused_literal(std::uint32_t fused_entry) {
  return static_cast<std::int32_t>(fused_entry) < 0;
}
// The packed entry a slow entry holds.
inline std::uint32_t slow_packed(std::uint32_t slow_entry) { return slow_entry & SLOW_PACKED_MASK; }

inline std::uint32_t fused_literal(unsigned symbol, int length) {
  return FUSED_LITERAL | symbol << FUSED_BYTE_SHIFT | static_cast<unsigned>(length);
}

// The entry of literal_fused for a packed entry before any match is fused:
// a literal of a code that fits the index, or a slow entry.
inline std::uint32_t entry_before_fusing(std::uint16_t packed) {
  int length = packed & PACKED_LENGTH_MASK;
  unsigned symbol = static_cast<unsigned>(packed >> PACKED_SYMBOL_SHIFT);
  if ((packed & PACKED_NODE) == 0 && symbol <= 255 && length <= LITERAL_TABLE_BITS)
    return fused_literal(symbol, length);
  return SLOW_ENTRY | packed;
}

// --- the builders ---
// What the fused entries take from the distance code, for each index of
// distance_packed: the part of a fused match's entry that the distance
// gives (its symbol, its count of extra bits, and those bits with its code
// in the bits taken), and its code length, or NOT_FUSED where no match may
// be fused (a tree node, a distance beyond FUSED_LAST_DISTANCE_SYMBOL).
inline constexpr std::uint8_t NOT_FUSED = 0xFF;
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

// The parts of the block's distance code, from small_lengths and
// distance_packed.
void read_distance_parts(distance_parts& d);

// The block's literal/length tables from literal_lengths: literal_lookup,
// and literal_fused where `fused`; with `fuse`, its matches fused with the
// distance code read before. A complete code's matches are fused as the
// build writes their runs (fill_fused_match_run), any other set's entry by
// entry after it (fuse_matches).
void build_literal_tables(bool fused, bool fuse);
// The run of literal_fused entries from `run` on for a match symbol whose
// code of `length` <= LITERAL_TABLE_BITS bits heads them, in index order.
void fill_fused_match_run(std::uint32_t* run, const distance_parts& d, unsigned symbol,
                          int length);
void fill_fused_single(std::uint16_t symbol);  // the single-symbol form
// Fuses the matches of literal_fused entry by entry, from literal_lookup.
void fuse_matches();

// --- the budget ---
// Blocks of this many symbols or more get fused matches. Filling them costs
// a few instructions for each table entry a match code covers, which a
// short block's few matches do not earn back: its matches are slow entries.
inline constexpr std::uint32_t FUSE_MATCHES_FROM = 2048;
// The symbols a process decodes in the lookup loop before it builds the
// fused table at all. Its first build costs four page faults, which the few
// symbols of a small archive do not earn back. Once built, it pays for a
// block of any size.
inline constexpr std::uint32_t LOOKUP_LOOP_BUDGET = 4096;
// Whether the block of `symbols` symbols whose header is being read takes
// the fused table (also as fused_loop_choice forces it); counts its symbols
// against the budget.
bool block_takes_fused_table(std::uint32_t symbols);

}  // namespace zalx
