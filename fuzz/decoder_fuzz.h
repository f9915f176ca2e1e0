// The harness of the two decoder targets. The input is a run of entries,
// each 8 bytes of sizes (original_size, then compressed_size, little-endian,
// both signed 32-bit) followed by the bytes the stream holds from there on;
// up to four entries are decoded in a row over one stream, so that tables
// left by one entry meet the next, as they do inside one archive.
//
// Each entry is decoded twice, by the fast loop and by the reference
// decoder kept with the tests, from the same start state: both must end alike
// (same CRC of the output, same fatal ending or none, same tables) and
// neither may take more than compressed_size bytes of the stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "reference_decoders.h"

namespace fuzz {

// Larger sizes only make an iteration longer: the window hands on all its
// areas and moves its history to the front twice within this bound already.
inline constexpr std::int32_t ORIGINAL_SIZE_LIMIT = 1 << 18;
static_assert(ORIGINAL_SIZE_LIMIT > 2 * zalx::WINDOW_AREAS * zalx::WINDOW_SIZE,
              "the window's whole cycle, twice");
inline constexpr int ENTRIES_PER_INPUT = 4;
inline constexpr std::size_t SIZES_BYTES = 8;

struct decode_result {
  bool ended = false;  // through fatal
  std::uint32_t crc = 0;
  long position = 0;   // of the stream after the untaken data was skipped
};

template <class Decoder>
decode_result decode_one(Decoder decoder, std::FILE* stream, long data_start,
                         std::int32_t original_size, std::int32_t compressed_size) {
  std::fseek(stream, data_start, SEEK_SET);
  zalx::entry_header.original_size = original_size;
  zalx::entry_header.compressed_size = compressed_size;
  zalx::crc = 0xFFFFFFFFu;
  decode_result result;
  try {
    decoder();
  } catch (const zalx::process_ended& ending) {
    if (ending.status != 1) fail("fatal ending with a status other than 1");
    result.ended = true;
    zalx::release_decode_buffers();
  }
  if (zalx::window != nullptr) fail("the window was not given back");
  if (!result.ended) zalx::skip_untaken_data();
  result.crc = zalx::crc;
  result.position = std::ftell(stream);
  return result;
}

template <class Fast, class Simple>
int fuzz_decoder(const std::uint8_t* data, std::size_t size, Fast fast, Simple simple) {
  static const bool ready = [] {
    quiet_stdout();
    return true;
  }();
  (void)ready;
  if (size < SIZES_BYTES) return 0;
  fresh_decoder_state();
  zalx::reset_run_state();
  // The data is only read; the cast serves fmemopen's signature.
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (stream == nullptr) return 0;
  zalx::archive_file = stream;
  zalx::test_mode = true;
  zalx::entry_header.entry_type = zalx::TYPE_BINARY;
  zalx::entry_header.host_system = 0;

  std::size_t offset = 0;
  for (int entry = 0; entry < ENTRIES_PER_INPUT && offset + SIZES_BYTES <= size; ++entry) {
    auto original = static_cast<std::int32_t>(le32(data + offset));
    if (original > ORIGINAL_SIZE_LIMIT) original %= ORIGINAL_SIZE_LIMIT + 1;
    auto compressed = static_cast<std::int32_t>(le32(data + offset + 4));
    auto data_start = static_cast<long>(offset + SIZES_BYTES);

    const zalx::decoder_state before = zalx::save_decoder_state();
    decode_result by_fast = decode_one(fast, stream, data_start, original, compressed);
    const zalx::decoder_state after_fast = zalx::save_decoder_state();
    zalx::restore_decoder_state(before);
    decode_result by_simple = decode_one(simple, stream, data_start, original, compressed);

    if (by_fast.ended != by_simple.ended) fail("one decoder ended the run, the other did not");
    if (by_fast.crc != by_simple.crc) fail("the decoders produced different bytes");
    if (!(after_fast == zalx::decoder)) fail("the decoders left different tables");
    if (by_fast.ended) break;
    if (by_fast.position != by_simple.position) fail("the decoders took different data");
    // The entry's data ends compressed_size bytes on (an unsigned count);
    // the next entry starts exactly there.
    std::uint64_t end = static_cast<std::uint64_t>(data_start) +
                        static_cast<std::uint32_t>(compressed);
    if (end > size) break;
    if (static_cast<std::uint64_t>(by_fast.position) != end)
      fail("the stream does not stand at the end of the entry's data");
    offset = static_cast<std::size_t>(end);
  }
  std::fclose(stream);
  zalx::archive_file = nullptr;
  return 0;
}

}  // namespace fuzz
