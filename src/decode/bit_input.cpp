// The bit input of methods 1-4: the entry's data bytes, most significant bit
// first. The bits wait in a 64-bit reservoir, refilled eight bytes at a time
// from a block of the entry's data; bit_buffer is always its top 16 bits,
// the window through which the table lookups see the stream.
//
// The input never takes more than compressed_size bytes: it counts that
// field down for every byte it reads, supplies zero bytes after the last one,
// and enters 0xFF for a byte missing at the end of the file. Reading ahead
// is harmless because after each entry the untaken bytes are skipped, so the
// next header is read exactly where the entry's data ends.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"

namespace zalx {

std::uint16_t bit_buffer = 0;
std::uint64_t bit_reservoir = 0;
int reservoir_bits = 0;
std::uint8_t input_block[INPUT_BLOCK];
// Before the first entry: a block of zeros.
const std::uint8_t* input_next = input_block;
const std::uint8_t* input_end = input_block + INPUT_BLOCK;

namespace {

// The entry's data bytes not yet taken, as an unsigned count: a size with
// the top bit set reads on to the end of the file instead of stopping.
std::uint32_t data_left() { return static_cast<std::uint32_t>(entry_header.compressed_size); }

}  // namespace

void refill_input_block() {
  auto kept = static_cast<std::size_t>(input_end - input_next);
  std::memmove(input_block, input_next, kept);
  std::size_t room = INPUT_BLOCK - kept;
  std::size_t take = data_left() < room ? data_left() : room;
  std::size_t got = take == 0 ? 0 : std::fread(input_block + kept, 1, take, archive_file);
  std::memset(input_block + kept + got, 0xFF, take - got);
  entry_header.compressed_size = static_cast<std::int32_t>(data_left() - take);
  // After the entry's data the stream goes on with 0-bits for ever: a short
  // run of them behind the last data, a whole block once the data is used.
  std::size_t zeros = room - take;
  if (take != 0 && zeros > ZERO_TAIL) zeros = ZERO_TAIL;
  std::memset(input_block + kept + take, 0, zeros);
  input_next = input_block;
  input_end = input_block + kept + take + zeros;
}

void bits_start() {
  bit_reservoir = 0;
  reservoir_bits = 0;
  input_next = input_block;
  input_end = input_block;
  refill_input_block();
  leave_bits(enter_bits<RESERVOIR_LOW_WATER>());
}

void bits_skip(int n) {
  bit_cursor in = enter_bits<0>();
  drop_bits(in, n);
  refill_to(in, RESERVOIR_LOW_WATER);
  leave_bits(in);
}

std::uint16_t bits_read(int n) {
  auto value = static_cast<std::uint16_t>(n == 0 ? 0 : bit_buffer >> (16 - n));
  bits_skip(n);
  return value;
}

void skip_untaken_data() {
  skip_forward(data_left());
  entry_header.compressed_size = 0;
}

}  // namespace zalx
