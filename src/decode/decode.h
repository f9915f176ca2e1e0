// The decompressor: the bit input, the prefix-code tables, the decoder of
// methods 1-3, the decoder of method 4, the output window both decoders
// write into, the stored copy, and put_output, through which every decoded
// byte reaches the CRC and the output file. It stands on the archive reader
// (the entry's header, the CRC) and the base; the commands use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "base/base.h"

namespace zalx {

// --- bit input (bit_input.cpp; the reservoir behind it in bit_reservoir.h) ---
// The next 16 bits of the entry's data stream, the next bit in bit 15.
extern std::uint16_t bit_buffer;
void bits_start();
void bits_skip(int n);  // 0 <= n <= 17
std::uint16_t bits_read(int n);  // 0 <= n <= 16
// Skips the entry's data bytes that the bit input left untaken, so that the
// next header is read where the header block says it begins.
void skip_untaken_data();

// --- prefix-code tables (huffman_table.cpp) ---
// Ends the run: a code set that no well-formed stream holds.
[[noreturn]] void bad_code();
inline constexpr int NODE_SLOTS = 1019;
extern std::uint16_t one_child[NODE_SLOTS];
extern std::uint16_t zero_child[NODE_SLOTS];
// With `packed`, also fills the packed copy of the table (see below).
void build_decode_table(int symbol_count, const std::uint8_t* lengths,
                        int table_bits, std::uint16_t* table, int table_limit,
                        std::uint16_t* packed = nullptr);
// Follows the tree below a table value that is a node, reading the bits of
// `bits` below the table index; gives the symbol.
std::uint16_t walk_tree(std::uint16_t value, int symbol_count, int table_bits,
                        std::uint16_t bits);
// The hot loop reads a packed copy of a lookup table, 16 bits an entry:
// the symbol above its code length, or a node number flagged PACKED_NODE.
// A literal's entry is thus below PACKED_FIRST_MATCH.
inline constexpr int PACKED_SYMBOL_SHIFT = 6;
inline constexpr std::uint16_t PACKED_LENGTH_MASK = 0x3F;
inline constexpr std::uint16_t PACKED_NODE = 0x8000;
inline constexpr std::uint16_t PACKED_FIRST_MATCH = 256 << PACKED_SYMBOL_SHIFT;
void pack_lookup(const std::uint16_t* table, int table_size, int symbol_count,
                 const std::uint8_t* lengths, std::uint16_t* packed);

// --- methods 1-3 (huffman_lz.cpp) ---
inline constexpr int PRETREE_SYMBOLS = 19;
inline constexpr int LITERAL_SYMBOLS = 510;
inline constexpr int DISTANCE_SYMBOLS = 17;
inline constexpr int SMALL_TABLE_BITS = 8;
inline constexpr int LITERAL_TABLE_BITS = 12;
inline constexpr int MATCH_BIAS = 253;
inline constexpr int MATCH_FAST_LIMIT = 26367;
extern std::uint16_t block_left;
extern std::uint8_t small_lengths[PRETREE_SYMBOLS];
extern std::uint16_t small_lookup[1 << SMALL_TABLE_BITS];
extern std::uint8_t literal_lengths[LITERAL_SYMBOLS];
extern std::uint16_t literal_lookup[1 << LITERAL_TABLE_BITS];
void decode_huffman_lz();
// The same decoder built from the one-symbol-at-a-time operations below; the
// tests hold the fast loop of decode_huffman_lz to it.
void decode_huffman_lz_simple();
void start_huffman_lz();
std::uint16_t decode_literal_length();
std::uint16_t decode_distance();
// With `packed`, also fills the packed copy of small_lookup.
void read_small_lengths(int symbol_count, int count_bits, int zero_run_index,
                        std::uint16_t* packed = nullptr);
void read_literal_lengths();

// --- method 4 (fast.cpp) ---
extern std::uint16_t fast_bits;
extern std::int16_t fast_bit_count;
void decode_fast();
// The same decoder through the private register, one code at a time.
void decode_fast_simple();
void fast_fill(int n);
std::uint16_t fast_read(int n);
std::uint16_t read_length_code();
std::uint16_t read_position_code();

// --- output window and sink (output.cpp, stored.cpp) ---
inline constexpr int WINDOW_SIZE = 26624;
inline constexpr int STORED_CHUNK = 4096;
extern std::uint8_t* window;
extern std::uint16_t window_pos;
void put_output(const std::uint8_t* buffer, std::size_t count);
void window_start();
void window_put(std::uint8_t byte);
void window_copy(std::uint32_t distance_code, int length);
void window_finish();
void copy_stored();
// Gives back the window and the stored-copy buffer if a fatal ending left
// them taken (only the test and fuzz builds come back from fatal).
void release_decode_buffers();

}  // namespace zalx
