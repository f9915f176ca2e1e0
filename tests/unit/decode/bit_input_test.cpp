// The bit input: bit_buffer always shows the next 16 bits of the entry's
// data, most significant bit first; it never takes more than
// compressed_size bytes, supplies 0-bits after them and 0xFF for bytes the
// file lacks. The scripts below are worked by hand from byte values; the
// width sweep holds bit_buffer to the bit string after every step; the last
// table checks that an entry's decoding leaves the archive at its end. The
// cursor tests hold the hot loops' own reads of the reservoir to the bit
// string, across a refill of the input block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decode/bit_reservoir.h"
#include "decode_support.h"

namespace {

using dtest::bytes;

constexpr int START = -1;  // step: bits_start
constexpr int SKIP = -1;   // value: the step is bits_skip, not bits_read

struct step {
  int n;                 // bits to read or skip, or START
  int value;             // what bits_read returns, or SKIP
  std::uint16_t buffer;  // bit_buffer afterwards
};

struct script_case {
  const char* name;
  bytes file;  // the archive from the entry's first data byte on
  std::int32_t compressed_size;
  std::vector<step> steps;
  long position;  // archive position after the last step
};

const script_case script_cases[] = {
    {"worked example A5 3C F0",
     {0xA5, 0x3C, 0xF0, 0x0F, 0x96},
     5,
     {{START, SKIP, 0xA53C},
      {4, 0xA, 0x53CF},
      {0, 0, 0x53CF},
      {0, SKIP, 0x53CF},
      {16, 0x53CF, 0x00F9},
      {16, 0x00F9, 0x6000}},
     5},
    {"compressed_size 1 takes one byte, then zeros",
     {0x81, 0x77, 0x66},
     1,
     {{START, SKIP, 0x8100}, {16, 0x8100, 0x0000}, {16, 0, 0}},
     1},
    {"compressed_size 0 reads nothing",
     {0xFF, 0xFF},
     0,
     {{START, SKIP, 0x0000}, {16, 0, 0}, {7, 0, 0}},
     0},
    {"bytes missing at the end of the file enter as 0xFF, then zeros",
     {0x12},
     4,
     {{START, SKIP, 0x12FF}, {16, 0x12FF, 0xFFFF}, {16, 0xFFFF, 0x0000}},
     1},
    {"a skip of 17 bits",
     {0xFF, 0x00, 0x80, 0x12, 0x34},
     5,
     {{START, SKIP, 0xFF00}, {17, SKIP, 0x0024}, {3, 0, 0x0123}},
     5},
};

void PrintTo(const script_case& c, std::ostream* os) { *os << c.name; }

class BitInputScript : public testing::TestWithParam<script_case> {};

TEST_P(BitInputScript, BufferFollowsTheStream) {
  const script_case& c = GetParam();
  dtest::entry_input input;
  input.data = c.file;
  input.compressed_size = c.compressed_size;
  dtest::entry_stream stream(input);
  // Each step reads on from the one before: the script is one case.
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (s.n == START) {
      zalx::bits_start();
    } else if (s.value == SKIP) {
      zalx::bits_skip(s.n);
    } else {
      EXPECT_EQ(zalx::bits_read(s.n), s.value);
    }
    EXPECT_EQ(zalx::bit_buffer, s.buffer);
  }
  EXPECT_EQ(zalx::entry_header.compressed_size, 0);
  EXPECT_EQ(stream.position(), c.position);
}

INSTANTIATE_TEST_SUITE_P(Scripts, BitInputScript, testing::ValuesIn(script_cases),
                         dtest::by_name());

// Reads of every width from 0 to 16 at every alignment: after each one the
// buffer must be the stream's next 16 bits, zeros past the data's end.
TEST(BitInput, EveryWidthAtEveryAlignment) {
  std::string stream;
  // A bit string without long runs, so that a bit out of place shows.
  for (int i = 0; i < 40; ++i) stream += dtest::bin(static_cast<unsigned>(i * 37 + 11) & 0xFF, 8);
  dtest::entry_input input;
  input.data = dtest::pack_bits(stream);
  input.after = {0xEE, 0xEE, 0xEE};  // beyond compressed_size: never read
  dtest::entry_stream entry(input);
  auto next16 = [&](std::size_t at) {
    std::string bits = at < stream.size() ? stream.substr(at, 16) : "";
    bits.resize(16, '0');
    return dtest::left_aligned(bits);
  };
  zalx::bits_start();
  std::size_t at = 0;
  ASSERT_EQ(zalx::bit_buffer, next16(0));
  // One stream read in a sweep of widths: no read is a case of its own.
  for (int round = 0; at < stream.size() + 40; ++round) {
    int n = round % 17;
    SCOPED_TRACE("read of " + std::to_string(n) + " at bit " + std::to_string(at));
    std::string expected = at < stream.size() ? stream.substr(at, static_cast<std::size_t>(n)) : "";
    expected.resize(static_cast<std::size_t>(n), '0');
    std::uint16_t value = zalx::bits_read(n);
    EXPECT_EQ(value, n == 0 ? 0 : dtest::left_aligned(expected) >> (16 - n));
    at += static_cast<std::size_t>(n);
    ASSERT_EQ(zalx::bit_buffer, next16(at));
  }
  EXPECT_EQ(entry.position(), entry.data_end());
}

// The two ways the hot loops top the cursor up: unconditionally after each
// item, or when fewer bits wait than the next read takes.
struct refill_case {
  const char* name;
  void (*before_read)(zalx::bit_cursor&, int width);
  void (*after_read)(zalx::bit_cursor&);
};

const refill_case refill_cases[] = {
    {"always after a read", [](zalx::bit_cursor&, int) {}, zalx::refill_always},
    {"to the width before a read",
     [](zalx::bit_cursor& in, int width) { zalx::refill_to(in, width); }, [](zalx::bit_cursor&) {}},
};

void PrintTo(const refill_case& c, std::ostream* os) { *os << c.name; }

class BitCursor : public testing::TestWithParam<refill_case> {};

// Reads of every width from 0 to 32 at every alignment, through more data
// than the input block holds, then past the data's end (zeros); leaving the
// cursor shows the next 16 bits in bit_buffer.
TEST_P(BitCursor, ReadsOfEveryWidthFollowTheStream) {
  const refill_case& c = GetParam();
  const bytes data = zalw::noise(zalx::INPUT_BLOCK + 5000, 12345);
  std::string stream;
  for (std::uint8_t b : data) stream += dtest::bin(b, 8);
  dtest::entry_input input;
  input.data = data;
  input.after = {0xEE, 0xEE, 0xEE};  // beyond compressed_size: never read
  dtest::entry_stream entry(input);
  auto bits_at = [&](std::size_t at, int n) {
    std::string bits = at < stream.size() ? stream.substr(at, static_cast<std::size_t>(n)) : "";
    bits.resize(static_cast<std::size_t>(n), '0');
    return bits;
  };
  zalx::bits_start();
  zalx::bit_cursor in = zalx::enter_bits<zalx::REFILL_GUARANTEE>();
  std::size_t at = 0;
  // As above, one stream in a sweep of widths.
  for (int round = 0; at < stream.size() + 100; ++round) {
    const int n = round * 7 % 33;
    c.before_read(in, n);
    ASSERT_GE(in.count, n) << "read of " << n << " at bit " << at;
    const std::uint32_t expected =
        n == 0 ? 0 : static_cast<std::uint32_t>(std::stoull(bits_at(at, n), nullptr, 2));
    ASSERT_EQ(zalx::take_bits(in, n), expected) << "read of " << n << " at bit " << at;
    at += static_cast<std::size_t>(n);
    c.after_read(in);
  }
  zalx::refill_to(in, 16);
  zalx::leave_bits(in);
  EXPECT_EQ(zalx::bit_buffer, dtest::left_aligned(bits_at(at, 16)));
  EXPECT_EQ(entry.position(), entry.data_end());
}

INSTANTIATE_TEST_SUITE_P(Refills, BitCursor, testing::ValuesIn(refill_cases), dtest::by_name());

// After an entry is decoded and its untaken bytes skipped, the archive
// stands at the first byte after the entry's data, whatever the decoder
// read ahead.
struct end_case {
  const char* name;
  void (*decoder)();
  std::string bits;  // the entry's stream
  int junk;          // further data bytes that no symbol needs
  std::int32_t original_size;
};

// Method 1-3: one block of one symbol, all three lists in their
// single-symbol forms, the literal 'A'.
const std::string ONE_A_BLOCK = "0000000000000001 00000 00000 000000000 001000001 00000 00000";
// Method 4: a literal 'A'.
const std::string FAST_A = "0 01000001";

const end_case end_cases[] = {
    {"methods 1-3, data used to the end", zalx::decode_huffman_lz, ONE_A_BLOCK, 0, 1},
    {"methods 1-3 reference, data used to the end", ref::decode_huffman_lz_simple, ONE_A_BLOCK, 0,
     1},
    {"methods 1-3, untaken bytes", zalx::decode_huffman_lz, ONE_A_BLOCK, 5000, 1},
    {"methods 1-3 reference, untaken bytes", ref::decode_huffman_lz_simple, ONE_A_BLOCK, 20000, 1},
    {"method 4, data used to the end", zalx::decode_fast, FAST_A, 0, 1},
    {"method 4 reference, data used to the end", ref::decode_fast_simple, FAST_A, 0, 1},
    {"method 4, untaken bytes", zalx::decode_fast, FAST_A, 20000, 1},
    {"method 4 reference, untaken bytes", ref::decode_fast_simple, FAST_A, 3, 1},
    {"method 4, nothing to produce", zalx::decode_fast, FAST_A, 3, 0},
    {"methods 1-3, untaken bytes read from the descriptor", zalx::decode_huffman_lz, ONE_A_BLOCK,
     static_cast<int>(zalx::DIRECT_INPUT_FROM) + 9000, 1},
    {"method 4, untaken bytes read from the descriptor", zalx::decode_fast, FAST_A,
     static_cast<int>(zalx::DIRECT_INPUT_FROM), 1},
};

void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

class EntryEnd : public testing::TestWithParam<end_case> {};

TEST_P(EntryEnd, ArchiveStandsAtTheNextHeader) {
  const end_case& c = GetParam();
  dtest::entry_input input;
  input.data = dtest::pack_bits(c.bits);
  const bool used_to_end = c.junk == 0;
  input.data.resize(input.data.size() + static_cast<std::size_t>(c.junk), 0xFF);
  input.original_size = c.original_size;
  input.after = {0x60, 0xEA};
  dtest::decode_outcome r = dtest::run_decoder(c.decoder, input);
  ASSERT_FALSE(r.ended) << r.console;
  EXPECT_EQ(r.output, c.original_size == 0 ? bytes{} : bytes{'A'});
  // Data that ends within two bytes of the last bit used is all taken.
  if (used_to_end) {
    EXPECT_EQ(r.size_left, 0);
  }
  EXPECT_EQ(r.position, r.data_end);
}

INSTANTIATE_TEST_SUITE_P(Decoders, EntryEnd, testing::ValuesIn(end_cases), dtest::by_name());

// A long entry is read from the archive's descriptor, a short one through
// the stream: the bits, the 0xFF of bytes the file lacks, the zeros after
// the data and where the archive stands afterwards are the same either way.
struct source_case {
  const char* name;
  std::uint32_t data_size;  // compressed_size
  std::uint32_t in_file;    // of those, the bytes the file holds
  std::uint32_t read;       // bytes read through bit_buffer before the rest is skipped
};

constexpr std::uint32_t DIRECT = zalx::DIRECT_INPUT_FROM;
constexpr std::uint32_t BLOCK = static_cast<std::uint32_t>(zalx::INPUT_BLOCK);

const source_case source_cases[] = {
    {"just below the direct size, all read", DIRECT - 1, DIRECT - 1, DIRECT + 40},
    {"the direct size, all read", DIRECT, DIRECT, DIRECT + 40},
    {"three blocks, all read", 3 * BLOCK + 17, 3 * BLOCK + 17, 3 * BLOCK + 60},
    {"three blocks, the first half read", 3 * BLOCK + 17, 3 * BLOCK + 17, BLOCK + BLOCK / 2},
    {"three blocks, the file ends in the second", 3 * BLOCK + 17, BLOCK + 999, 3 * BLOCK + 60},
    {"below the direct size, the file ends early", DIRECT - 1, 500, DIRECT + 40},
};

void PrintTo(const source_case& c, std::ostream* os) { *os << c.name; }

class InputSource : public testing::TestWithParam<source_case> {};

TEST_P(InputSource, ReadsTheSameStream) {
  const source_case& c = GetParam();
  const bytes ahead = {0x11, 0x22, 0x33};  // the header before the data
  const bytes data = zalw::noise(c.in_file, c.data_size);
  bytes file = ahead;
  file.insert(file.end(), data.begin(), data.end());
  const bool cut = c.in_file < c.data_size;
  if (!cut) file.push_back(0x60);  // the next header's first byte
  std::FILE* archive = std::tmpfile();
  ASSERT_NE(archive, nullptr);
  std::fwrite(file.data(), 1, file.size(), archive);
  std::fseek(archive, static_cast<long>(ahead.size()), SEEK_SET);
  zalx::bits_release();
  zalx::archive_file = archive;
  zalx::entry_header.compressed_size = static_cast<std::int32_t>(c.data_size);

  // The stream byte by byte: the file's bytes, 0xFF for the rest of the
  // data, then zeros.
  auto byte_at = [&](std::uint32_t i) -> std::uint8_t {
    return i < c.in_file ? data[i] : i < c.data_size ? 0xFF : 0x00;
  };
  zalx::bits_start();
  for (std::uint32_t i = 0; i < c.read; i += 2) {
    const auto expected = static_cast<std::uint16_t>(byte_at(i) << 8 | byte_at(i + 1));
    ASSERT_EQ(zalx::bits_read(16), expected) << "bytes " << i << " and " << i + 1;
  }
  zalx::skip_untaken_data();
  EXPECT_EQ(zalx::entry_header.compressed_size, 0);
  // The next header follows the data; a file cut short has nothing more.
  EXPECT_EQ(std::fgetc(archive), cut ? EOF : 0x60);
  zalx::archive_file = nullptr;
  std::fclose(archive);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputSource, testing::ValuesIn(source_cases), dtest::by_name());

}  // namespace
