// The decompressor: the bit input, the prefix-code tables, the decoder of
// methods 1-3, the decoder of method 4, the output window both decoders
// write into, the stored copy, and put_output, through which every decoded
// byte reaches the CRC and the output file.
//
// May use: the archive reader (the entry's header, the CRC) and the base.
// Used by: the commands. The decoders' hot-loop helpers live beside this in
// bit_reservoir.h and window_copy.h, for this folder's sources only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "base/base.h"

namespace zalx {

// --- the choice of decoder (dispatch.cpp) ---
// Decodes the current entry's data with the decoder its method calls for
// (methods 1-3 are one decoder; check_supported has passed the entry), and
// leaves the stream where the next header block begins.
void decode_entry();

// --- bit input (bit_input.cpp; the reservoir behind it in bit_reservoir.h) ---
// The next 16 bits of the entry's data stream, the next bit in bit 15.
extern std::uint16_t bit_buffer;
void bits_start();
void bits_skip(int n);           // 0 <= n <= 17
std::uint16_t bits_read(int n);  // 0 <= n <= 16
// Skips the entry's data bytes that the bit input left untaken, so that the
// next header is read where the header block says it begins.
void skip_untaken_data();
// Forgets an entry that a fatal ending left half read, its bits too.
void bits_release();

// --- limits of the format ---
inline constexpr int PRETREE_SYMBOLS = 19;
inline constexpr int LITERAL_SYMBOLS = 510;
inline constexpr int DISTANCE_SYMBOLS = 17;
inline constexpr int SMALL_TABLE_BITS = 8;
inline constexpr int LITERAL_TABLE_BITS = 12;
inline constexpr int MATCH_BIAS = 253;
inline constexpr int MAX_CODE_LENGTH = 16;
inline constexpr int LONGEST_MATCH = 256;
inline constexpr int NODE_SLOTS = 1019;

// --- the decoder's state (decoder_state.cpp) ---
// Everything the decoders keep from one block and one entry to the next: the
// tables and tree nodes of methods 1-3 with the hot loop's forms of them,
// and the symbols left in the current block. A new process starts with it all zero;
// the per-entry state (bit input, window) is set afresh by each decoder.
struct decoder_state {
  // Laid out so that a small archive's run faults in few pages: what every
  // block writes comes first, in one stretch, and the tree nodes, which only
  // codes longer than a table index use, come last.
  std::uint16_t block_left;
  // Whether literal_fused was built for the current block, and the symbols
  // of the blocks decoded without it so far, until it is first built (see
  // UNFUSED_SYMBOL_BUDGET); those are decoded from literal_lookup alone.
  bool block_fused;
  std::uint16_t unfused_symbols;
  std::uint8_t small_lengths[PRETREE_SYMBOLS];
  // The table of the small code being read or in use: the pre-tree's while
  // the literal/length lengths are read, then the block's distance code.
  std::uint16_t small_lookup[1 << SMALL_TABLE_BITS];
  std::uint8_t literal_lengths[LITERAL_SYMBOLS];
  std::uint16_t literal_lookup[1 << LITERAL_TABLE_BITS];
  // The hot loop's forms of the tables: the distance code's small_lookup
  // packed (see pack_lookup), and literal_lookup fused with it (see
  // fuse_matches).
  std::uint16_t distance_packed[1 << SMALL_TABLE_BITS];
  std::uint32_t literal_fused[1 << LITERAL_TABLE_BITS];
  std::uint16_t one_child[NODE_SLOTS];
  std::uint16_t zero_child[NODE_SLOTS];
  bool operator==(const decoder_state&) const = default;
};
extern decoder_state decoder;
// Back to a fresh process's state (the tests and fuzz targets start each
// case here), and a copy of it to go back to (to replay an entry).
void reset_decoder_state();
decoder_state save_decoder_state();
void restore_decoder_state(const decoder_state& saved);

// The names the decoders use for the parts of that state.
inline constexpr auto& one_child = decoder.one_child;
inline constexpr auto& zero_child = decoder.zero_child;
inline constexpr auto& small_lengths = decoder.small_lengths;
inline constexpr auto& small_lookup = decoder.small_lookup;
inline constexpr auto& literal_lengths = decoder.literal_lengths;
inline constexpr auto& literal_lookup = decoder.literal_lookup;
inline constexpr auto& distance_packed = decoder.distance_packed;
inline constexpr auto& literal_fused = decoder.literal_fused;
inline constexpr auto& block_left = decoder.block_left;
inline constexpr auto& block_fused = decoder.block_fused;
inline constexpr auto& unfused_symbols = decoder.unfused_symbols;

// --- prefix-code tables (huffman_table.cpp) ---
// Ends the run: a code set that no well-formed stream holds.
[[noreturn]] void bad_code();
// With `packed`, also fills the packed copy of the table (see below); with
// `fused`, the fused table of a literal/length set, its matches not yet
// fused (see fuse_matches).
void build_decode_table(int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table, int table_limit, std::uint16_t* packed = nullptr,
                        std::uint32_t* fused = nullptr);
// Follows the tree below a table value that is a node, reading the bits of
// `bits` below the table index; gives the symbol.
std::uint16_t walk_tree(std::uint16_t value, int symbol_count, int table_bits, std::uint16_t bits);
// The symbol of the code at the front of bit_buffer, through `table` and,
// for a longer code, its tree; the code's bits are dropped.
std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::uint8_t* lengths);
// The hot loop reads a packed copy of a lookup table, 16 bits an entry:
// the symbol above its code length, or a node number flagged PACKED_NODE.
// A literal's entry is thus below PACKED_FIRST_MATCH.
inline constexpr int PACKED_SYMBOL_SHIFT = 6;
inline constexpr std::uint16_t PACKED_LENGTH_MASK = 0x3F;
inline constexpr std::uint16_t PACKED_NODE = 0x8000;
inline constexpr std::uint16_t PACKED_FIRST_MATCH = 256 << PACKED_SYMBOL_SHIFT;
static_assert(MAX_CODE_LENGTH <= PACKED_LENGTH_MASK, "a code length fits below the symbol");
static_assert((LITERAL_SYMBOLS - 1) << PACKED_SYMBOL_SHIFT < PACKED_NODE,
              "a symbol's entry never looks like a node");
static_assert(NODE_SLOTS < PACKED_NODE, "a node number fits below its flag");
void pack_lookup(const std::uint16_t* table, int table_size, int symbol_count,
                 const std::uint8_t* lengths, std::uint16_t* packed);
// The hot loop of methods 1-3 reads literal_fused, 32 bits an entry, indexed
// like literal_lookup by the next LITERAL_TABLE_BITS bits of the stream:
// - a literal whose code fits the index: FUSED_LITERAL, the byte at
//   FUSED_BYTE_SHIFT, its code length at the bottom;
// - a match whose literal/length code and distance code together fit the
//   index: at the bottom the bits it takes (both codes and the distance's
//   extra bits, so that one shift drops them all), the count of extra bits
//   at FUSED_EXTRA_SHIFT, the distance symbol at FUSED_DISTANCE_SHIFT and
//   the length less FUSED_LENGTH_BIAS at FUSED_LENGTH_SHIFT;
// - anything else: FUSED_OTHER with the packed entry (see pack_lookup) of
//   literal_lookup below it, for the step-by-step path.
// So a literal's entry is negative as a 32-bit signed value, a fused
// match's is below FUSED_OTHER, and in both the bits taken sit below bit 5,
// where a 64-bit shift by the whole entry finds them.
inline constexpr std::uint32_t FUSED_LITERAL = 0x80000000u;
inline constexpr std::uint32_t FUSED_OTHER = 0x7FFF0000u;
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
// The most bits a literal or a fused match takes.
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
static_assert(FUSED_LENGTH_MASK << FUSED_LENGTH_SHIFT < FUSED_OTHER,
              "a fused match's entry is below FUSED_OTHER");
static_assert(PACKED_NODE <= 0xFFFF, "a packed entry fits below FUSED_OTHER's flag");
// The hot loop reads the length of a fused match with one shift, and its
// distance symbol through a 32-bit shift's count, which sees five bits; the
// entry has no bit set outside its fields.
static_assert(FUSED_OTHER >> FUSED_LENGTH_SHIFT <= FUSED_LENGTH_MASK,
              "the length is the top field of a fused match's entry");
static_assert(FUSED_DISTANCE_MASK < 1u << 4 && FUSED_DISTANCE_SHIFT + 5 <= FUSED_LENGTH_SHIFT,
              "five bits from the distance symbol's field up hold it alone");
// Where block_fused is set, literal_fused is filled with literal_lookup,
// each match taking the step-by-step path; once the block's distance code
// is read, fuse_matches fuses the matches whose codes fit (a short block,
// whose few matches would not pay for it, keeps them unfused). For a
// complete literal/length code it fills each match code's run of entries,
// for any other set entry by entry.
void fill_fused_single(std::uint16_t symbol);  // the single-symbol form
void fuse_matches();
// The same table, each entry worked out from the entry of literal_lookup
// alone: what the two steps above must give for every set.
void build_fused_table_per_entry(bool fuse_matches);

// --- methods 1-3 (huffman_lz.cpp) ---
void decode_huffman_lz();
void start_huffman_lz();
// The symbol count and the three code sets of a block; fills the hot
// loop's forms of the tables (distance_packed, and literal_fused where
// block_fused is set).
void read_block_header();
// With `packed`, also fills the packed copy of small_lookup.
void read_small_lengths(int symbol_count, int count_bits, int zero_run_index,
                        std::uint16_t* packed = nullptr);
// With `fused`, also fills literal_fused beside literal_lookup.
void read_literal_lengths(bool fused = false);

// --- method 4 (fast.cpp) ---
void decode_fast();

// --- output window and sink (output.cpp, stored.cpp) ---
inline constexpr int WINDOW_SIZE = 26624;
inline constexpr int STORED_CHUNK = 4096;
// The window is linear: WINDOW_SIZE bytes of history, then WINDOW_AREAS
// areas of WINDOW_SIZE bytes, then slack for a match that starts before the
// last area's end (window_copy.h). Two words for it, used throughout:
// - the area: the one of those WINDOW_SIZE-byte areas being filled, up to
//   window_area_end;
// - to hand on bytes: to pass them to the CRC and the output file
//   (put_output). The area is handed on each time it is full, after one
//   progress character, and what it holds when the entry ends. The stored
//   copy hands on its pieces too, without the window.
// Once the last area is handed on, the WINDOW_SIZE bytes before its end go
// to the front as the history, with what a match wrote past it: one move for
// every WINDOW_AREAS hand-ons. Three keep the whole window below the size
// from which malloc maps a block of its own, so that an entry takes it from
// the heap without a map and unmap; a fourth area measured no faster.
inline constexpr int WINDOW_AREAS = 3;
extern std::uint8_t* window;
// Where the next byte goes, from WINDOW_SIZE up; the bytes before it are the
// history matches copy from.
extern std::uint32_t window_pos;
// The end of the area: a multiple of WINDOW_SIZE, from 2 * WINDOW_SIZE up
// to (1 + WINDOW_AREAS) * WINDOW_SIZE, above window_pos between hand-ons.
extern std::uint32_t window_area_end;
void put_output(const std::uint8_t* buffer, std::size_t count);
// put_output less the CRC, for bytes whose CRC has been taken already.
void write_output(const std::uint8_t* buffer, std::size_t count);
void window_start();
// Whether a window has been taken in this process: its history's pages are
// then in memory, where zeroing them costs less than giving them back (the
// tests set it back to take the first window's way again).
extern bool window_taken_before;
// Hands the area on once it is full (one progress character); after the
// last area, moves its WINDOW_SIZE bytes and what a match wrote past it to
// the front.
void window_flush_if_full();
// Hands on what is left in the area and gives the window back.
void window_finish();
// Gives the window back, if it is taken.
void window_release();
void copy_stored();
// Gives back the window and the stored-copy buffer if a fatal ending left
// them taken (only the test and fuzz builds come back from fatal).
void release_decode_buffers();

}  // namespace zalx
