// The prefix-code tables: build_decode_table turns code lengths into a
// lookup table of table_bits bits plus tree nodes for longer codes. Codes
// are canonical, so each lookup below is worked out by hand from the
// lengths: symbols of one length take consecutive codes in symbol order.
// Tables and node arrays are filled with junk first, so that a build which
// leaves an entry or a node's child uncleared shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decode_support.h"
#include "unit/unit_support.h"

namespace {

constexpr std::uint16_t JUNK_NODE = 1000;  // a node number inside the arrays

void fill_nodes_with_junk() {
  std::fill(std::begin(zalx::one_child), std::end(zalx::one_child), JUNK_NODE);
  std::fill(std::begin(zalx::zero_child), std::end(zalx::zero_child), JUNK_NODE);
}

// Looks a left-aligned bit pattern up the way the decoders do.
std::uint16_t look_up(const std::uint16_t* table, int table_bits, int symbol_count,
                      const std::string& pattern) {
  std::uint16_t bits = dtest::left_aligned(pattern);
  std::uint16_t v = table[bits >> (16 - table_bits)];
  if (v >= symbol_count) v = zalx::walk_tree(v, symbol_count, table_bits, bits);
  return v;
}

std::string ones(int n) { return std::string(static_cast<std::size_t>(n), '1'); }

struct lookup {
  std::string code;
  int symbol;
};

struct build_case {
  const char* name;
  int symbol_count;
  int table_bits;
  std::vector<std::pair<int, int>> lengths;  // (symbol, length); others 0
  std::vector<lookup> lookups;
};

std::vector<lookup> staircase(int first_symbol, int longest) {
  // Lengths 1, 2, ... longest - 1, longest, longest: code i is i 1-bits and a
  // 0-bit, the last one all 1-bits.
  std::vector<lookup> out;
  for (int i = 0; i < longest; ++i) out.push_back({ones(i) + "0", first_symbol + i});
  out.push_back({ones(longest), first_symbol + longest});
  return out;
}

std::vector<std::pair<int, int>> staircase_lengths(int first_symbol, int longest) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < longest; ++i) out.push_back({first_symbol + i, i + 1});
  out.push_back({first_symbol + longest, longest});
  return out;
}

const build_case build_cases[] = {
    {"ten symbols of lengths 1 to 9 and 9", 10, 8, staircase_lengths(0, 9), staircase(0, 9)},
    {"distance set with codes of 16 bits", 17, 8, staircase_lengths(0, 16), staircase(0, 16)},
    {"literal set with codes of 16 bits", 510, 12, staircase_lengths(0, 16), staircase(0, 16)},
    {"literal set with codes of 12 and 13 bits", 510, 12, staircase_lengths(100, 13),
     staircase(100, 13)},
    {"pre-tree of 4- and 5-bit codes",
     19,
     8,
     {{0, 4},
      {1, 4},
      {2, 4},
      {3, 4},
      {4, 4},
      {5, 4},
      {6, 4},
      {7, 4},
      {8, 4},
      {9, 4},
      {10, 4},
      {11, 4},
      {12, 4},
      {13, 5},
      {14, 5},
      {15, 5},
      {16, 5},
      {17, 5},
      {18, 5}},
     {{"0000", 0}, {"0101", 5}, {"1100", 12}, {"11010", 13}, {"11011", 14}, {"11111", 18}}},
    {"symbols with gaps between them",
     510,
     12,
     {{7, 2}, {300, 1}, {509, 3}, {256, 3}},
     {{"0", 300}, {"10", 7}, {"110", 256}, {"111", 509}}},
};

void PrintTo(const build_case& c, std::ostream* os) { *os << c.name; }

class BuildTable : public testing::TestWithParam<build_case> {};

TEST_P(BuildTable, EveryCodeLeadsToItsSymbol) {
  const build_case& c = GetParam();
  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(c.symbol_count), 0);
  for (auto [symbol, length] : c.lengths)
    lengths[static_cast<std::size_t>(symbol)] = static_cast<std::uint8_t>(length);
  std::vector<std::uint16_t> table(std::size_t{1} << c.table_bits, JUNK_NODE);
  fill_nodes_with_junk();
  zalx::build_decode_table(c.symbol_count, lengths.data(), c.table_bits, table.data(),
                           static_cast<int>(table.size()));
  for (const lookup& l : c.lookups) {
    SCOPED_TRACE("code " + l.code);
    // What follows a code must not matter: try it followed by 0s and by 1s.
    for (const std::string& tail : {std::string(16, '0'), std::string(16, '1')}) {
      std::uint16_t symbol = look_up(table.data(), c.table_bits, c.symbol_count, l.code + tail);
      EXPECT_EQ(symbol, l.symbol);
      if (symbol < c.symbol_count) {
        EXPECT_EQ(lengths[symbol], l.code.size());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, BuildTable, testing::ValuesIn(build_cases), dtest::by_name());

// The worked ten-symbol example, entry by entry.
TEST(BuildTable, TenSymbolExampleEntriesAndNode) {
  const std::uint8_t lengths[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
  std::uint16_t table[256];
  std::fill(std::begin(table), std::end(table), JUNK_NODE);
  fill_nodes_with_junk();
  zalx::build_decode_table(10, lengths, 8, table, 256);
  struct range {
    int first, last, symbol;
  };
  const range ranges[] = {{0, 127, 0},   {128, 191, 1}, {192, 223, 2}, {224, 239, 3},
                          {240, 247, 4}, {248, 251, 5}, {252, 253, 6}, {254, 254, 7}};
  for (const range& r : ranges)
    for (int e = r.first; e <= r.last; ++e) EXPECT_EQ(table[e], r.symbol) << "entry " << e;
  EXPECT_EQ(table[255], 10);
  EXPECT_EQ(zalx::zero_child[10], 8);
  EXPECT_EQ(zalx::one_child[10], 9);
  EXPECT_EQ(zalx::walk_tree(table[255], 10, 8, dtest::left_aligned("111111111")), 9);
}

// {1, 1}: one entry per half, no node made, nothing beyond the table.
TEST(BuildTable, TwoOneBitCodesFillTheTableExactly) {
  const std::uint8_t lengths[2] = {1, 1};
  std::uint16_t table[256 + 4];
  std::fill(std::begin(table), std::end(table), JUNK_NODE);
  fill_nodes_with_junk();
  zalx::build_decode_table(2, lengths, 8, table, 256);
  for (int e = 0; e < 256; ++e) EXPECT_EQ(table[e], e < 128 ? 0 : 1) << "entry " << e;
  for (int e = 256; e < 260; ++e) EXPECT_EQ(table[e], JUNK_NODE) << "guard " << e;
  EXPECT_TRUE(std::all_of(std::begin(zalx::one_child), std::end(zalx::one_child),
                          [](std::uint16_t v) { return v == JUNK_NODE; }));
  EXPECT_TRUE(std::all_of(std::begin(zalx::zero_child), std::end(zalx::zero_child),
                          [](std::uint16_t v) { return v == JUNK_NODE; }));
}

// A set with no code passes and leaves the previous table and tree in force.
TEST(BuildTable, EmptySetChangesNothing) {
  const std::uint8_t lengths[19] = {};
  std::uint16_t table[256];
  for (int e = 0; e < 256; ++e) table[e] = static_cast<std::uint16_t>(e * 3 + 1);
  fill_nodes_with_junk();
  zalx::build_decode_table(19, lengths, 8, table, 256);
  for (int e = 0; e < 256; ++e) EXPECT_EQ(table[e], e * 3 + 1) << "entry " << e;
  EXPECT_EQ(zalx::one_child[19], JUNK_NODE);
  EXPECT_EQ(zalx::zero_child[19], JUNK_NODE);
}

struct refused_case {
  const char* name;
  int symbol_count;
  int table_bits;
  std::vector<std::uint8_t> lengths;  // the first symbols; the rest 0
};

const refused_case refused_cases[] = {
    {"one symbol of length 1", 19, 8, {0, 1}},
    {"incomplete 1 2", 17, 8, {1, 2}},
    {"over-subscribed 1 1 1", 19, 8, {1, 1, 1}},
    {"four of length 1 pass the sum but overflow the table", 19, 8, {1, 1, 1, 1}},
    {"eight of length 2 pass the sum but overflow the table", 19, 8, {2, 2, 2, 2, 2, 2, 2, 2}},
    {"literal set with a code missing at 16 bits",
     510,
     12,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class RefusedSet : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedSet, EndsTheRunWithBadHuffmanCode) {
  const refused_case& c = GetParam();
  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(c.symbol_count), 0);
  std::copy(c.lengths.begin(), c.lengths.end(), lengths.begin());
  const std::size_t size = std::size_t{1} << c.table_bits;
  std::vector<std::uint16_t> table(size + 4, JUNK_NODE);
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    zalx::build_decode_table(c.symbol_count, lengths.data(), c.table_bits, table.data(),
                             static_cast<int>(size));
  } catch (const zalx::process_ended& ending) {
    status = ending.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), dtest::BAD_CODE);
  EXPECT_EQ(status, 1);
  for (std::size_t e = size; e < size + 4; ++e) EXPECT_EQ(table[e], JUNK_NODE) << "guard " << e;
}

INSTANTIATE_TEST_SUITE_P(Sets, RefusedSet, testing::ValuesIn(refused_cases), dtest::by_name());

// The fills made before the refusal stay: nothing is undone.
TEST(BuildTable, FillsBeforeAnOverflowStay) {
  const std::uint8_t lengths[4] = {1, 1, 1, 1};
  std::uint16_t table[256];
  std::fill(std::begin(table), std::end(table), JUNK_NODE);
  testing::internal::CaptureStdout();
  EXPECT_THROW(zalx::build_decode_table(4, lengths, 8, table, 256), zalx::process_ended);
  testing::internal::GetCapturedStdout();
  for (int e = 0; e < 256; ++e) EXPECT_EQ(table[e], e < 128 ? 0 : 1) << "entry " << e;
}

// A walk through nodes that lead back to themselves can only come from
// damaged data; it must end the run, not spin.
struct cycle_case {
  const char* name;
  std::uint16_t start;
  int symbol_count;
  int table_bits;
  std::uint16_t bits;
};

const cycle_case cycle_cases[] = {
    {"a node that is its own child", 600, 510, 12, 0xFFFF},
    {"two nodes leading to each other", 700, 510, 12, 0xAAAA},
    {"a pre-tree node past the last bit", 30, 19, 8, 0x0000},
};

void PrintTo(const cycle_case& c, std::ostream* os) { *os << c.name; }

class WalkTree : public testing::TestWithParam<cycle_case> {};

TEST_P(WalkTree, CycleEndsTheRun) {
  const cycle_case& c = GetParam();
  fill_nodes_with_junk();
  zalx::zero_child[600] = zalx::one_child[600] = 600;
  zalx::zero_child[700] = zalx::one_child[700] = 701;
  zalx::zero_child[701] = zalx::one_child[701] = 700;
  zalx::zero_child[30] = 31;
  zalx::zero_child[31] = 30;
  const unit::outcome result =
      unit::capture([&] { zalx::walk_tree(c.start, c.symbol_count, c.table_bits, c.bits); });
  EXPECT_EQ(result.out, dtest::BAD_CODE);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Cycles, WalkTree, testing::ValuesIn(cycle_cases), dtest::by_name());

}  // namespace
