// The decompressor: the bit input, the prefix-code tables, the decoder of
// methods 1-3, the decoder of method 4, the output window both decoders
// write into, the stored copy, and put_output, through which every decoded
// byte reaches the CRC and the output file.
//
// May use: the archive reader (the entry's header, the CRC) and the base.
// Used by: the commands. The decoders' hot-loop helpers live beside this in
// bit_reservoir.h, window_copy.h and fused_table.h (the fused table's
// format, builders and budget), for this folder's sources only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "base/base.h"

namespace zalx {

// --- the choice of decoder and of its loop (dispatch.cpp) ---
// Decodes the current entry's data with the decoder its method calls for
// (methods 1-3 are one decoder; check_supported has passed the entry), and
// leaves the stream where the next header block begins.
void decode_entry();
// Each decoder's loop is built twice: portable, and a clone compiled for
// processor features. Entries this large take the clone where the
// processor has them; asking costs more than a small entry's decoding.
inline constexpr std::int32_t CLONE_WORTH_ASKING = 1 << 16;
enum class loop_choice {
  by_size,    // the product's rule above
  portable,   // tests: the portable loop whatever the entry
  processor,  // tests: the clone wherever the processor has its features
};
extern loop_choice decoder_loop_choice;
// Whether an entry of `entry_size` bytes takes the clone built for
// `features` (cpu_features.h), by the rule above or as a test forces it.
bool use_processor_clone(std::int32_t entry_size, unsigned features);
// Methods 1-3 decode a block in the fused loop, through the fused table, or
// in the lookup loop, without it (fused_table.h has the words and the
// budget by which the product chooses).
enum class fused_choice {
  by_budget,  // the product's rule
  never,      // tests: every block in the lookup loop
  always,     // tests: every block in the fused loop
};
extern fused_choice fused_loop_choice;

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
  // of the blocks decoded in the lookup loop so far, until it is first built
  // (see LOOKUP_LOOP_BUDGET).
  bool block_fused;
  std::uint16_t lookup_loop_symbols;
  std::uint8_t small_lengths[PRETREE_SYMBOLS];
  // The table of the small code being read or in use: the pre-tree's while
  // the literal/length lengths are read, then the block's distance code.
  std::uint16_t small_lookup[1 << SMALL_TABLE_BITS];
  std::uint8_t literal_lengths[LITERAL_SYMBOLS];
  std::uint16_t literal_lookup[1 << LITERAL_TABLE_BITS];
  // The hot loop's forms of the tables (fused_table.h): the distance code's
  // small_lookup packed, and literal_lookup fused with it.
  std::uint16_t distance_packed[1 << SMALL_TABLE_BITS];
  std::uint32_t literal_fused[1 << LITERAL_TABLE_BITS];
  std::uint16_t one_child[NODE_SLOTS];
  std::uint16_t zero_child[NODE_SLOTS];
  bool operator==(const decoder_state&) const = default;
};
extern decoder_state decoder;
// Back to a fresh process's state (the tests and fuzz targets start each
// case here).
void reset_decoder_state();
// Gives back the window and the stored copy's buffer if a fatal ending left
// them taken, and forgets the bit input's entry (only the test and fuzz
// builds come back from fatal; a run starts here too).
void release_decode_buffers();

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
inline constexpr auto& lookup_loop_symbols = decoder.lookup_loop_symbols;

// --- prefix-code tables (huffman_table.cpp) ---
// Ends the run: a code set that no well-formed stream holds.
[[noreturn]] void bad_code();
// With `packed`, also fills the packed copy of the table; with `fused`,
// the fused table of a literal/length set, its matches slow entries, or,
// with `fuse_with`, fused with that distance code (both forms and the
// parts in fused_table.h).
struct distance_parts;
void build_decode_table(int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table, int table_limit, std::uint16_t* packed = nullptr,
                        std::uint32_t* fused = nullptr,
                        const distance_parts* fuse_with = nullptr);
// Follows the tree below a table value that is a node, reading the bits of
// `bits` below the table index; gives the symbol.
std::uint16_t walk_tree(std::uint16_t value, int symbol_count, int table_bits, std::uint16_t bits);
// The symbol of the code at the front of bit_buffer, through `table` and,
// for a longer code, its tree; the code's bits are dropped.
std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::uint8_t* lengths);
// --- methods 1-3 (huffman_lz.cpp) ---
void decode_huffman_lz();
void start_huffman_lz();
// The symbol count and the three code sets of a block; fills the hot
// loop's forms of the tables (distance_packed, and literal_fused where the
// block takes the fused loop: block_fused).
void read_block_header();
// With `packed`, also fills the packed copy of small_lookup.
void read_small_lengths(int symbol_count, int count_bits, int zero_run_index,
                        std::uint16_t* packed = nullptr);
// With `fused`, also fills literal_fused beside literal_lookup.
void read_literal_lengths(bool fused = false);
// The list alone: false for the single-symbol form, whose tables (and
// literal_fused where `fused`) it has filled; else the tables are still to
// be built from literal_lengths.
bool read_literal_list(bool fused);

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
// from which malloc maps a block of its own (window_copy.h holds it), so
// that an entry takes it from the heap without a map and unmap; a fourth
// would pass it. To time another count, build with it and compare with the
// build before: `bench/run.sh --baseline PATH`.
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
// Gives back the stored copy's buffer, if it is taken.
void release_stored_buffer();

}  // namespace zalx
