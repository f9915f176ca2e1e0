// Shared by the decompressor's unit tests: a bit-string assembler for
// hand-made fixtures ("0110 1" -> bytes, first bit in bit 7), and a harness
// that puts an entry's data in an unnamed file as archive_file, sets the
// header fields the decoders read, runs one decoder with standard output
// captured and collects what it wrote, its CRC and any fatal ending.
//
// Fixtures are written as bit strings on purpose: they are assembled from
// the format's description by hand, never by our encoder, so that encoder
// and decoder cannot agree on a shared mistake.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

#include "archive/archive.h"
#include "decode/decode.h"
#include "decode/window_copy.h"
#include "driver/driver.h"
#include "support/noise.h"
#include "support/printable.h"
#include "support/progress_text.h"
#include "support/reference_decoders.h"
#include "support/zal_writer.h"

namespace dtest {

using zalw::bytes;

// Packs '0' and '1' characters, most significant bit first; any other
// character only separates fields. The last byte is filled with 0-bits.
inline bytes pack_bits(std::string_view pattern) {
  bytes out;
  int used = 8;
  for (char c : pattern) {
    if (c != '0' && c != '1') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> used));
    ++used;
  }
  return out;
}

// `value` as `width` binary digits, most significant first.
inline std::string bin(unsigned value, int width) {
  std::string digits;
  for (int bit = width - 1; bit >= 0; --bit) digits += ((value >> bit) & 1u) != 0 ? '1' : '0';
  return digits;
}

// A pattern's first 16 bits, left-aligned the way bit_buffer holds them.
inline std::uint16_t left_aligned(std::string_view pattern) {
  bytes packed = pack_bits(pattern);
  packed.resize(2, 0);
  return static_cast<std::uint16_t>(packed[0] << 8 | packed[1]);
}

inline bytes text_bytes(std::string_view text) { return bytes(text.begin(), text.end()); }

inline bytes repeat(std::string_view text, int times) {
  bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), text.begin(), text.end());
  return out;
}

inline bytes concat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Forces the decoders' loops for one scope: the processor clone or not,
// and for methods 1-3 the fused loop or the lookup loop. The product's
// rules are back when the scope ends, however the test ended.
class forced_loop {
 public:
  explicit forced_loop(zalx::loop_choice choice,
                       zalx::fused_choice fused = zalx::fused_choice::by_budget) {
    zalx::decoder_loop_choice = choice;
    zalx::fused_loop_choice = fused;
  }
  ~forced_loop() {
    zalx::decoder_loop_choice = zalx::loop_choice::by_size;
    zalx::fused_loop_choice = zalx::fused_choice::by_budget;
  }
  forced_loop(const forced_loop&) = delete;
  forced_loop& operator=(const forced_loop&) = delete;
};

// The two loops a test runs each product decoder through. On a processor
// without the clone's features both run the portable loop.
inline constexpr zalx::loop_choice FORCED_LOOPS[] = {zalx::loop_choice::portable,
                                                     zalx::loop_choice::processor};

inline std::string loop_name(zalx::loop_choice choice) {
  return choice == zalx::loop_choice::portable ? "portable_loop" : "processor_loop";
}

}  // namespace dtest

namespace zalx {
// Found by GoogleTest beside the type, for a case's parameter.
inline void PrintTo(loop_choice choice, std::ostream* os) { *os << dtest::loop_name(choice); }
}  // namespace zalx

namespace dtest {

inline const std::string BAD_CODE = "\nBad Huffman code\n";

// The product's window driven one byte or one match at a time, between
// window_start and window_finish, the way its hot loops drive it.
inline void window_put(std::uint8_t byte) {
  std::uint8_t* next = zalx::window + zalx::window_pos;
  zalx::put_literal(next, byte);
  zalx::window_pos = static_cast<std::uint32_t>(next - zalx::window);
  zalx::window_flush_if_full();
}
inline void window_copy(std::uint32_t distance_code, int length) {
  std::uint8_t* next = zalx::window + zalx::window_pos;
  zalx::put_match(next, distance_code, length);
  zalx::window_pos = static_cast<std::uint32_t>(next - zalx::window);
  zalx::window_flush_if_full();
}

// One entry's data as the decoders find it.
struct entry_input {
  bytes data;  // the entry's data bytes
  std::int32_t original_size = 0;
  // Defaults to data.size(); set it to let the file end early or to leave
  // trailing bytes untaken.
  std::int32_t compressed_size = -1;
  bytes before;  // file bytes ahead of the data (its offset)
  bytes after;   // file bytes after the data (the next header)
  std::int16_t entry_type = zalx::TYPE_BINARY;
  std::uint8_t host_system = 0;
  bool test_mode = false;
};

// Owns the run state that one entry needs: the archive stream standing at
// the data's first byte and an unnamed output file. Gives back whatever a
// fatal ending left taken.
class entry_stream {
 public:
  explicit entry_stream(const entry_input& input) {
    // Not reset_run_state: a stream another test left behind is not ours
    // to close.
    zalx::release_decode_buffers();
    zalx::error_count = 0;
    archive_ = std::tmpfile();
    output_ = std::tmpfile();
    write(input.before);
    write(input.data);
    write(input.after);
    std::fseek(archive_, static_cast<long>(input.before.size()), SEEK_SET);
    data_end_ = static_cast<long>(input.before.size() + input.data.size());
    zalx::archive_file = archive_;
    zalx::output_file = output_;
    zalx::test_mode = input.test_mode;
    zalx::entry_header.entry_type = input.entry_type;
    zalx::entry_header.host_system = input.host_system;
    zalx::entry_header.compressed_size = input.compressed_size >= 0
                                             ? input.compressed_size
                                             : static_cast<std::int32_t>(input.data.size());
    zalx::entry_header.original_size = input.original_size;
    zalx::spinner_index = 0;
    zalx::crc_start();
  }
  ~entry_stream() {
    zalx::release_decode_buffers();
    zalx::archive_file = nullptr;
    zalx::output_file = nullptr;
    std::fclose(archive_);
    std::fclose(output_);
  }
  entry_stream(const entry_stream&) = delete;
  entry_stream& operator=(const entry_stream&) = delete;

  long position() const { return std::ftell(archive_); }
  long data_end() const { return data_end_; }

  // Everything written to the output file so far.
  bytes written() const {
    std::fflush(output_);
    long end = std::ftell(output_);
    bytes out(static_cast<std::size_t>(end));
    std::rewind(output_);
    if (end > 0) {
      EXPECT_EQ(std::fread(out.data(), 1, out.size(), output_), out.size());
    }
    std::fseek(output_, 0, SEEK_END);
    return out;
  }

 private:
  void write(const bytes& b) {
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), archive_);
  }
  std::FILE* archive_;
  std::FILE* output_;
  long data_end_;
};

struct decode_outcome {
  std::string console;
  bytes output;           // the bytes in the output file
  std::uint32_t crc = 0;  // the finished CRC-32 (crc_value)
  bool ended = false;     // a fatal ending
  int status = 0;
  std::int32_t size_left = 0;  // compressed_size when the decoder returned
  long position = 0;           // archive position after skip_untaken_data
  long data_end = 0;           // offset of the first byte after the data
  std::uint16_t block_left = 0;
};

// Runs `decoder` on one entry, then skips the untaken data as the commands
// do, and reports everything a test may look at.
inline decode_outcome run_decoder(void (*decoder)(), const entry_input& input) {
  entry_stream stream(input);
  decode_outcome result;
  testing::internal::CaptureStdout();
  try {
    decoder();
    result.size_left = zalx::entry_header.compressed_size;
    zalx::skip_untaken_data();
  } catch (const zalx::process_ended& ending) {
    result.ended = true;
    result.status = ending.status;
  }
  result.console = testing::internal::GetCapturedStdout();
  result.output = stream.written();
  result.crc = zalx::crc_value();
  result.position = stream.position();
  result.data_end = stream.data_end();
  result.block_left = zalx::block_left;
  return result;
}

// A product decoder with its loops forced, as a decoder to run.
template <void (*decoder)(), zalx::loop_choice loop, zalx::fused_choice fused>
void with_loop() {
  forced_loop forced(loop, fused);
  decoder();
}

// The decoders a case runs through: the product's, with each clone forced,
// and the reference decoders they are held to. Methods 1-3 take the fused
// loop here for every block, whatever the process decoded before.
struct named_decoder {
  const char* name;
  void (*huffman_lz)();  // methods 1-3
  void (*fast)();        // method 4
};

inline constexpr named_decoder DECODERS[] = {
    {"product portable loop",
     with_loop<zalx::decode_huffman_lz, zalx::loop_choice::portable, zalx::fused_choice::always>,
     with_loop<zalx::decode_fast, zalx::loop_choice::portable, zalx::fused_choice::by_budget>},
    {"product processor loop",
     with_loop<zalx::decode_huffman_lz, zalx::loop_choice::processor, zalx::fused_choice::always>,
     with_loop<zalx::decode_fast, zalx::loop_choice::processor, zalx::fused_choice::by_budget>},
    {"reference", ref::decode_huffman_lz_simple, ref::decode_fast_simple},
};

// The same for the hand-worked cases of methods 1-3: each clone with the
// fused loop and with the lookup loop forced for every block.
inline constexpr named_decoder HUFFMAN_LZ_DECODERS[] = {
    {"product portable fused loop",
     with_loop<zalx::decode_huffman_lz, zalx::loop_choice::portable, zalx::fused_choice::always>,
     nullptr},
    {"product portable lookup loop",
     with_loop<zalx::decode_huffman_lz, zalx::loop_choice::portable, zalx::fused_choice::never>,
     nullptr},
    {"product processor fused loop",
     with_loop<zalx::decode_huffman_lz, zalx::loop_choice::processor, zalx::fused_choice::always>,
     nullptr},
    {"product processor lookup loop",
     with_loop<zalx::decode_huffman_lz, zalx::loop_choice::processor, zalx::fused_choice::never>,
     nullptr},
    {"reference", ref::decode_huffman_lz_simple, nullptr},
};

inline void PrintTo(const named_decoder& d, std::ostream* os) { *os << d.name; }

// A case's description as a test name: letters and digits, '_' between.
inline std::string test_name(const char* description) {
  std::string name;
  for (const char* c = description; *c != '\0'; ++c) {
    bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (keep) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// For INSTANTIATE_TEST_SUITE_P over a table whose rows have a `name`.
struct by_name {
  template <class Info>
  std::string operator()(const Info& info) const {
    return test_name(info.param.name);
  }
};

// A table's row with one of the DECODERS, as one test case.
template <class Row>
using through = std::tuple<Row, named_decoder>;

// The rows of `table`, each through every one of the DECODERS.
template <class Table>
auto each_through_every_decoder(const Table& table) {
  return testing::Combine(testing::ValuesIn(table), testing::ValuesIn(DECODERS));
}

// The rows of `table`, each through every one of the HUFFMAN_LZ_DECODERS.
template <class Table>
auto each_through_every_huffman_lz_decoder(const Table& table) {
  return testing::Combine(testing::ValuesIn(table), testing::ValuesIn(HUFFMAN_LZ_DECODERS));
}

// For INSTANTIATE_TEST_SUITE_P over each_through_every_decoder: the row's
// name, then the decoder's.
struct by_name_and_decoder {
  template <class Info>
  std::string operator()(const Info& info) const {
    return test_name(std::get<0>(info.param).name) + "_" + test_name(std::get<1>(info.param).name);
  }
};

}  // namespace dtest
