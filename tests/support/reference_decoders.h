// The reference decoders: methods 1-3 and method 4 in their plain, readable
// form, one code at a time through bit_buffer, into a circular window of
// WINDOW_SIZE bytes that is handed to put_output each time it is full. They
// use the product's bit input, block-header reader, tables and put_output,
// and nothing of its hot loops or its linear window, so the agreement tests
// and the decoder fuzz targets can hold the product's loops to them: same bytes,
// same progress characters, same endings, same stream position.
#pragma once

#include <cstdint>

#include "decode/decode.h"

namespace ref {

// --- the output window, as plainly as it can be written ---
extern std::uint8_t window[zalx::WINDOW_SIZE];
extern std::uint16_t window_pos;
void window_start();
void window_put(std::uint8_t byte);
void window_copy(std::uint32_t distance_code, int length);
void window_finish();

// --- methods 1-3 ---
void decode_huffman_lz_simple();
std::uint16_t decode_literal_length();
std::uint16_t decode_distance();

// --- method 4, through a private 16-bit register ---
extern std::uint16_t fast_bits;
extern std::int16_t fast_bit_count;
void decode_fast_simple();
void fast_fill(int n);
std::uint16_t fast_read(int n);
std::uint16_t read_length_code();
std::uint16_t read_position_code();

}  // namespace ref

namespace zalx {
// A copy of the decoders' state and the way back to it: the agreement tests
// and the decoder fuzz targets start the product and the reference from
// one state, and replay an entry from the state the one before it left.
inline decoder_state save_decoder_state() { return decoder; }
inline void restore_decoder_state(const decoder_state& saved) { decoder = saved; }
}  // namespace zalx
