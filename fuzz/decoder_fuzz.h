// The harness of the two decoder targets. The input is a run of entries,
// each 8 bytes of sizes (original_size, then compressed_size, little-endian,
// both signed 32-bit) followed by the bytes the stream holds from there on;
// up to four entries are decoded in a row over one stream, so that tables
// left by one entry meet the next, as they do inside one archive.
//
// Each entry is decoded three times from the same start state: by the
// product decoder with its portable loop forced, with its processor clone
// forced (the portable loop again where the processor lacks the clone's
// features), and by the reference decoder kept with the tests. All must end
// alike (same CRC of the output, same progress, same fatal ending or none,
// same tables, same stream position) and none may take more than
// compressed_size bytes of the stream.
//
// The stream is a file with a descriptor, as an archive is, so that an entry
// of DIRECT_INPUT_FROM bytes or more is read from the descriptor directly.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/cpu_features.h"
#include "fuzz_support.h"
#include "reference_decoders.h"

namespace fuzz {

// Larger sizes only make an iteration longer: the window hands on all its
// areas and moves its history to the front twice within this bound already,
// and entries from CLONE_WORTH_ASKING up take the clone unforced.
inline constexpr std::int32_t ORIGINAL_SIZE_LIMIT = 1 << 18;
static_assert(ORIGINAL_SIZE_LIMIT > 2 * zalx::WINDOW_AREAS * zalx::WINDOW_SIZE,
              "the window's whole cycle, twice");
static_assert(ORIGINAL_SIZE_LIMIT > zalx::CLONE_WORTH_ASKING, "entries that pick the clone");
inline constexpr int ENTRIES_PER_INPUT = 4;
inline constexpr std::size_t SIZES_BYTES = 8;

struct decode_result {
  bool ended = false;  // through fatal
  std::uint32_t crc = 0;
  std::uint16_t spinner = 0;  // where the progress indicator stands after
  long position = 0;          // of the stream after the untaken data was skipped
  zalx::decoder_state after;  // the tables left behind
};

// Decodes one entry from the tables in `before`, with the loop `loop`
// forced (by_size for the reference decoder, which has one loop).
template <class Decoder>
decode_result decode_one(Decoder decoder, zalx::loop_choice loop, const zalx::decoder_state& before,
                         std::FILE* stream, long data_start, std::int32_t original_size,
                         std::int32_t compressed_size) {
  zalx::restore_decoder_state(before);
  std::fseek(stream, data_start, SEEK_SET);
  zalx::entry_header.original_size = original_size;
  zalx::entry_header.compressed_size = compressed_size;
  zalx::spinner_index = 0;
  zalx::crc_start();
  zalx::decoder_loop_choice = loop;
  decode_result result;
  try {
    decoder();
  } catch (const zalx::process_ended& ending) {
    if (ending.status != 1) fail("fatal ending with a status other than 1");
    result.ended = true;
    zalx::release_decode_buffers();
  }
  zalx::decoder_loop_choice = zalx::loop_choice::by_size;
  if (zalx::window != nullptr) fail("the window was not given back");
  if (!result.ended) zalx::skip_untaken_data();
  result.crc = zalx::crc_value();
  result.spinner = zalx::spinner_index;
  result.position = std::ftell(stream);
  result.after = zalx::save_decoder_state();
  return result;
}

// The product's run against the reference's on one entry.
inline void check_alike(const decode_result& product, const decode_result& reference) {
  if (product.ended != reference.ended) fail("one decoder ended the run, the other did not");
  if (product.crc != reference.crc) fail("the decoders produced different bytes");
  if (product.spinner != reference.spinner) fail("the decoders showed different progress");
  if (!(product.after == reference.after)) fail("the decoders left different tables");
  if (!product.ended && product.position != reference.position)
    fail("the decoders took different data");
}

// The input's bytes as a stream over a memory file. One file serves the
// process; each input replaces its bytes, and the stream closes a
// duplicate of its descriptor.
inline std::FILE* input_stream(const std::uint8_t* data, std::size_t size) {
  static const int file = [] {
    int made = memfd_create("zalx-fuzz-input", MFD_CLOEXEC);
    if (made < 0) fail("cannot make the input's memory file");
    return made;
  }();
  if (ftruncate(file, 0) != 0) fail("cannot empty the input's memory file");
  for (std::size_t done = 0; done < size;) {
    ssize_t n = pwrite(file, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) fail("cannot write the input's memory file");
    done += static_cast<std::size_t>(n);
  }
  int copy = dup(file);
  std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
  if (stream == nullptr) fail("cannot open the input's memory file");
  return stream;
}

template <class Product, class Reference>
int fuzz_decoder(const std::uint8_t* data, std::size_t size, Product product, Reference reference) {
  static const bool ready = [] {
    quiet_stdout();
    return true;
  }();
  (void)ready;
  if (size < SIZES_BYTES) return 0;
  fresh_decoder_state();
  zalx::reset_run_state();
  std::FILE* stream = input_stream(data, size);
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
    const decode_result by_reference = decode_one(reference, zalx::loop_choice::by_size, before,
                                                  stream, data_start, original, compressed);
    for (zalx::loop_choice loop : {zalx::loop_choice::portable, zalx::loop_choice::processor})
      check_alike(decode_one(product, loop, before, stream, data_start, original, compressed),
                  by_reference);
    // The next entry meets the tables this one left.
    zalx::restore_decoder_state(by_reference.after);
    if (by_reference.ended) break;
    // The entry's data ends compressed_size bytes on (an unsigned count);
    // the next entry starts exactly there.
    std::uint64_t end =
        static_cast<std::uint64_t>(data_start) + static_cast<std::uint32_t>(compressed);
    if (end > size) break;
    if (static_cast<std::uint64_t>(by_reference.position) != end)
      fail("the stream does not stand at the end of the entry's data");
    offset = static_cast<std::size_t>(end);
  }
  std::fclose(stream);
  zalx::archive_file = nullptr;
  return 0;
}

}  // namespace fuzz
