// The fused table (decode/fused_table.h): every entry of every build
// checked against the tables it stands for, and against the table worked
// out entry by entry from the format, for every kind of code set; the
// loop's own tests are the hand-worked entries of huffman_lz_test.cpp, which
// run through the fused loop and the lookup loop alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "code_sets.h"
#include "decode/decode.h"
#include "decode/fused_table.h"
#include "driver/driver.h"

namespace {

// Every non-node entry of distance_packed whose code fits its index lies in
// an aligned run of equal entries as long as its code asks. Only then do a
// distance code's first bits tell its entry whatever bits follow, and a
// match whose code leaves fewer index bits than a distance index takes is
// fused.
bool distance_runs_whole() {
  constexpr int size = 1 << zalx::SMALL_TABLE_BITS;
  for (int e = 0; e < size; ++e) {
    const std::uint16_t entry = zalx::distance_packed[e];
    const int length = entry & zalx::PACKED_LENGTH_MASK;
    if ((entry & zalx::PACKED_NODE) != 0 || length > zalx::SMALL_TABLE_BITS) continue;
    const int run = 1 << (zalx::SMALL_TABLE_BITS - length);
    const int first = e & ~(run - 1);
    for (int i = first; i < first + run; ++i)
      if (zalx::distance_packed[i] != entry) return false;
  }
  return true;
}

// The fused table as the format describes it, worked out for each index
// from literal_lookup and distance_packed alone; matches fused only with
// `with_matches`.
std::vector<std::uint32_t> fused_table_entry_by_entry(bool with_matches) {
  constexpr unsigned bits = zalx::LITERAL_TABLE_BITS;
  constexpr unsigned distance_bits = zalx::SMALL_TABLE_BITS;
  const bool runs_whole = distance_runs_whole();
  std::vector<std::uint32_t> table(1u << bits);
  for (unsigned e = 0; e < 1u << bits; ++e) {
    const std::uint16_t v = zalx::literal_lookup[e];
    if (v >= zalx::LITERAL_SYMBOLS) {  // a tree node
      table[e] = zalx::SLOW_ENTRY | zalx::PACKED_NODE | v;
      continue;
    }
    const unsigned length = zalx::literal_lengths[v];
    const std::uint32_t slow = zalx::SLOW_ENTRY | unsigned{v} << zalx::PACKED_SYMBOL_SHIFT | length;
    if (length > bits) {
      table[e] = slow;
    } else if (v <= 255) {
      table[e] = zalx::FUSED_LITERAL | unsigned{v} << zalx::FUSED_BYTE_SHIFT | length;
    } else if (!with_matches) {
      table[e] = slow;
    } else {
      // The distance indexes that the bits after the code may begin: one
      // where the index holds a whole distance index, else every way to go on.
      const unsigned known = bits - length;
      const unsigned rest = e & ((1u << known) - 1);
      unsigned first, count;
      if (known >= distance_bits) {
        first = rest >> (known - distance_bits);
        count = 1;
      } else {
        first = rest << (distance_bits - known);
        count = 1u << (distance_bits - known);
      }
      const std::uint16_t d = zalx::distance_packed[first];
      const unsigned distance_symbol = d >> zalx::PACKED_SYMBOL_SHIFT;
      const unsigned distance_length = d & zalx::PACKED_LENGTH_MASK;
      bool fits = (d & zalx::PACKED_NODE) == 0 && distance_length <= known &&
                  distance_symbol <= zalx::FUSED_LAST_DISTANCE_SYMBOL && (count == 1 || runs_whole);
      for (unsigned i = 1; i < count; ++i) fits = fits && zalx::distance_packed[first + i] == d;
      const unsigned extra = distance_symbol == 0 ? 0 : distance_symbol - 1;
      table[e] = !fits ? slow
                       : (v - unsigned{zalx::MATCH_BIAS + zalx::FUSED_LENGTH_BIAS}) << zalx::FUSED_LENGTH_SHIFT |
                             distance_symbol << zalx::FUSED_DISTANCE_SHIFT |
                             extra << zalx::FUSED_EXTRA_SHIFT | (length + distance_length + extra);
    }
  }
  return table;
}

struct fused_counts {
  int literals = 0, matches = 0, others = 0, other_matches = 0;
};

// Checks every entry of literal_fused against the tables it stands for:
// what the slow path reads for the index followed by `tail`.
void check_fused_entries(std::uint64_t tail, fused_counts& counts) {
  std::uint16_t packed[1 << zalx::LITERAL_TABLE_BITS];
  zalx::pack_lookup(zalx::literal_lookup, 1 << zalx::LITERAL_TABLE_BITS, zalx::LITERAL_SYMBOLS,
                    zalx::literal_lengths, packed);
  for (unsigned e = 0; e < 1u << zalx::LITERAL_TABLE_BITS; ++e) {
    const std::uint32_t fused = zalx::literal_fused[e];
    const std::uint64_t bits = std::uint64_t{e} << 52 | (tail >> 12);
    if ((fused & zalx::FUSED_LITERAL) == 0 && fused >= zalx::SLOW_ENTRY) {
      ASSERT_EQ(fused, zalx::SLOW_ENTRY | packed[e]) << "entry " << e;
      ++counts.others;
      if ((packed[e] & zalx::PACKED_NODE) == 0 && packed[e] >= zalx::PACKED_FIRST_MATCH)
        ++counts.other_matches;
      continue;
    }
    // A literal or a fused match: the entry is a symbol's, never a node.
    const std::uint16_t symbol = zalx::literal_lookup[e];
    ASSERT_LT(symbol, zalx::LITERAL_SYMBOLS) << "entry " << e;
    const int length = zalx::literal_lengths[symbol];
    if ((fused & zalx::FUSED_LITERAL) != 0) {
      ASSERT_LT(symbol, 256) << "entry " << e;
      ASSERT_EQ(fused, zalx::FUSED_LITERAL | unsigned{symbol} << zalx::FUSED_BYTE_SHIFT |
                           static_cast<unsigned>(length))
          << "entry " << e;
      ++counts.literals;
      continue;
    }
    ASSERT_GE(symbol, 256) << "entry " << e;
    // The loop reads the length and the distance symbol without masks.
    const std::uint32_t fields = zalx::FUSED_TAKEN_MASK |
                                 zalx::FUSED_EXTRA_MASK << zalx::FUSED_EXTRA_SHIFT |
                                 zalx::FUSED_DISTANCE_MASK << zalx::FUSED_DISTANCE_SHIFT |
                                 zalx::FUSED_LENGTH_MASK << zalx::FUSED_LENGTH_SHIFT;
    ASSERT_EQ(fused & ~fields, 0u) << "entry " << e;
    ASSERT_EQ(
        (fused >> zalx::FUSED_LENGTH_SHIFT & zalx::FUSED_LENGTH_MASK) + zalx::FUSED_LENGTH_BIAS,
        symbol - zalx::MATCH_BIAS)
        << "entry " << e;
    // The distance code after the literal/length code, as the tables give it.
    const auto after = bits << length;
    const std::uint16_t v = zalx::small_lookup[after >> 56];
    ASSERT_LT(v, zalx::DISTANCE_SYMBOLS) << "a fused distance is never a node, entry " << e;
    const int distance_length = zalx::small_lengths[v];
    const int extra = v == 0 ? 0 : v - 1;
    const auto extra_bits =
        extra == 0 ? 0u : static_cast<std::uint32_t>((after << distance_length) >> (64 - extra));
    const std::uint32_t distance = v == 0 ? 0 : (1u << extra) + extra_bits;
    const unsigned taken = fused & zalx::FUSED_TAKEN_MASK;
    ASSERT_EQ(taken, static_cast<unsigned>(length + distance_length + extra)) << "entry " << e;
    ASSERT_EQ(fused >> zalx::FUSED_EXTRA_SHIFT & zalx::FUSED_EXTRA_MASK,
              static_cast<unsigned>(extra))
        << "entry " << e;
    ASSERT_EQ(fused >> zalx::FUSED_DISTANCE_SHIFT & zalx::FUSED_DISTANCE_MASK, v) << "entry " << e;
    // What the loop makes of the entry: the extra bits are the last taken.
    const auto fused_extra =
        taken == 0 ? 0u : static_cast<std::uint32_t>(bits >> (64 - taken)) & ((1u << extra) - 1);
    ASSERT_EQ(((1u << v) >> 1) + fused_extra, distance) << "entry " << e;
    ++counts.matches;
  }
}

// The fused table built with the literal/length table, its matches fused
// with the distance code, equals the one worked out entry by entry, and
// every entry does what the tables do, for every kind of literal/length set
// and distance set.
TEST(FusedTable, FollowsEveryBuild) {
  dtest::set_maker sets{std::mt19937(23)};
  std::mt19937 random(5);
  zalx::reset_decoder_state();
  std::vector<std::uint32_t> one_pass(1 << zalx::LITERAL_TABLE_BITS);
  fused_counts counts;
  int builds[dtest::set_maker::KINDS][dtest::set_maker::KINDS] = {};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    auto literal = static_cast<dtest::set_maker::kind>(random() % dtest::set_maker::KINDS);
    auto distance = static_cast<dtest::set_maker::kind>(random() % dtest::set_maker::KINDS);
    testing::internal::CaptureStdout();  // a refused set prints its fatal message
    bool built =
        sets.build(literal, zalx::LITERAL_SYMBOLS, zalx::LITERAL_TABLE_BITS, zalx::literal_lookup,
                   zalx::literal_lengths, nullptr, zalx::literal_fused) &&
        sets.build(distance, zalx::DISTANCE_SYMBOLS, zalx::SMALL_TABLE_BITS, zalx::small_lookup,
                   zalx::small_lengths, zalx::distance_packed, nullptr);
    testing::internal::GetCapturedStdout();
    if (!built) continue;
    ++builds[literal][distance];
    // Now and then without fused matches, as a short block has them. With
    // them, a listed set is built again as the block header builds it, once
    // the distance code is there; a single form is fused afterwards.
    const bool with_matches = round % 5 != 0;
    if (with_matches && literal != dtest::set_maker::SINGLE) {
      zalx::build_literal_tables(true, true);
    } else if (with_matches) {
      zalx::fuse_matches();
    }
    std::copy(std::begin(zalx::literal_fused), std::end(zalx::literal_fused), one_pass.begin());
    const std::vector<std::uint32_t> by_entry = fused_table_entry_by_entry(with_matches);
    ASSERT_TRUE(std::equal(one_pass.begin(), one_pass.end(), by_entry.begin()))
        << "the build differs from the format's entries (sets " << literal << ", " << distance
        << ")";
    for (int t = 0; t < 2; ++t) {
      std::uint64_t tail = std::uint64_t{random()} << 32 | random();
      check_fused_entries(tail, counts);
      ASSERT_FALSE(HasFatalFailure()) << "sets " << literal << ", " << distance;
    }
  }
  // Every kind of set met every other, and the entries came in every form.
  for (int l = 0; l < dtest::set_maker::ANYTHING; ++l)
    for (int d = 0; d < dtest::set_maker::ANYTHING; ++d) EXPECT_GT(builds[l][d], 5) << l << " " << d;
  EXPECT_GT(counts.literals, 100000);
  EXPECT_GT(counts.matches, 100000);
  EXPECT_GT(counts.other_matches, 10000);
  EXPECT_GT(counts.others, counts.other_matches);
}

}  // namespace
