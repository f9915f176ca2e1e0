// The product decoders read bits from a wide reservoir and tables packed for
// speed into a linear window; the reference decoders take one code at a
// time through bit_buffer into a circular one.
// Both must give the same bytes, the same progress characters and the same
// ending, on good streams and on damaged ones, so that speed never changes
// behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "archive/archive.h"
#include "decode/decode.h"
#include "driver/driver.h"
#include "reference_decoders.h"
#include "zal_writer.h"

namespace {

struct decode_result {
  std::string console;
  zalw::bytes output;
  std::uint32_t crc_value;
  int status;  // -1: the decoder returned; else the status of a fatal ending
  std::uint32_t left;  // compressed bytes left untaken
  zalx::decoder_state state;  // the tables and block count left behind
  bool operator==(const decode_result&) const = default;
};

decode_result run_decoder(void (*decoder)(), const zalw::bytes& data, std::int32_t original_size) {
  zalx::build_crc_table();
  zalx::reset_decoder_state();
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
  zalx::crc = 0xFFFFFFFFu;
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
  result.crc_value = zalx::crc;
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

zalw::bytes sample_text(std::size_t size) {
  static const char* words[] = {"window ", "match ", "literal ", "code\n", "table ", "bits ",
                                "the ", "of ", "zal ", "entry "};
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
    {"long codes", 1, {.long_codes = true}},
    {"single pretree", 1, {.single_pretree = true}},
    {"literals only", 1, {.literals_only = true}},
    {"method 4", 4, {}},
};

TEST(DecoderAgreement, GoodAndDamagedStreamsDecodeAlike) {
  const zalw::bytes plain = sample_text(70000);
  for (const stream_case& c : stream_cases) {
    SCOPED_TRACE(c.name);
    zalw::bytes data = c.method == 4 ? zalw::encode_fast(plain) : zalw::encode_huffman_lz(plain, c.lz);
    void (*fast)() = c.method == 4 ? zalx::decode_fast : zalx::decode_huffman_lz;
    void (*simple)() = c.method == 4 ? ref::decode_fast_simple : ref::decode_huffman_lz_simple;
    auto size = static_cast<std::int32_t>(plain.size());

    decode_result good = run_decoder(fast, data, size);
    EXPECT_EQ(good.status, -1);
    EXPECT_EQ(good.output, plain);
    EXPECT_EQ(good, run_decoder(simple, data, size));

    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      zalw::bytes bad = damaged(data, seed, 1 + static_cast<int>(seed % 4));
      ASSERT_EQ(run_decoder(fast, bad, size), run_decoder(simple, bad, size));
    }
    // Cut short, and asked for more than the data holds.
    zalw::bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    ASSERT_EQ(run_decoder(fast, cut, size), run_decoder(simple, cut, size));
    ASSERT_EQ(run_decoder(fast, data, size + 30000), run_decoder(simple, data, size + 30000));
  }
}

// Small blocks and long codes, with matches that reach far back: a block
// header can leave few bits waiting just before a match whose codes and
// extra bits are long, which the fast loop must refill for. The draws are
// those of the generator that first showed the fault; its eighth entry
// is the one that did.
TEST(DecoderAgreement, FarMatchesAfterSmallBlocksDecodeAlike) {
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
    decode_result fast = run_decoder(zalx::decode_huffman_lz, data, original);
    ASSERT_EQ(fast.status, -1);
    ASSERT_EQ(fast.output, plain);
    ASSERT_EQ(fast, run_decoder(ref::decode_huffman_lz_simple, data, original));
  }
}

TEST(DecoderAgreement, RandomBytesDecodeAlike) {
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    zalw::bytes noise(static_cast<std::size_t>(random() % 3000));
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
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

}  // namespace
