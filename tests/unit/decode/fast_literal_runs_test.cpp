// The method 4 loop takes a run of literals in one step and stores a whole
// run's bytes whatever the run's length, so its faults would show where a
// run is short or long, or ends where something else does: at a match, at
// the entry's end, at an area's or the window's end, at the end of the data
// or of an input block. Each case here runs the product decoder with each
// loop forced and the reference decoder; both must give the bytes worked
// out from the items the stream was made of, and agree on the CRC, the
// progress characters and the bytes taken from the archive. Damaged and
// cut-short streams have no bytes to work out: there the two must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode/bit_reservoir.h"
#include "decode_support.h"

namespace {

using dtest::bin;
using dtest::bytes;
using zalx::loop_choice;

// A stream assembled item by item, with the bytes each item stands for.
struct items {
  std::string bits;
  bytes out;
  std::vector<std::size_t> ends;  // out.size() after each item

  void literal(std::uint8_t byte) {
    bits += '0';
    bits += bin(byte, 8);
    bits += ' ';
    out.push_back(byte);
    ends.push_back(out.size());
  }
  void literals(const bytes& text) {
    for (std::uint8_t b : text) literal(b);
  }
  // A match given by its codes, with the length and the distance back that
  // the code tables give them; a source before the first byte reads 0.
  void match(const char* codes, int length, std::size_t back) {
    bits += codes;
    bits += " ";
    for (int i = 0; i < length; ++i) out.push_back(out.size() >= back ? out[out.size() - back] : 0);
    ends.push_back(out.size());
  }
  // What an entry of `size` bytes gives: a match is copied whole, even
  // past the entry's end.
  bytes entry_of(std::size_t size) const {
    auto end = std::lower_bound(ends.begin(), ends.end(), size);
    return bytes(out.begin(),
                 out.begin() + static_cast<std::ptrdiff_t>(end == ends.end() ? out.size() : *end));
  }
  // 4 bytes from 2 back, 3 from 1 back, 8 from 7681 back, 256 from 1 back.
  void match_4_back_2() { match("10 1 0 000000001", 4, 2); }
  void match_3_back_1() { match("10 0 0 000000000", 3, 1); }
  void match_8_back_7681() { match("110 11 1111 0000000000000", 8, 7681); }
  void match_256_back_1() { match("1111111 1111111 0 000000000", 256, 1); }
  // `count` more bytes, mostly in long matches.
  void fill(std::size_t count) {
    std::size_t until = out.size() + count;
    if (count > 0) literal('Z');
    while (until - out.size() >= 256) match_256_back_1();
    while (out.size() < until) literal('Z');
  }
};

// Bytes the data holds after its end (compressed_size): a decoder that took
// them would decode them.
const bytes BEYOND(16, 0xFF);

// Literal items that follow the entry's last byte: a run that ran on would
// store and count them.
const bytes RUN_ON = dtest::repeat("\xC3\x3C", 12);

dtest::entry_input input_of(const std::string& bits, std::size_t original_size) {
  dtest::entry_input input;
  input.data = dtest::pack_bits(bits);
  input.original_size = static_cast<std::int32_t>(original_size);
  input.after = BEYOND;
  return input;
}

dtest::decode_outcome run_product(loop_choice loop, const dtest::entry_input& input) {
  dtest::forced_loop forced(loop);
  return dtest::run_decoder(zalx::decode_fast, input);
}

// The product decoder agrees with the reference on everything a run shows.
void expect_alike(const dtest::decode_outcome& product, const dtest::decode_outcome& reference) {
  EXPECT_EQ(product.ended, reference.ended);
  EXPECT_EQ(product.output, reference.output);
  EXPECT_EQ(product.crc, reference.crc);
  EXPECT_EQ(product.console, reference.console);
  EXPECT_EQ(product.size_left, reference.size_left);
  EXPECT_EQ(product.position, reference.position);
}

// Both decoders give `expected`, with one progress character for the
// window and one for each full area, and agree on the rest.
void expect_decodes_to(loop_choice loop, const dtest::entry_input& input, const bytes& expected) {
  dtest::decode_outcome product = run_product(loop, input);
  dtest::decode_outcome reference = dtest::run_decoder(ref::decode_fast_simple, input);
  EXPECT_EQ(reference.output, expected) << zalw::printable(reference.output, 64);
  EXPECT_EQ(product.output, expected) << zalw::printable(product.output, 64);
  EXPECT_EQ(product.crc, zalw::crc32(expected));
  EXPECT_EQ(product.console,
            zalw::progress_text(1 + static_cast<int>(expected.size() / zalx::WINDOW_SIZE)));
  expect_alike(product, reference);
}

// The longest run the loop takes in one step is six literals; the lengths
// go well past two steps.
constexpr int LONGEST_RUN = 15;

// --- runs of every length, and what follows them ---

enum class after_run { match, two_matches, far_match, entry_end };

const after_run AFTER_RUN[] = {after_run::match, after_run::two_matches, after_run::far_match,
                               after_run::entry_end};

std::string after_run_name(after_run a) {
  switch (a) {
    case after_run::match: return "then_a_match";
    case after_run::two_matches: return "then_two_matches";
    case after_run::far_match: return "then_a_far_match";
    case after_run::entry_end: return "then_the_entry_end";
  }
  return "?";
}

void PrintTo(after_run a, std::ostream* os) { *os << after_run_name(a); }

void follow(items& s, after_run a) {
  switch (a) {
    case after_run::match: s.match_4_back_2(); break;
    case after_run::two_matches:
      s.match_3_back_1();
      s.match_4_back_2();
      break;
    case after_run::far_match: s.match_8_back_7681(); break;
    case after_run::entry_end: break;
  }
}

using run_case = std::tuple<int, after_run, loop_choice>;

class FastLiteralRun : public testing::TestWithParam<run_case> {};

// A run at the stream's start, then what follows it, then runs of the same
// length twice more with the same thing after each; then literals that
// the entry's size leaves out.
TEST_P(FastLiteralRun, EveryLengthDecodesToItsBytes) {
  const auto& [length, after, loop] = GetParam();
  items s;
  for (int round = 0; round < 3; ++round) {
    s.literals(zalw::noise(static_cast<std::size_t>(length), 100u + static_cast<unsigned>(round)));
    follow(s, after);
  }
  const bytes expected = s.out;
  s.literals(RUN_ON);
  expect_decodes_to(loop, input_of(s.bits, expected.size()), expected);
}

std::string fast_literal_run_name(const testing::TestParamInfo<run_case>& info) {
  return std::to_string(std::get<0>(info.param)) + "_literals_" +
         after_run_name(std::get<1>(info.param)) + "_" + dtest::loop_name(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Lengths, FastLiteralRun,
                         testing::Combine(testing::Range(0, LONGEST_RUN + 1),
                                          testing::ValuesIn(AFTER_RUN),
                                          testing::ValuesIn(dtest::FORCED_LOOPS)),
                         fast_literal_run_name);

// --- stretches that end at every position of a mix of runs and matches ---

// Runs of several lengths, around one and two steps, between matches.
void append_mixed_tail(items& s, std::uint32_t seed) {
  const int runs[] = {13, 5, 7, 6, 1, 12};
  for (int r : runs) {
    s.literals(zalw::noise(static_cast<std::size_t>(r), seed++));
    if (r % 2 != 0) {
      s.match_4_back_2();
    } else {
      s.match_3_back_1();
    }
  }
}
std::size_t tail_bytes() {
  items s;
  append_mixed_tail(s, 0);
  return s.out.size();
}

enum class stretch_end {
  entry_end,            // the entry ends inside the tail
  entry_end_at_area,    // the entry ends at the first area's end
  first_area_end,       // the first area is handed on inside the tail
  last_area_end,        // the last one, after which the history moves
  area_end_second_time  // the first area's end once the window went round
};

const stretch_end STRETCH_ENDS[] = {stretch_end::entry_end, stretch_end::entry_end_at_area,
                                    stretch_end::first_area_end, stretch_end::last_area_end,
                                    stretch_end::area_end_second_time};

std::string stretch_end_name(stretch_end e) {
  switch (e) {
    case stretch_end::entry_end: return "entry_end";
    case stretch_end::entry_end_at_area: return "entry_end_at_area_end";
    case stretch_end::first_area_end: return "first_area_end";
    case stretch_end::last_area_end: return "last_area_end";
    case stretch_end::area_end_second_time: return "area_end_after_the_history_moved";
  }
  return "?";
}

void PrintTo(stretch_end e, std::ostream* os) { *os << stretch_end_name(e); }

using stretch_case = std::tuple<stretch_end, int, loop_choice>;

class FastStretchEnd : public testing::TestWithParam<stretch_case> {};

// The tail starts `before` bytes ahead of the boundary, so that the
// boundary falls at each of its positions in turn: inside a run, at its
// first or last byte, inside a match or right after one.
TEST_P(FastStretchEnd, EndsAtEveryPositionOfRunsAndMatches) {
  const auto& [end, before, loop] = GetParam();
  const auto back = static_cast<std::size_t>(before);
  constexpr std::size_t AREA = zalx::WINDOW_SIZE;
  std::size_t boundary = 0;
  switch (end) {
    case stretch_end::entry_end: boundary = 1000; break;
    case stretch_end::entry_end_at_area:
    case stretch_end::first_area_end: boundary = AREA; break;
    case stretch_end::last_area_end: boundary = zalx::WINDOW_AREAS * AREA; break;
    case stretch_end::area_end_second_time: boundary = (zalx::WINDOW_AREAS + 1) * AREA; break;
  }
  items s;
  s.fill(boundary - back);
  append_mixed_tail(s, 7);
  std::size_t size = s.out.size();
  if (end == stretch_end::entry_end || end == stretch_end::entry_end_at_area) size = boundary;
  const bytes expected = s.entry_of(size);
  s.literals(RUN_ON);
  expect_decodes_to(loop, input_of(s.bits, size), expected);
}

std::string fast_stretch_end_name(const testing::TestParamInfo<stretch_case>& info) {
  return stretch_end_name(std::get<0>(info.param)) + "_tail_from_" +
         std::to_string(std::get<1>(info.param)) + "_before_" +
         dtest::loop_name(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, FastStretchEnd,
                         testing::Combine(testing::ValuesIn(STRETCH_ENDS),
                                          testing::Range(0, static_cast<int>(tail_bytes()) + 1),
                                          testing::ValuesIn(dtest::FORCED_LOOPS)),
                         fast_stretch_end_name);

// --- the end of the data and of the input block ---

// Literal items only: cut anywhere and followed by 0-bits, the stream still
// decodes as literals, each the eight bits after its place's first one.
bytes literals_of_zero_padded(const std::string& bits, std::size_t keep_bytes, std::size_t count) {
  bytes packed = dtest::pack_bits(bits);
  packed.resize(keep_bytes);
  packed.resize(keep_bytes + (count * 9 + 7) / 8 + 1, 0);
  bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned byte = 0;
    for (std::size_t b = 9 * i + 1; b < 9 * i + 9; ++b)
      byte = byte << 1 | ((packed[b / 8] >> (7 - b % 8)) & 1u);
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

const std::size_t SHORT_LITERALS = 40;
const std::size_t SHORT_DATA = (SHORT_LITERALS * 9 + 7) / 8;

using cut_case = std::tuple<int, loop_choice>;

std::string cut_case_name(const testing::TestParamInfo<cut_case>& info) {
  return std::to_string(std::get<0>(info.param)) + "_bytes_" +
         dtest::loop_name(std::get<1>(info.param));
}

class FastDataEnd : public testing::TestWithParam<cut_case> {};

// The data ends after `kept` of its bytes, at each place of a run in turn;
// asked for more bytes than that, both decoders go on with 0-bits, and
// neither takes the bytes after the data.
TEST_P(FastDataEnd, RunsGoOnWithZeroBitsAfterTheData) {
  const auto& [kept, loop] = GetParam();
  items s;
  s.literals(zalw::noise(SHORT_LITERALS, 5));
  const std::size_t wanted = SHORT_LITERALS + 10;
  dtest::entry_input input = input_of(s.bits, wanted);
  input.data.resize(static_cast<std::size_t>(kept));
  expect_decodes_to(loop, input,
                    literals_of_zero_padded(s.bits, static_cast<std::size_t>(kept), wanted));
}

// The archive ends `kept` bytes into data that it says is longer: each byte
// missing enters as 0xFF, which decodes as long matches. No bytes to work
// out by hand here; the two decoders must agree.
TEST_P(FastDataEnd, RunsBeforeAMissingByteDecodeAlike) {
  const auto& [kept, loop] = GetParam();
  items s;
  s.literals(zalw::noise(SHORT_LITERALS, 6));
  dtest::entry_input input = input_of(s.bits, 3 * SHORT_LITERALS);
  input.data.resize(static_cast<std::size_t>(kept));
  input.compressed_size = kept + 12;
  input.after.clear();
  expect_alike(run_product(loop, input), dtest::run_decoder(ref::decode_fast_simple, input));
}

std::string fast_data_end_name(const testing::TestParamInfo<cut_case>& info) {
  return std::to_string(std::get<0>(info.param)) + "_matches_ahead_" +
         dtest::loop_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Cuts, FastDataEnd,
                         testing::Combine(testing::Range(0, static_cast<int>(SHORT_DATA) + 1),
                                          testing::ValuesIn(dtest::FORCED_LOOPS)),
                         cut_case_name);

// Enough literals for the data to be read in input blocks of its own.
const std::size_t LONG_LITERALS = (zalx::DIRECT_INPUT_FROM + zalx::INPUT_BLOCK / 8) * 8 / 9 + 1;

class FastInputBlock : public testing::TestWithParam<cut_case> {};

// Matches of 16 bits ahead of a long run of literals move its items by
// 7 bits each, so that across `lead` of them the first input block's end
// falls at every place of a literal item.
TEST_P(FastInputBlock, RunsAcrossTheBlockEndAtEveryBitDecodeToTheirBytes) {
  const auto& [lead, loop] = GetParam();
  items s;
  s.literal('a');
  for (int i = 0; i < lead; ++i) s.match_3_back_1();
  s.literals(zalw::noise(LONG_LITERALS, 9));
  const bytes expected = s.out;
  s.literals(RUN_ON);
  expect_decodes_to(loop, input_of(s.bits, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Phases, FastInputBlock,
                         testing::Combine(testing::Range(0, 9),
                                          testing::ValuesIn(dtest::FORCED_LOOPS)),
                         fast_data_end_name);

class FastDirectDataEnd : public testing::TestWithParam<cut_case> {};

// Where the first input block's data ends: its fresh bytes start at an
// aligned place.
constexpr auto FIRST_BLOCK_DATA = static_cast<int>(zalx::INPUT_BLOCK - zalx::INPUT_ALIGNMENT);

// Data read in blocks of its own that ends near where the first block
// does: the 0-bits after it come from the block's own tail, or from a
// block of nothing but zeros.
TEST_P(FastDirectDataEnd, RunsGoOnWithZeroBitsAfterTheData) {
  const auto& [offset, loop] = GetParam();
  items s;
  s.literals(zalw::noise(LONG_LITERALS, 10));
  const auto kept = static_cast<std::size_t>(FIRST_BLOCK_DATA + offset);
  dtest::entry_input input = input_of(s.bits, LONG_LITERALS);
  input.data.resize(kept);
  expect_decodes_to(loop, input, literals_of_zero_padded(s.bits, kept, LONG_LITERALS));
}

std::string fast_direct_data_end_name(const testing::TestParamInfo<cut_case>& info) {
  int offset = std::get<0>(info.param);
  return "first_block_" + std::string(offset < 0 ? "less_" : "plus_") +
         std::to_string(offset < 0 ? -offset : offset) + "_" +
         dtest::loop_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Cuts, FastDirectDataEnd,
                         testing::Combine(testing::Range(-12, 21),
                                          testing::ValuesIn(dtest::FORCED_LOOPS)),
                         fast_direct_data_end_name);

// --- damaged and cut-short streams made mostly of runs ---

// Runs of every length up to past two steps between short repeats, which
// the encoder codes as matches.
bytes literal_heavy_text(std::size_t size) {
  std::mt19937 random(21);
  bytes out;
  while (out.size() < size) {
    bytes run = zalw::noise(random() % (LONGEST_RUN + 1), random);
    out.insert(out.end(), run.begin(), run.end());
    if (out.size() > 8 && random() % 3 != 0) {
      std::size_t back = 1 + random() % 8;
      std::size_t length = 3 + random() % 6;
      for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - back]);
    }
  }
  out.resize(size);
  return out;
}

class FastRunsDamaged : public testing::TestWithParam<loop_choice> {};

TEST_P(FastRunsDamaged, FlippedBitsAndCutsDecodeAlike) {
  const loop_choice loop = GetParam();
  const bytes plain = literal_heavy_text(60000);
  dtest::entry_input good;
  good.data = zalw::encode_fast(plain);
  good.original_size = static_cast<std::int32_t>(plain.size());
  good.after = BEYOND;
  {
    dtest::decode_outcome product = run_product(loop, good);
    ASSERT_EQ(product.output, plain);
    expect_alike(product, dtest::run_decoder(ref::decode_fast_simple, good));
  }
  // A sweep of seeds, each flipping a few bits: no seed is a kind of its own.
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    dtest::entry_input bad = good;
    for (int flips = 1 + round % 4; flips > 0; --flips)
      bad.data[random() % bad.data.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    expect_alike(run_product(loop, bad), dtest::run_decoder(ref::decode_fast_simple, bad));
  }
  // Cut short at a sweep of places, each asking for the whole size.
  for (std::size_t kept = 0; kept < good.data.size(); kept += 1 + good.data.size() / 37) {
    SCOPED_TRACE(kept);
    dtest::entry_input cut = good;
    cut.data.resize(kept);
    expect_alike(run_product(loop, cut), dtest::run_decoder(ref::decode_fast_simple, cut));
  }
}

std::string fast_runs_damaged_name(const testing::TestParamInfo<loop_choice>& info) {
  return dtest::loop_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Loops, FastRunsDamaged, testing::ValuesIn(dtest::FORCED_LOOPS),
                         fast_runs_damaged_name);

}  // namespace
