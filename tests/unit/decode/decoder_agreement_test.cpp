// The product decoders read bits from a wide reservoir and tables packed for
// speed into a linear window; the reference decoders take one code at a
// time through bit_buffer into a circular one.
// Both must give the same bytes, the same progress characters and the same
// ending, on good streams and on damaged ones, so that speed never changes
// behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive.h"
#include "code_sets.h"
#include "decode/bit_reservoir.h"
#include "decode/decode.h"
#include "decode_support.h"
#include "driver/driver.h"
#include "reference_decoders.h"
#include "zal_writer.h"

namespace {

struct decode_result {
  std::string console;
  zalw::bytes output;
  std::uint32_t crc;          // crc_value()
  int status;                 // -1: the decoder returned; else the status of a fatal ending
  std::uint32_t left;         // compressed bytes left untaken
  zalx::decoder_state state;  // the tables and block count left behind
  bool operator==(const decode_result&) const = default;
};

// Runs `decoder` on one entry's data from a fresh process's state, or from
// `start` (the tables an earlier entry left).
decode_result run_decoder(void (*decoder)(), const zalw::bytes& data, std::int32_t original_size,
                          const zalx::decoder_state* start = nullptr) {
  if (start != nullptr) {
    zalx::restore_decoder_state(*start);
  } else {
    zalx::reset_decoder_state();
  }
  std::FILE* archive = std::tmpfile();
  std::fwrite(data.data(), 1, data.size(), archive);
  std::rewind(archive);
  std::FILE* output = std::tmpfile();
  zalx::archive_file = archive;
  zalx::output_file = output;
  zalx::test_mode = false;
  zalx::entry_header.entry_type = zalx::TYPE_BINARY;
  zalx::entry_header.host_system = 0;
  zalx::entry_header.compressed_size = static_cast<std::int32_t>(data.size());
  zalx::entry_header.original_size = original_size;
  zalx::spinner_index = 0;
  zalx::crc_start();
  decode_result result{};
  result.status = -1;
  testing::internal::CaptureStdout();
  try {
    decoder();
  } catch (const zalx::process_ended& ended) {
    result.status = ended.status;
    zalx::release_decode_buffers();
  }
  std::fflush(stdout);
  result.console = testing::internal::GetCapturedStdout();
  result.crc = zalx::crc_value();
  result.left = static_cast<std::uint32_t>(zalx::entry_header.compressed_size);
  result.state = zalx::save_decoder_state();
  std::fflush(output);
  std::rewind(output);
  int c;
  while ((c = std::fgetc(output)) != EOF) result.output.push_back(static_cast<std::uint8_t>(c));
  std::fclose(output);
  std::fclose(archive);
  zalx::archive_file = nullptr;
  zalx::output_file = nullptr;
  return result;
}

// A short account of a result, for a failure's message.
void PrintTo(const decode_result& r, std::ostream* os) {
  *os << "{status " << r.status << ", " << r.output.size() << " bytes out, " << r.console.size()
      << " console bytes, crc " << r.crc << ", " << r.left << " bytes untaken, block_left "
      << r.state.block_left << ", tables " << (r.state == zalx::decoder_state{} ? "zero" : "set")
      << "}";
}

zalw::bytes sample_text(std::size_t size) {
  static const char* words[] = {"window ", "match ", "literal ", "code\n", "table ",
                                "bits ",   "the ",   "of ",      "zal ",   "entry "};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) text += words[random() % 10];
  text.resize(size);
  return zalw::to_bytes(text);
}

// Flips `flips` random bits of `data`; seed chooses which.
zalw::bytes damaged(zalw::bytes data, unsigned seed, int flips) {
  std::mt19937 random(seed);
  for (int i = 0; i < flips && !data.empty(); ++i)
    data[random() % data.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
  return data;
}

struct stream_case {
  const char* name;
  int method;  // 1 or 4
  zalw::lz_options lz;
};

const stream_case stream_cases[] = {
    {"plain", 1, {}},
    {"tiny blocks", 1, {.block_symbols = 7}},
    // Blocks of two sizes in turn, the first few thousand symbols read
    // without the fused table, the short blocks without fused matches.
    {"short and long blocks", 1, {.block_symbols = 300, .other_block_symbols = 3000}},
    // Codes of every length from 1 to 16, so that many matches do not fit a
    // fused entry, and some literals take the tree.
    {"long codes", 1, {.long_codes = true}},
    {"long codes in tiny blocks", 1, {.block_symbols = 40, .long_codes = true}},
    {"single pretree", 1, {.single_pretree = true}},
    {"literals only", 1, {.literals_only = true}},
    {"method 4", 4, {}},
};

using zalx::loop_choice;

constexpr zalx::fused_choice FUSED_CHOICES[] = {
    zalx::fused_choice::by_budget, zalx::fused_choice::never, zalx::fused_choice::always};

// Every product decoder runs with each loop forced: the portable one, and
// the clone wherever the processor has its features.
class DecoderAgreementByLoop : public testing::TestWithParam<loop_choice> {
 protected:
  dtest::forced_loop loop_{GetParam()};
};

std::string loop_case_name(const testing::TestParamInfo<loop_choice>& info) {
  return dtest::loop_name(info.param);
}

// Each kind of stream, through each loop.
class StreamAgreement : public testing::TestWithParam<std::tuple<stream_case, loop_choice>> {
 protected:
  dtest::forced_loop loop_{std::get<1>(GetParam())};
};

std::string stream_case_name(
    const testing::TestParamInfo<std::tuple<stream_case, loop_choice>>& info) {
  return dtest::test_name(std::get<0>(info.param).name) + "_" +
         dtest::loop_name(std::get<1>(info.param));
}

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

// One kind of stream made of `plain`, with the product decoder and the
// reference for its method.
struct coded_stream {
  zalw::bytes data;
  void (*product)();
  void (*reference)();
  std::int32_t size;
};

coded_stream code(const stream_case& c, const zalw::bytes& plain) {
  if (c.method == 4)
    return {zalw::encode_fast(plain), zalx::decode_fast, ref::decode_fast_simple,
            static_cast<std::int32_t>(plain.size())};
  return {zalw::encode_huffman_lz(plain, c.lz), zalx::decode_huffman_lz,
          ref::decode_huffman_lz_simple, static_cast<std::int32_t>(plain.size())};
}

// The good stream decodes to `plain`, and alike in both decoders.
void expect_good_alike(const coded_stream& s, const zalw::bytes& plain) {
  decode_result good = run_decoder(s.product, s.data, s.size);
  EXPECT_EQ(good.status, -1);
  EXPECT_EQ(good.output, plain);
  EXPECT_EQ(good, run_decoder(s.reference, s.data, s.size));
}

TEST_P(StreamAgreement, GoodAndDamagedStreamsDecodeAlike) {
  const zalw::bytes plain = sample_text(70000);
  const coded_stream s = code(std::get<0>(GetParam()), plain);
  expect_good_alike(s, plain);
  // A sweep of seeds, each flipping a few bits: no seed is a kind of its own.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    zalw::bytes bad = damaged(s.data, seed, 1 + static_cast<int>(seed % 4));
    ASSERT_EQ(run_decoder(s.product, bad, s.size), run_decoder(s.reference, bad, s.size));
  }
  // Cut short, and asked for more than the data holds.
  zalw::bytes cut(s.data.begin(), s.data.begin() + static_cast<std::ptrdiff_t>(s.data.size() / 2));
  ASSERT_EQ(run_decoder(s.product, cut, s.size), run_decoder(s.reference, cut, s.size));
  ASSERT_EQ(run_decoder(s.product, s.data, s.size + 30000),
            run_decoder(s.reference, s.data, s.size + 30000));
}

// A fatal ending ends the process, so how far the input block had been
// topped up by then is no part of its outcome: once the data outgrows one
// block, the two decoders, which refill their bits at other moments, may
// have read different amounts when the ending comes.
decode_result without_read_ahead(decode_result r) {
  if (r.status != -1) r.left = 0;
  return r;
}

// Streams long enough for the window to hand on all its areas twice and
// move its history to the front each time, good and damaged.
TEST_P(StreamAgreement, StreamsThroughEveryAreaDecodeAlike) {
  const zalw::bytes plain = sample_text(2 * zalx::WINDOW_AREAS * zalx::WINDOW_SIZE + 30000);
  const coded_stream s = code(std::get<0>(GetParam()), plain);
  expect_good_alike(s, plain);
  // A sweep of seeds, as above.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    zalw::bytes bad = damaged(s.data, seed, 1 + static_cast<int>(seed % 4));
    ASSERT_EQ(without_read_ahead(run_decoder(s.product, bad, s.size)),
              without_read_ahead(run_decoder(s.reference, bad, s.size)));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamAgreement,
                         testing::Combine(testing::ValuesIn(stream_cases),
                                          testing::ValuesIn(dtest::FORCED_LOOPS)),
                         stream_case_name);

// Small blocks and long codes, with matches that reach far back: a block
// header can leave few bits waiting just before a match whose codes and
// extra bits are long, which the product loop must refill for. The draws are
// those of the generator that first showed the fault; its eighth entry
// is the one that did, so the rounds stay one sequence of draws.
TEST_P(DecoderAgreementByLoop, FarMatchesAfterSmallBlocksDecodeAlike) {
  std::mt19937 random(4);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::size_t size = 30000 + random() % 40000;
    // Draws once spent on a base text that the entries never used.
    for (int i = 0; i < 20000; ++i) (void)(random() % 4 != 0 ? random() % 3 : random() % 256);
    zalw::bytes plain;
    while (plain.size() < size) {
      if (plain.size() > 17000 && random() % 2 != 0) {
        std::size_t reach = std::min<std::size_t>(plain.size(), 26000) - 16384;
        std::size_t back = 16384 + random() % reach;
        std::size_t length = 3 + random() % 250;
        for (std::size_t i = 0; i < length; ++i) plain.push_back(plain[plain.size() - back]);
      } else {
        plain.push_back(static_cast<std::uint8_t>(random() % 256));
      }
    }
    zalw::lz_options options;
    options.block_symbols = 5 + static_cast<int>(random() % 200);
    options.long_codes = random() % 4 != 0;
    zalw::bytes data = zalw::encode_huffman_lz(plain, options);
    auto original = static_cast<std::int32_t>(plain.size());
    decode_result product = run_decoder(zalx::decode_huffman_lz, data, original);
    ASSERT_EQ(product.status, -1);
    ASSERT_EQ(product.output, plain);
    ASSERT_EQ(product, run_decoder(ref::decode_huffman_lz_simple, data, original));
  }
}

// The fused loop and the lookup loop bound a stretch by the input block as
// well as by the window: a stretch near the block's end is cut short and
// the block topped up before the next. Entries whose data runs past the
// first block, shifted a byte at a time so that the block's end falls at
// every place in a symbol, in every loop, with codes of every length (a
// literal of up to 16 bits takes more input than the byte it gives); and,
// through the zero tail, an entry asked for more than its data holds.
TEST_P(DecoderAgreementByLoop, StretchesAtTheInputBlocksEndDecodeAlike) {
  const zalw::bytes text = sample_text(30000);
  int past_the_block = 0;
  for (std::size_t shift = 0; shift < 24; ++shift) {
    SCOPED_TRACE(shift);
    // Literals of random bytes around the block's end, matches after.
    zalw::bytes plain = zalw::noise(shift + 68000, static_cast<std::uint32_t>(shift));
    plain.insert(plain.end(), text.begin(), text.end());
    zalw::lz_options options;
    options.long_codes = shift % 2 != 0;
    const zalw::bytes data = zalw::encode_huffman_lz(plain, options);
    past_the_block += data.size() > zalx::INPUT_BLOCK;
    const auto size = static_cast<std::int32_t>(plain.size());
    for (zalx::fused_choice fused : FUSED_CHOICES) {
      SCOPED_TRACE(static_cast<int>(fused));
      dtest::forced_loop forced(GetParam(), fused);
      const decode_result product = run_decoder(zalx::decode_huffman_lz, data, size);
      ASSERT_EQ(product.status, -1);
      ASSERT_EQ(product.output, plain);
      ASSERT_EQ(product, run_decoder(ref::decode_huffman_lz_simple, data, size));
      const std::int32_t more = size + 5000 + static_cast<std::int32_t>(shift);
      ASSERT_EQ(run_decoder(zalx::decode_huffman_lz, data, more),
                run_decoder(ref::decode_huffman_lz_simple, data, more));
    }
  }
  EXPECT_EQ(past_the_block, 24) << "the entries' data must outgrow one input block";
}

// A stretch ends where the area is full: entries shifted a byte at a time
// ahead of long matches and literals, so that an area's end and the
// window's move fall at every place of a match and after every kind of
// symbol, in every loop.
TEST_P(DecoderAgreementByLoop, StretchesAtEveryPlaceOfAnAreasEndDecodeAlike) {
  const zalw::bytes text = sample_text(2 * zalx::WINDOW_AREAS * zalx::WINDOW_SIZE);
  for (std::size_t shift = 0; shift < 260; shift += 7) {
    SCOPED_TRACE(shift);
    zalw::bytes plain = zalw::noise(shift, static_cast<std::uint32_t>(shift));
    // Matches of up to 256 bytes: runs of one byte between the words.
    for (std::size_t i = 0; i < text.size(); i += 4000) {
      plain.insert(plain.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                   text.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3700, text.size())));
      plain.insert(plain.end(), 300, static_cast<std::uint8_t>('a' + i / 4000 % 26));
    }
    zalw::lz_options options;
    options.long_codes = shift % 2 != 0;
    const zalw::bytes data = zalw::encode_huffman_lz(plain, options);
    const auto size = static_cast<std::int32_t>(plain.size());
    for (zalx::fused_choice fused : FUSED_CHOICES) {
      SCOPED_TRACE(static_cast<int>(fused));
      dtest::forced_loop forced(GetParam(), fused);
      const decode_result product = run_decoder(zalx::decode_huffman_lz, data, size);
      ASSERT_EQ(product.status, -1);
      ASSERT_EQ(product.output, plain);
      ASSERT_EQ(product, run_decoder(ref::decode_huffman_lz_simple, data, size));
    }
  }
}

// A sweep over one generator's draws: no round is a kind of its own.
TEST_P(DecoderAgreementByLoop, RandomBytesDecodeAlike) {
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const zalw::bytes noise = zalw::noise(static_cast<std::size_t>(random() % 3000), random);
    auto size = static_cast<std::int32_t>(random() % 40000);
    ASSERT_EQ(run_decoder(zalx::decode_huffman_lz, noise, size),
              run_decoder(ref::decode_huffman_lz_simple, noise, size));
    ASSERT_EQ(run_decoder(zalx::decode_fast, noise, size),
              run_decoder(ref::decode_fast_simple, noise, size));
  }
}

// The packed copy that a build fills as it goes must equal a packing of the
// finished table, whatever the set: complete, damaged, or empty (which
// leaves the old table in force with the new lengths).
TEST(DecoderAgreement, PackedTableFollowsEveryBuild) {
  std::mt19937 random(11);
  std::vector<std::uint16_t> table(4096), packed(4096), expected(4096);
  int builds = 0;
  testing::internal::CaptureStdout();  // refused sets print their fatal message
  for (int round = 0; round < 4000; ++round) {
    bool literal = round % 2 == 0;
    int symbols = literal ? zalx::LITERAL_SYMBOLS : zalx::DISTANCE_SYMBOLS;
    int bits = literal ? zalx::LITERAL_TABLE_BITS : zalx::SMALL_TABLE_BITS;
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(symbols));
    // Mostly complete codes from a random split, now and then anything.
    if (round % 7 == 0) {
      for (auto& l : lengths) l = static_cast<std::uint8_t>(random() % 17);
    } else if (round % 11 != 0) {
      std::uint32_t room = 1u << 16;
      for (std::size_t s = 0; s < lengths.size() && room > 0; ++s) {
        int l = 1 + static_cast<int>(random() % 16);
        while ((1u << (16 - l)) > room) ++l;
        if (random() % 3 == 0) continue;
        lengths[s] = static_cast<std::uint8_t>(l);
        room -= 1u << (16 - l);
      }
      if (room != 0) continue;
    }
    try {
      zalx::build_decode_table(symbols, lengths.data(), bits, table.data(), 1 << bits,
                               packed.data());
    } catch (const zalx::process_ended&) {
      continue;
    }
    ++builds;
    zalx::pack_lookup(table.data(), 1 << bits, symbols, lengths.data(), expected.data());
    if (!std::equal(packed.begin(), packed.begin() + (1 << bits), expected.begin())) {
      testing::internal::GetCapturedStdout();
      FAIL() << "round " << round;
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(builds, 1000);
}

// Whole entries whose blocks carry every kind of code set (code_sets.h), decoded by the product loop
// and by the reference from the tables an ordinary entry left: the symbols
// are random bits, so every kind of entry meets every kind of table. The
// rounds are a sweep over the generators' draws.
TEST_P(DecoderAgreementByLoop, BlocksWithAnyCodeSetDecodeAlike) {
  dtest::set_maker sets{std::mt19937(31)};
  std::mt19937 random(77);
  const zalw::bytes plain = sample_text(30000);
  // The tables an ordinary entry leaves, for the empty sets to keep.
  run_decoder(zalx::decode_huffman_lz, zalw::encode_huffman_lz(plain),
              static_cast<std::int32_t>(plain.size()));
  const zalx::decoder_state after_ordinary = zalx::save_decoder_state();
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    zalw::raw_block block;
    // Short blocks without fused matches, and long ones with them.
    block.symbol_count = static_cast<std::uint16_t>(50 + random() % 6000);
    auto lengths_of = [&](dtest::set_maker::kind k, int symbols) {
      std::vector<std::uint8_t> l(static_cast<std::size_t>(symbols));
      switch (k) {
        case dtest::set_maker::COMPLETE: return sets.complete(symbols, random() % 2 != 0 ? 16 : 10);
        case dtest::set_maker::STAIRCASE:
          return dtest::set_maker::staircase(
              symbols, static_cast<int>(random() % static_cast<unsigned>(symbols - 16)));
        case dtest::set_maker::OVER_FULL: {
          std::vector<std::uint8_t> a = sets.complete(symbols / 2, 8),
                                    b = sets.complete(symbols - symbols / 2, 8);
          std::copy(a.begin(), a.end(), l.begin());
          std::copy(b.begin(), b.end(), l.begin() + symbols / 2);
          return l;
        }
        case dtest::set_maker::ANYTHING:
          for (auto& v : l) v = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 17 : 0);
          return l;
        default: return l;  // EMPTY: all zero
      }
    };
    auto literal = static_cast<dtest::set_maker::kind>(random() % dtest::set_maker::KINDS);
    auto distance = static_cast<dtest::set_maker::kind>(random() % dtest::set_maker::KINDS);
    if (literal == dtest::set_maker::SINGLE) {
      block.literal_single = static_cast<int>(random() % 512);
    } else {
      block.literal_lengths = lengths_of(literal, zalx::LITERAL_SYMBOLS);
    }
    if (distance == dtest::set_maker::SINGLE) {
      block.distance_single = static_cast<int>(random() % 32);
    } else {
      block.distance_lengths = lengths_of(distance, zalx::DISTANCE_SYMBOLS);
    }
    zalw::bytes data = zalw::raw_block_header(block);
    for (std::size_t i = 0, n = 2000 + random() % 20000; i < n; ++i)
      data.push_back(static_cast<std::uint8_t>(random()));
    // Within the block (an ending of its own when the sets hold), or on
    // into block headers read from random bits.
    auto size = static_cast<std::int32_t>(round % 4 < 2 ? 1 + random() % block.symbol_count
                                                        : 1000 + random() % 300000);
    const zalx::decoder_state* start = round % 2 == 0 ? &after_ordinary : nullptr;
    // The product's rule, and each loop forced for every block, in turn
    // over the other choices above.
    const zalx::fused_choice fused = FUSED_CHOICES[round / 4 % 3];
    dtest::forced_loop forced(GetParam(), fused);
    decode_result product = run_decoder(zalx::decode_huffman_lz, data, size, start);
    ASSERT_EQ(product, run_decoder(ref::decode_huffman_lz_simple, data, size, start));
    decoded += product.status == -1;
  }
  EXPECT_GT(decoded, 100) << "too few entries were decoded to their end";
}

INSTANTIATE_TEST_SUITE_P(Loops, DecoderAgreementByLoop, testing::ValuesIn(dtest::FORCED_LOOPS),
                         loop_case_name);

}  // namespace
