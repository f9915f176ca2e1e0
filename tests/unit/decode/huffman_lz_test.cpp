// The method 1-3 decoder on streams assembled by hand, bit by bit, from the
// format's description: the length lists one at a time (each followed by a
// marker byte, so a field read one bit too long or short shows), whole
// entries of one or more blocks, and damaged lists that must end the run.
// Every entry runs through the product decoder with each loop forced and
// through the reference decoder, each a test case of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "decode_support.h"
#include "unit/unit_support.h"

namespace {

using dtest::bin;
using dtest::bytes;

std::string ones(int n) { return std::string(static_cast<std::size_t>(n), '1'); }
std::string count(unsigned symbols) { return bin(symbols, 16); }

// Single-symbol forms: a count of 0 and the only symbol.
const std::string SINGLE_PRETREE = "00000 00000";
std::string single_literal(unsigned symbol) { return "000000000 " + bin(symbol, 9); }
std::string single_distance(unsigned symbol) { return "00000 " + bin(symbol, 5); }
std::string single_block(unsigned symbols, unsigned literal, unsigned distance = 0) {
  return count(symbols) + SINGLE_PRETREE + single_literal(literal) + single_distance(distance);
}

// Pre-tree of one symbol, 10 (length 8), and 256 literal lengths: every
// byte gets the 8-bit code equal to its value. Distances: symbol 0.
const std::string IDENTITY_LISTS = "00000 01010  100000000  00000 00000";
std::string identity_block(const std::string& text) {
  std::string bits = count(static_cast<unsigned>(text.size())) + IDENTITY_LISTS;
  for (char c : text) bits += bin(static_cast<unsigned char>(c), 8);
  return bits;
}

// A block that uses every kind of list item:
// pre-tree lengths 2, 2, 2, zero run of 1, 2: codes 0=00 1=01 2=10 4=11;
// literal/length lengths 2 for 'a' (97), 'b' (98), 256 and 509, set by the
// items: one zero, 3+15 zeros, 20+58 zeros, 2, 2, 20+137 zeros, 2,
// 20+232 zeros, 2: codes a=00 b=01 256=10 509=11;
// distance lengths 1, 2, 2: codes 0=0 1=10 2=11.
const std::string FULL_LISTS =
    "00101 010 010 010 01 010 "
    "111111110 "
    "00 01 1111 10 000111010 11 11 10 010001001 11 10 011101000 11 "
    "00011 001 010 010";
const std::string FULL_SYMBOLS =
    "00 01 01 01 "  // a b b b
    "10 11 1 "      // 3 bytes, distance symbol 2 + extra 1: d = 3
    "00 "           // a
    "10 10 "        // 3 bytes, d = 1
    "10 0 "         // 3 bytes, d = 0
    "00 "           // a
    "11 10";        // 256 bytes, d = 1
std::string full_block(unsigned symbols) { return count(symbols) + FULL_LISTS + FULL_SYMBOLS; }
// A block of FULL_LISTS' codes: `head`, then `times` copies of `repeated`,
// counted as `symbols`.
std::string full_lists_block(unsigned symbols, const std::string& head,
                             const std::string& repeated, int times) {
  std::string bits = count(symbols) + FULL_LISTS + head;
  for (int i = 0; i < times; ++i) bits += repeated;
  return bits;
}
// abbb + abb (4 back) + a + bab (2 back) + bbb (last byte) + a + 128 x ba.
const bytes FULL_OUTPUT =
    dtest::concat(dtest::text_bytes("abbbabbababbbba"), dtest::repeat("ba", 128));

dtest::entry_input entry(const std::string& bits, std::int32_t original_size) {
  dtest::entry_input input;
  input.data = dtest::pack_bits(bits);
  input.original_size = original_size;
  return input;
}

// --- the length lists, read one at a time ---

enum list_kind { PRETREE, DISTANCE, LITERAL };

struct list_case {
  const char* name;
  list_kind kind;
  std::string bits;                   // the list (LITERAL: pre-tree first)
  std::vector<std::uint8_t> lengths;  // the first lengths; the rest 0
};

const std::string MARKER = "10110110";

// Literal lengths: 2 at the given symbols, 0 elsewhere.
std::vector<std::uint8_t> twos_at(std::initializer_list<int> symbols) {
  std::vector<std::uint8_t> lengths(zalx::LITERAL_SYMBOLS, 0);
  for (int s : symbols) lengths[static_cast<std::size_t>(s)] = 2;
  return lengths;
}

const list_case list_cases[] = {
    {"lengths 0 to 6 take 3 bits and 7 is 1110",
     DISTANCE,
     "01000 001 010 011 100 101 110 1110 1110",
     {1, 2, 3, 4, 5, 6, 7, 7}},
    {"length 16 is 1111111111110",
     DISTANCE,
     "10001 001 010 011 100 101 110 1110 11110 111110 1111110 11111110 111111110 "
     "1111111110 11111111110 111111111110 1111111111110 1111111111110",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}},
    {"pre-tree count 2 has no zero-run field", PRETREE, "00010 001 001", {1, 1}},
    {"pre-tree count 3 is followed by the zero-run field",
     PRETREE,
     "00011 001 010 010 11",
     {1, 2, 2}},
    {"zero run of 2 after the third length",
     PRETREE,
     "00110 010 010 010 10 010",
     {2, 2, 2, 0, 0, 2}},
    {"zero run of 0", PRETREE, "00100 010 010 010 00 010", {2, 2, 2, 2}},
    {"all nineteen pre-tree lengths",
     PRETREE,
     "10011 100 100 100 00 100 100 100 100 100 100 100 100 100 100 101 101 101 101 101 101",
     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5}},
    {"distance count 3 has no zero-run field", DISTANCE, "00011 001 010 010", {1, 2, 2}},
    {"pre-tree single form", PRETREE, "00000 01100", {}},
    {"literal runs of 1, 3, 20 zeros between lengths", LITERAL,
     "00101 010 010 010 01 010 "
     "000011111 01 0000 11 00 11 10 000000000 11 01 0000 11",
     twos_at({3, 5, 26, 30})},
    {"nineteen zeros take a run of 18 and a single zero", LITERAL,
     "00101 010 010 010 01 010 "
     "000010111 01 1111 00 11 11 11 11",
     twos_at({19, 20, 21, 22})},
    {"runs of 97, 157 and 252 zeros", LITERAL,
     "00101 010 010 010 01 010 "
     "111111110 00 01 1111 10 000111010 11 11 10 010001001 11 10 011101000 11",
     twos_at({97, 98, 256, 509})},
    {"a zero run up to symbol 509 exactly is an empty set",
     LITERAL,
     "00000 00010 111111110 " + bin(490, 9),
     {}},
};

void PrintTo(const list_case& c, std::ostream* os) { *os << c.name; }

// Reads one list of `kind` as a block header does (a literal list after
// its pre-tree).
void read_list(list_kind kind) {
  if (kind == DISTANCE) {
    zalx::read_small_lengths(zalx::DISTANCE_SYMBOLS, 5, -1);
  } else {
    zalx::read_small_lengths(zalx::PRETREE_SYMBOLS, 5, 3);
    if (kind == LITERAL) zalx::read_literal_lengths();
  }
}

class LengthList : public testing::TestWithParam<list_case> {};

TEST_P(LengthList, SetsTheLengthsAndTakesExactlyItsBits) {
  const list_case& c = GetParam();
  dtest::entry_stream stream(entry(c.bits + MARKER, 0));
  std::fill(std::begin(zalx::literal_lengths), std::end(zalx::literal_lengths), 9);
  std::fill(std::begin(zalx::small_lengths), std::end(zalx::small_lengths), 9);
  zalx::bits_start();
  const unit::outcome result = unit::capture([&] { read_list(c.kind); });
  EXPECT_FALSE(result.ended) << "the list was refused";
  EXPECT_EQ(result.out, "");
  std::vector<std::uint8_t> expected(c.kind == LITERAL   ? zalx::LITERAL_SYMBOLS
                                     : c.kind == PRETREE ? zalx::PRETREE_SYMBOLS
                                                         : zalx::DISTANCE_SYMBOLS,
                                     0);
  std::copy(c.lengths.begin(), c.lengths.end(), expected.begin());
  const std::uint8_t* got = c.kind == LITERAL ? zalx::literal_lengths : zalx::small_lengths;
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + expected.size()), expected);
  EXPECT_EQ(zalx::bits_read(8), 0xB6) << "the list took the wrong number of bits";
}

INSTANTIATE_TEST_SUITE_P(Lists, LengthList, testing::ValuesIn(list_cases), dtest::by_name());

// The single-symbol forms fill every lookup entry with their symbol, even
// one beyond the set's size, and an empty list leaves the table in force.
struct form_case {
  const char* name;
  list_kind kind;
  std::string bits;
  int symbol;  // every lookup entry afterwards
};

const form_case form_cases[] = {
    {"pre-tree single symbol 12", PRETREE, "00000 01100", 12},
    {"distance single symbol 31, beyond the set", DISTANCE, "00000 11111", 31},
    {"literal single symbol 509", LITERAL, SINGLE_PRETREE + " " + single_literal(509), 509},
    {"literal single symbol 511, beyond the set", LITERAL,
     SINGLE_PRETREE + " " + single_literal(511), 511},
    {"an empty literal set keeps the previous table", LITERAL,
     "00000 00010 111111110 " + bin(490, 9), 0x0123},
};

void PrintTo(const form_case& c, std::ostream* os) { *os << c.name; }

class LengthListForm : public testing::TestWithParam<form_case> {};

TEST_P(LengthListForm, FillsTheLookups) {
  const form_case& f = GetParam();
  dtest::entry_stream stream(entry(f.bits + MARKER, 0));
  std::fill(std::begin(zalx::literal_lookup), std::end(zalx::literal_lookup), 0x0123);
  std::fill(std::begin(zalx::small_lookup), std::end(zalx::small_lookup), 0x0123);
  zalx::bits_start();
  read_list(f.kind);
  const std::uint16_t* table = f.kind == LITERAL ? zalx::literal_lookup : zalx::small_lookup;
  const std::size_t size = f.kind == LITERAL ? 4096 : 256;
  EXPECT_TRUE(std::all_of(table, table + size, [&](std::uint16_t v) { return v == f.symbol; }));
  EXPECT_EQ(zalx::bits_read(8), 0xB6);
}

INSTANTIATE_TEST_SUITE_P(Forms, LengthListForm, testing::ValuesIn(form_cases), dtest::by_name());

// Pre-tree symbol 10 for every item and a count of 256: each byte's code is
// its own value, so the 12-bit lookup of e holds e >> 4.
TEST(LengthList, EightBitCodeForEveryByte) {
  dtest::entry_stream stream(entry("00000 01010 100000000" + MARKER, 0));
  zalx::bits_start();
  zalx::read_small_lengths(zalx::PRETREE_SYMBOLS, 5, 3);
  zalx::read_literal_lengths();
  for (int s = 0; s < zalx::LITERAL_SYMBOLS; ++s)
    ASSERT_EQ(zalx::literal_lengths[s], s < 256 ? 8 : 0) << s;
  for (int e = 0; e < 4096; ++e) ASSERT_EQ(zalx::literal_lookup[e], e >> 4) << e;
  EXPECT_EQ(zalx::bits_read(8), 0xB6);
}

// --- whole entries ---

struct entry_case {
  const char* name;
  std::string bits;
  std::int32_t original_size;
  bytes expected;
  int block_left;  // symbols of the last block not read, or -1
};

const entry_case entry_cases[] = {
    {"single literal forms in two blocks use no symbol bits",
     single_block(3, 'A') + single_block(2, 'B'), 5, dtest::text_bytes("AAABB"), 0},
    {"pre-tree single form: the length items use no bits", identity_block("Hi!\xff"), 4,
     dtest::text_bytes("Hi!\xff"), 0},
    {"symbol count 0 stands for 65536 symbols", single_block(0, 'A') + single_block(1, 'B'), 65537,
     dtest::concat(bytes(65536, 'A'), {'B'}), 0},
    {"no header is read after the 65536th symbol", single_block(0, 'A') + ones(64), 65536,
     bytes(65536, 'A'), 0},
    {"every list item, distance symbols 0 1 2, matches of 3 and 256", full_block(10), 271,
     FULL_OUTPUT, 0},
    {"decoding stops in the middle of a block", full_block(20), 15,
     bytes(FULL_OUTPUT.begin(), FULL_OUTPUT.begin() + 15), 11},
    {"a last match is copied whole past original_size", full_block(10), 16, FULL_OUTPUT, 0},
    {"original_size 0 reads no block header", ones(64), 0, {}, -1},
    {"original_size with the top bit set produces nothing", ones(64), INT_MIN, {}, -1},
    {"a single match symbol and a single distance symbol 1",
     single_block(1, 'x') + single_block(1, 'y') + single_block(1, 256, 1), 5,
     dtest::text_bytes("xyxyx"), 0},
    {"single distance symbol 2 reads its extra bit 1: d = 3",
     identity_block("abcd") + single_block(1, 256, 2) + "1", 7, dtest::text_bytes("abcdabc"), 0},
    {"single distance symbol 2 with extra bit 0: d = 2",
     identity_block("abcd") + single_block(1, 256, 2) + "0", 7, dtest::text_bytes("abcdbcd"), 0},
    {"symbol 509 copies 256 bytes", identity_block("ab") + single_block(1, 509, 1), 258,
     dtest::repeat("ab", 129), 0},
    {"a distance beyond the window wraps: symbol 16, d = 2 x 26624 + 2",
     identity_block("abcdefgh") + single_block(1, 256, 16) + bin(53250 - 32768, 15), 11,
     dtest::text_bytes("abcdefghfgh"), 0},
    {"a distance beyond the window wraps: symbol 15, d = 26624 + 1",
     identity_block("abcdefgh") + single_block(1, 256, 15) + bin(26625 - 16384, 14), 11,
     dtest::text_bytes("abcdefghghg"), 0},
    // Blocks long enough that the fused loop fuses their matches: a match's
    // codes and extra bits take 3 to 5 bits, well inside a fused entry.
    {"2048 symbols: a and 2047 matches of 3 from d = 0",
     full_lists_block(2048, "00", "10 0", 2047), 1 + 3 * 2047, bytes(1 + 3 * 2047, 'a'), 0},
    {"2048 symbols: ab and 2046 matches of 256 from d = 1",
     full_lists_block(2048, "00 01", "11 10", 2046), 2 + 256 * 2046,
     dtest::repeat("ab", 1 + 128 * 2046), 0},
    {"3000 symbols: abbb and 2996 matches of 3 from d = 3, an extra bit each",
     full_lists_block(3000, "00 01 01 01", "10 11 1", 2996), 4 + 3 * 2996,
     dtest::repeat("abbb", 1 + 3 * 2996 / 4), 0},
    {"a block of 4096 stops in the middle of its matches",
     full_lists_block(4096, "00 01", "11 10", 4094), 2 + 256 * 100 + 7,
     dtest::repeat("ab", 1 + 128 * 101), 4096 - 2 - 101},
};

void PrintTo(const entry_case& c, std::ostream* os) { *os << c.name; }

class HuffmanLzEntry : public testing::TestWithParam<dtest::through<entry_case>> {};

TEST_P(HuffmanLzEntry, DecodesToTheBytesWorkedOutByHand) {
  const auto& [c, d] = GetParam();
  dtest::decode_outcome r = dtest::run_decoder(d.huffman_lz, entry(c.bits, c.original_size));
  ASSERT_FALSE(r.ended) << r.console;
  EXPECT_EQ(r.output, c.expected) << zalw::printable(r.output, 64);
  EXPECT_EQ(r.crc, zalw::crc32(c.expected));
  // One character at the start and one per full window.
  EXPECT_EQ(r.console, zalw::progress_text(1 + static_cast<int>(c.expected.size() / 26624)));
  if (c.block_left >= 0) {
    EXPECT_EQ(r.block_left, c.block_left);
  }
  EXPECT_EQ(r.position, r.data_end);
}

INSTANTIATE_TEST_SUITE_P(Streams, HuffmanLzEntry, dtest::each_through_every_huffman_lz_decoder(entry_cases),
                         dtest::by_name_and_decoder());

// A process builds the fused table only once its blocks pass 4096 symbols,
// and for every block from then on: a small archive never writes its pages.
// A test can force either loop for every block.
// Blocks of one literal, whose symbols take no bits, one header after
// another from a fresh process's state.
struct fused_case {
  const char* name;
  std::vector<unsigned> counts;  // each block's symbol count field
  std::vector<bool> fused;       // literal_fused built for it
  zalx::fused_choice choice = zalx::fused_choice::by_budget;
};

const fused_case fused_cases[] = {
    {"a small archive's blocks", {1000, 3000, 96}, {false, false, false}},
    {"the block past 4096 symbols and every one after", {4000, 97, 1}, {false, true, true}},
    {"a first block of 4096 and one more", {4096, 1}, {false, true}},
    {"a first block of 4097", {4097, 1}, {true, true}},
    {"a count of 0, for 65536", {0}, {true}},
    {"forced never: 65536 symbols and more", {0, 5000}, {false, false}, zalx::fused_choice::never},
    {"forced always: the first blocks of one symbol", {1, 1}, {true, true},
     zalx::fused_choice::always},
};

void PrintTo(const fused_case& c, std::ostream* os) { *os << c.name; }

class FusedTableFrom : public testing::TestWithParam<fused_case> {};

TEST_P(FusedTableFrom, TheFirstSymbolsOfAProcessGoWithoutIt) {
  const fused_case& c = GetParam();
  std::string bits;
  for (unsigned symbols : c.counts) bits += single_block(symbols, 'A');
  dtest::entry_stream stream(entry(bits + MARKER, 0));
  zalx::reset_decoder_state();
  dtest::forced_loop forced(zalx::loop_choice::by_size, c.choice);
  zalx::bits_start();
  for (std::size_t b = 0; b < c.counts.size(); ++b) {
    SCOPED_TRACE(b);
    zalx::read_block_header();
    EXPECT_EQ(zalx::block_fused, c.fused[b]);
    // A fresh process's table is all zeros until it is built.
    const bool built = std::any_of(std::begin(zalx::literal_fused), std::end(zalx::literal_fused),
                                   [](std::uint32_t e) { return e != 0; });
    EXPECT_EQ(built, c.fused[b]);
  }
  EXPECT_EQ(zalx::bits_read(8), 0xB6);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FusedTableFrom, testing::ValuesIn(fused_cases), dtest::by_name());

// The hand-worked entries of one test below, run through each decoder.
class HuffmanLzDecoder : public testing::TestWithParam<dtest::named_decoder> {};

// A single-symbol form may name a symbol past its set's size (9 bits reach
// 511, 5 bits 31); it is not refused but taken for a node, whose children
// decide the symbol. None of these blocks builds a tree, so the nodes set
// here stay in force.
TEST_P(HuffmanLzDecoder, SingleSymbolBeyondTheSetIsTakenForANode) {
  const std::string bits = single_block(3, 511) + identity_block("ab") + single_block(1, 256, 20);
  zalx::zero_child[511] = zalx::one_child[511] = 'Q';
  zalx::zero_child[20] = zalx::one_child[20] = 1;  // distance symbol 1: d = 1
  dtest::decode_outcome r = dtest::run_decoder(GetParam().huffman_lz, entry(bits, 8));
  ASSERT_FALSE(r.ended) << r.console;
  EXPECT_EQ(r.output, dtest::text_bytes("QQQababa"));
}

// --- damaged lists ---

std::string length_field(int length) {
  return length < 7 ? bin(static_cast<unsigned>(length), 3) : "111" + ones(length - 7) + "0";
}

struct damaged_case {
  const char* name;
  std::string bits;
  std::int32_t original_size;
};

// n length fields of 0.
std::string zero_lengths(int n) { return std::string(static_cast<std::size_t>(3 * n), '0'); }

// Valid pre-tree and literal lists, then the distance list under test.
std::string before_distance() { return count(1) + SINGLE_PRETREE + single_literal('A'); }

const damaged_case damaged_cases[] = {
    {"incomplete pre-tree", count(1) + "00010 001 010", 1},
    {"over-subscribed pre-tree", count(1) + "00011 001 001 001 00", 1},
    // Counts past the set's size with lengths of 0, which would otherwise
    // make an empty set that passes.
    {"pre-tree count 20 for 19 symbols", count(1) + "10100" + zero_lengths(20), 1},
    {"pre-tree count 31", count(1) + "11111" + zero_lengths(31), 1},
    {"pre-tree length with ten 1-bits", count(1) + "00001" + length_field(17), 1},
    {"incomplete literal set", count(1) + "00000 01010 011111111", 1},
    {"literal count 511 for 510 symbols", count(1) + SINGLE_PRETREE + "111111111", 1},
    {"zero run past symbol 509", count(1) + "00000 00010 111111110" + bin(491, 9), 1},
    {"zero run of 531 under a small count", count(1) + "00000 00010" + bin(100, 9) + bin(511, 9),
     1},
    {"over-subscribed literal set", count(1) + "00000 01001" + bin(300, 9), 1},
    {"incomplete distance set", before_distance() + "00010 001 010", 1},
    {"distance count 18 for 17 symbols", before_distance() + "10010" + zero_lengths(18), 1},
    {"distance length with ten 1-bits", before_distance() + "00001" + length_field(17), 1},
    {"distance length with thirteen 1-bits", before_distance() + "00001 111" + ones(13), 1},
    {"a damaged second header after 65536 symbols", single_block(0, 'A') + ones(64), 65537},
};

void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.name; }

class HuffmanLzDamaged : public testing::TestWithParam<dtest::through<damaged_case>> {};

TEST_P(HuffmanLzDamaged, EndsTheRunWithBadHuffmanCode) {
  const auto& [c, d] = GetParam();
  dtest::decode_outcome r = dtest::run_decoder(d.huffman_lz, entry(c.bits, c.original_size));
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            zalw::progress_text(1 + (c.original_size > 65536 ? 2 : 0)) + dtest::BAD_CODE);
}

INSTANTIATE_TEST_SUITE_P(Streams, HuffmanLzDamaged,
                         dtest::each_through_every_huffman_lz_decoder(damaged_cases),
                         dtest::by_name_and_decoder());

// A length of 16 is the longest accepted: nine 1-bits after 111, in a
// complete set (the distance list above uses two of them).
TEST_P(HuffmanLzDecoder, LengthSixteenIsAccepted) {
  std::string bits = before_distance() + "10001";
  for (int l = 1; l <= 16; ++l) bits += length_field(l);
  bits += length_field(16);
  dtest::decode_outcome r = dtest::run_decoder(GetParam().huffman_lz, entry(bits, 1));
  EXPECT_FALSE(r.ended) << r.console;
  EXPECT_EQ(r.output, bytes{'A'});
}

INSTANTIATE_TEST_SUITE_P(Decoders, HuffmanLzDecoder, testing::ValuesIn(dtest::HUFFMAN_LZ_DECODERS),
                         dtest::by_name());

}  // namespace
