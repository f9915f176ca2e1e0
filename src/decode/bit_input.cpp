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
//
// A long entry's blocks are read from the archive's descriptor at their own
// offsets, each in one read into an aligned place; a short one through the
// stream, whose buffer often holds it already. The bytes are the same.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"

namespace zalx {

std::uint16_t bit_buffer = 0;
std::uint64_t bit_reservoir = 0;
int reservoir_bits = 0;
alignas(INPUT_ALIGNMENT) std::uint8_t input_block[INPUT_BLOCK];
// Before the first entry: a block of zeros.
const std::uint8_t* input_next = input_block;
const std::uint8_t* input_end = input_block + INPUT_BLOCK;

namespace {

// The entry's data bytes not yet taken, as an unsigned count: a size with
// the top bit set reads on to the end of the file instead of stopping.
std::uint32_t data_left() { return static_cast<std::uint32_t>(entry_header.compressed_size); }

// The file offset of the entry's next data byte while it is read directly;
// -1 while it is read through the stream.
std::int64_t direct_offset = -1;

// Reads up to `count` bytes at direct_offset; fewer only at the end of the
// file or on an error, as the stream would give.
std::size_t read_direct(std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(::fileno(archive_file), into + got, count - got,
                        static_cast<off_t>(direct_offset + static_cast<std::int64_t>(got)));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Back to the stream, moved to `offset`, where reading the data through it
// would have left it.
void end_direct_input(std::int64_t offset) {
  ::fseeko(archive_file, static_cast<off_t>(offset), SEEK_SET);
  direct_offset = -1;
}

}  // namespace

void refill_input_block() {
  auto kept = static_cast<std::size_t>(input_end - input_next);
  // New bytes go to an aligned place (a read into one is much faster), the
  // kept ones just before it.
  std::uint8_t* start = input_block;
  if (kept <= INPUT_ALIGNMENT) start += INPUT_ALIGNMENT - kept;
  std::memmove(start, input_next, kept);
  std::uint8_t* fresh = start + kept;
  std::size_t room = static_cast<std::size_t>(input_block + INPUT_BLOCK - fresh);
  std::size_t take = data_left() < room ? data_left() : room;
  std::size_t got = 0;
  if (take != 0 && direct_offset >= 0) {
    got = read_direct(fresh, take);
    direct_offset += static_cast<std::int64_t>(take);
    if (take == data_left()) end_direct_input(direct_offset);
  } else if (take != 0) {
    got = std::fread(fresh, 1, take, archive_file);
  }
  std::memset(fresh + got, 0xFF, take - got);
  entry_header.compressed_size = static_cast<std::int32_t>(data_left() - take);
  // After the entry's data the stream goes on with 0-bits for ever: a short
  // run of them behind the last data, a whole block once the data is used.
  std::size_t zeros = room - take;
  if (take != 0 && zeros > ZERO_TAIL) zeros = ZERO_TAIL;
  std::memset(fresh + take, 0, zeros);
  input_next = start;
  input_end = fresh + take + zeros;
}

void bits_start() {
  // A stream that cannot tell its position (-1) is read through the stream.
  direct_offset = data_left() >= DIRECT_INPUT_FROM ? ::ftello(archive_file) : -1;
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

void bits_release() {
  direct_offset = -1;
  bit_reservoir = 0;
  reservoir_bits = 0;
}

void skip_untaken_data() {
  // Read directly, the stream has not moved since the entry's data began.
  if (direct_offset >= 0) {
    end_direct_input(direct_offset + data_left());
  } else {
    skip_forward(data_left());
  }
  entry_header.compressed_size = 0;
}

}  // namespace zalx
