// The method 4 decoder on streams assembled by hand: every length class and
// position class at both ends (the seven- and four-1-bit prefixes that end
// without a 0-bit among them), copies from before the entry's first byte,
// data that runs out early, and entries that fill the window. The bytes a
// match copies are found from the position code's definition: code + 1
// bytes back. Every stream runs through the product decoder with each loop
// forced and through the reference decoder, each a test case of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_support.h"

namespace {

using dtest::bin;
using dtest::bytes;

std::string literal(std::uint8_t byte) { return "0 " + bin(byte, 8) + " "; }
std::string literals(const bytes& text) {
  std::string bits;
  for (std::uint8_t b : text) bits += literal(b);
  return bits;
}
const std::string POSITION_0 = "0 000000000 ";
const std::string LENGTH_256 = "1111111 1111111 ";

// Appends `length` bytes copied from `back` bytes before the end; bytes
// before the first one read as 0 (the window starts zero-filled).
void copy_back(bytes& out, std::size_t back, int length) {
  for (int i = 0; i < length; ++i) out.push_back(out.size() >= back ? out[out.size() - back] : 0);
}

// Bytes in the file after the data: a decoder that reads past
// compressed_size would decode them.
const bytes BEYOND(8, 0xFF);

dtest::decode_outcome decode(void (*decoder)(), const std::string& bits,
                             std::int32_t original_size) {
  dtest::entry_input input;
  input.data = dtest::pack_bits(bits);
  input.original_size = original_size;
  input.after = BEYOND;
  return dtest::run_decoder(decoder, input);
}

// --- length codes: 'a', a match with position code 0, so the match
// repeats 'a' as many times as its length says ---

struct length_case {
  const char* name;  // the code's bits
  int length;
};

const length_case length_cases[] = {
    {"10 0", 3},
    {"10 1", 4},
    {"110 00", 5},
    {"110 11", 8},
    {"1110 000", 9},
    {"1110 111", 16},
    {"11110 0000", 17},
    {"11110 1111", 32},
    {"111110 00000", 33},
    {"111110 11111", 64},
    {"1111110 000000", 65},
    {"1111110 111111", 128},
    {"1111111 0000000", 129},
    {"1111111 1111110", 255},
    {"1111111 1111111", 256},
};

void PrintTo(const length_case& c, std::ostream* os) { *os << c.name; }

class FastLengthCode : public testing::TestWithParam<dtest::through<length_case>> {};

TEST_P(FastLengthCode, EveryClassAtBothEnds) {
  const auto& [c, d] = GetParam();
  std::string bits = literal('a') + c.name + " " + POSITION_0;
  dtest::decode_outcome r = decode(d.fast, bits, 1 + c.length);
  ASSERT_FALSE(r.ended);
  EXPECT_EQ(r.output, bytes(static_cast<std::size_t>(1 + c.length), 'a'));
}

INSTANTIATE_TEST_SUITE_P(Codes, FastLengthCode, dtest::each_through_every_decoder(length_cases),
                         dtest::by_name_and_decoder());

// --- position codes: 15872 literals, then a 3-byte match ---

struct position_case {
  const char* name;  // the code's bits
  std::size_t back;  // bytes back: the position code + 1
};

const position_case position_cases[] = {
    {"0 000000000", 1},
    {"0 000000001", 2},
    {"0 111111111", 512},
    {"10 0000000000", 513},
    {"10 1111111111", 1536},
    {"110 00000000000", 1537},
    {"110 11111111111", 3584},
    {"1110 000000000000", 3585},
    {"1110 111111111111", 7680},
    {"1111 0000000000000", 7681},
    {"1111 1111111111111", 15872},
};

void PrintTo(const position_case& c, std::ostream* os) { *os << c.name; }

class FastPositionCode : public testing::TestWithParam<dtest::through<position_case>> {};

TEST_P(FastPositionCode, EveryClassAtBothEnds) {
  const auto& [c, d] = GetParam();
  const bytes prefix = zalw::noise(15872, 12345);
  bytes expected = prefix;
  copy_back(expected, c.back, 3);
  dtest::decode_outcome r = decode(d.fast, literals(prefix) + "10 0 " + c.name,
                                   static_cast<std::int32_t>(expected.size()));
  ASSERT_FALSE(r.ended);
  EXPECT_EQ(r.output, expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, FastPositionCode, dtest::each_through_every_decoder(position_cases),
                         dtest::by_name_and_decoder());

// --- whole entries ---

struct entry_case {
  const char* name;
  std::string bits;
  std::int32_t original_size;
  bytes expected;
  int progress_characters;
};

bytes with_copy(bytes out, std::size_t back, int length) {
  copy_back(out, back, length);
  return out;
}

std::string repeated(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += item;
  return out;
}

const entry_case entry_cases[] = {
    {"a first bit 0 is a literal", literal('A'), 1, {'A'}, 1},
    {"position code 0 repeats the last byte", literal('q') + "110 11 " + POSITION_0, 9,
     bytes(9, 'q'), 1},
    {"a source before the first byte reads zeros",
     literals({'a', 'b'}) + "110 00 " + "0 000000011",
     7,
     {'a', 'b', 0, 0, 'a', 'b', 0},
     1},
    {"data too short is completed with 0x00 bytes", literal('A'), 4, {'A', 0, 0, 0}, 1},
    {"original_size 0 produces nothing", "1111 1111 1111 1111 1111 1111", 0, {}, 1},
    {"exactly one window",
     literal('Z') + repeated(LENGTH_256 + POSITION_0, 103) + "1111111 1111110 " + POSITION_0, 26624,
     bytes(26624, 'Z'), 2},
    {"one byte past a window",
     literal('Z') + repeated(LENGTH_256 + POSITION_0, 103) + "1111111 1111110 " + POSITION_0 +
         literal('Y'),
     26625, dtest::concat(bytes(26624, 'Z'), {'Y'}), 2},
    {"a match across the window end, then a source across it",
     literals({'a', 'b'}) + repeated(LENGTH_256 + "0 000000001 ", 104) + "10 0 0 000000101", 26629,
     with_copy(dtest::repeat("ab", 13313), 6, 3), 2},
};

void PrintTo(const entry_case& c, std::ostream* os) { *os << c.name; }

class FastEntry : public testing::TestWithParam<dtest::through<entry_case>> {};

TEST_P(FastEntry, DecodesToTheBytesWorkedOutByHand) {
  const auto& [c, d] = GetParam();
  dtest::decode_outcome r = decode(d.fast, c.bits, c.original_size);
  ASSERT_FALSE(r.ended) << r.console;
  EXPECT_EQ(r.output, c.expected) << zalw::printable(r.output, 64);
  EXPECT_EQ(r.crc, zalw::crc32(c.expected));
  EXPECT_EQ(r.console, zalw::progress_text(c.progress_characters));
  EXPECT_EQ(r.position, r.data_end);
}

INSTANTIATE_TEST_SUITE_P(Streams, FastEntry, dtest::each_through_every_decoder(entry_cases),
                         dtest::by_name_and_decoder());

}  // namespace
