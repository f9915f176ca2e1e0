// Round trips: data of many shapes through our encoders and back through
// each decoder (the product's with each loop forced, and the reference)
// must give the same bytes, the same CRC, one progress character per window
// and leave the archive at the data's end.
// Each encoder option that forces a stream shape is used at least once,
// and the encoder's own statistics confirm the shape really occurred, so a
// case cannot pass by quietly testing an ordinary stream.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "decode_support.h"

namespace {

using dtest::bytes;

// Words are picked by a fixed linear congruential sequence, so a given size yields the same bytes
// on every run, and a shorter text is a prefix of a longer one.
bytes text(std::size_t size) {
  static const char* const words[] = {
      "the ",    "window ", "holds ",  "every ",  "byte ", "that ",   "a ",     "match ",
      "copies ", "from ",   "far ",    "back, ",  "and ",  "each ",   "block ", "sends ",
      "its ",    "codes ",  "anew.\n", "Lines ",  "end ",  "here;\n", "data ",  "of ",
      "length ", "table ",  "entry ",  "header ", "\t",    "42 ",     "1999 ",  "(ok) "};
  std::uint32_t x = 77;
  std::string out;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a sequence repeat after very few steps, so the index comes from bit 16
    // upwards. With 32 words, the remainder keeps bits 16 to 20.
    out += words[(x >> 16) % (sizeof words / sizeof words[0])];
  }
  // The last word usually overshoots; cutting it gives the exact size that the window boundary
  // cases (26623, 26624, 26625) depend on.
  out.resize(size);
  return dtest::text_bytes(out);
}

// Fixed-size records with counters, small floats and padding, as binary
// files have them.
bytes records(std::size_t size) {
  bytes out;
  for (std::uint32_t i = 0; out.size() < size; ++i) {
    // The third field wraps modulo 2^32, which is well defined for unsigned values: i % 7 == 5
    // gives 0x3D800000. Each record takes 16 bytes, low byte first whatever the machine's own byte
    // order.
    std::uint32_t fields[4] = {i, i * 3 + 0x10000, (i % 7) * 0x3F800000u, 0};
    for (std::uint32_t f : fields)
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
  }
  out.resize(size);
  return out;
}

// Repeated stretches at the position codes' far end (15872 back), long runs
// and short repeats, so that every length and position class can be used.
bytes fast_classes() {
  bytes block = zalw::noise(15872, 9);
  // The second copy of the block repeats the first from exactly 15872 bytes back, and the 600
  // equal bytes supply the long run.
  bytes out = dtest::concat(dtest::concat(block, block), bytes(600, 'z'));
  for (std::size_t len :
       std::initializer_list<std::size_t>{3, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 256}) {
    // Each stretch starts at block[100], so a longer one begins with the whole of the shorter one
    // before it and then goes on with bytes from the block.
    for (std::size_t i = 0; i < len; ++i) out.push_back(block[100 + i]);
    // The length serves as the seed, so the 40 separating bytes differ from one stretch to the
    // next and do not lengthen the repeats.
    out = dtest::concat(out, zalw::noise(40, static_cast<std::uint32_t>(len)));
  }
  // out grows with each push, so the source moves along and the distance stays at `back` for all
  // 20 bytes. The size is already above 32000 here, so the subtraction cannot wrap. The pushed
  // value refers into out itself, which std::vector must handle even when it reallocates.
  for (std::size_t back : {700u, 2000u, 5000u, 9000u})
    for (std::size_t i = 0; i < 20; ++i) out.push_back(out[out.size() - back]);
  return out;
}

// Selects the encoder, the option set that is read and the decoder that runs.
enum method_kind { HUFFMAN_LZ, FAST };

struct trip_case {
  const char* name;
  method_kind method;
  // A function rather than the bytes themselves: the table is built before any test runs, while
  // the input is made only inside the test that needs it.
  std::function<bytes()> data;
  // Of the two option sets only the one for `method` is read; the other stays {} in each row.
  zalw::lz_options lz;
  zalw::fast_options fast;
  // The shape the case is there for, as the encoder reports it.
  std::function<void(const zalw::lz_stats&, const zalw::fast_stats&, const bytes&)> shape;
};

// For rows that have no special shape to prove; the round trip itself is still checked in full.
void any_shape(const zalw::lz_stats&, const zalw::fast_stats&, const bytes&) {}

const trip_case trip_cases[] = {
    {"text",
     HUFFMAN_LZ,
     [] { return text(120000); },
     {},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes& packed) {
       EXPECT_GT(s.matches, 0);
       EXPECT_LT(packed.size(), 120000u / 2);
     }},
    {"binary records", HUFFMAN_LZ, [] { return records(70000); }, {}, {}, any_shape},
    {"empty", HUFFMAN_LZ, [] { return bytes{}; }, {}, {}, any_shape},
    {"one byte", HUFFMAN_LZ, [] { return bytes{0x5A}; }, {}, {}, any_shape},
    {"one long run",
     HUFFMAN_LZ,
     [] { return bytes(200000, 0); },
     {},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_GT(s.distance_zero, 0);
       // 200000 bytes pass seven window ends, the last at 7 * 26624 = 186368.
       EXPECT_GT(s.window_end_crossings, 0);
     }},
    {"short repeats overlap",
     HUFFMAN_LZ,
     [] { return dtest::repeat("abcab", 20000); },
     {},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       // The data has a period of 5, so a match from 5 bytes back that is longer than 5 reads
       // bytes it has itself produced.
       EXPECT_GT(s.overlapping, 0);
     }},
    {"random", HUFFMAN_LZ, [] { return zalw::noise(40000, 5); }, {}, {}, any_shape},
    {"window less one", HUFFMAN_LZ, [] { return text(26623); }, {}, {}, any_shape},
    {"exactly one window", HUFFMAN_LZ, [] { return text(26624); }, {}, {}, any_shape},
    {"window and one", HUFFMAN_LZ, [] { return text(26625); }, {}, {}, any_shape},
    {"two windows and one",
     HUFFMAN_LZ,
     [] { return text(53249); },
     {},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_GT(s.source_wraps + s.window_end_crossings, 0);
     }},
    {"far matches",
     HUFFMAN_LZ,
     [] { return dtest::concat(zalw::noise(26000, 3), zalw::noise(26000, 3)); },
     {},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       // Both halves use the same seed and are equal, so the repeats lie 26000 bytes back, just
       // inside the window of 26624.
       EXPECT_GT(s.max_distance, 25000);
     }},
    {"tiny blocks",
     HUFFMAN_LZ,
     [] { return text(20000); },
     {.block_symbols = 7},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       // Blocks of at most 7 symbols need at least the rounded-down quotient: 5000 symbols give
       // 5000 / 7 = 714 as the lower bound.
       EXPECT_GE(s.blocks, (s.literals + s.matches) / 7);
     }},
    // Blocks too short for fused matches between long ones.
    {"short and long blocks",
     HUFFMAN_LZ,
     [] { return text(120000); },
     {.block_symbols = 300, .other_block_symbols = 3000},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       // One short and one long block hold 3300 symbols together, and each full pair counts as two
       // blocks: 10000 symbols make 3 pairs, so at least 6 blocks.
       EXPECT_GE(s.blocks, 2 * ((s.literals + s.matches) / 3300));
     }},
    {"symbol count 65536",
     HUFFMAN_LZ,
     [] { return zalw::noise(140000, 5); },
     {.symbol_count_65536 = true},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       // Noise hardly ever matches, so symbols nearly equal bytes. Two full blocks take 131072 of
       // the 140000, which leaves 8928 to spare for chance matches; a much smaller input would
       // fail here.
       EXPECT_GE(s.count_65536, 2);
     }},
    {"single pre-tree",
     HUFFMAN_LZ,
     [] { return text(30000); },
     {.single_pretree = true},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_GT(s.single_pretree, 0);
     }},
    {"single literal",
     HUFFMAN_LZ,
     [] { return dtest::concat(bytes(3000, 'q'), text(5000)); },
     {.single_literal = true},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_GT(s.single_literal, 0);
     }},
    {"single distance",
     HUFFMAN_LZ,
     [] { return text(30000); },
     {.single_distance = true},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_GT(s.single_distance, 0);
     }},
    {"long codes",
     HUFFMAN_LZ,
     [] { return text(60000); },
     {.long_codes = true},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_GE(s.longest_code, 13);
     }},
    {"literals only",
     HUFFMAN_LZ,
     [] { return text(40000); },
     {.literals_only = true},
     {},
     [](const zalw::lz_stats& s, const zalw::fast_stats&, const bytes&) {
       EXPECT_EQ(s.matches, 0);
       // Without matches each input byte is one symbol, so the count must equal the input size.
       EXPECT_EQ(s.literals, 40000);
     }},
    {"greedy with short chains",
     HUFFMAN_LZ,
     [] { return records(50000); },
     {.lazy = false, .max_chain = 4},
     {},
     any_shape},

    {"method 4 text",
     FAST,
     [] { return text(120000); },
     {},
     {},
     [](const zalw::lz_stats&, const zalw::fast_stats& s, const bytes& packed) {
       EXPECT_GT(s.matches, 0);
       // The limit is 80000 bytes, looser than the 60000 asked of the other method for the same
       // text.
       EXPECT_LT(packed.size(), 120000u * 2 / 3);
     }},
    {"method 4 binary records", FAST, [] { return records(70000); }, {}, {}, any_shape},
    {"method 4 empty", FAST, [] { return bytes{}; }, {}, {}, any_shape},
    {"method 4 one byte", FAST, [] { return bytes{0xA5}; }, {}, {}, any_shape},
    {"method 4 one long run",
     FAST,
     [] { return bytes(200000, 0xFF); },
     {},
     {},
     [](const zalw::lz_stats&, const zalw::fast_stats& s, const bytes&) {
       EXPECT_GT(s.position_code_0, 0);
     }},
    {"method 4 random", FAST, [] { return zalw::noise(40000, 5); }, {}, {}, any_shape},
    {"method 4 exactly one window", FAST, [] { return text(26624); }, {}, {}, any_shape},
    {"method 4 two windows and one", FAST, [] { return text(53249); }, {}, {}, any_shape},
    {"method 4 literals only",
     FAST,
     [] { return text(30000); },
     {},
     {.literals_only = true},
     [](const zalw::lz_stats&, const zalw::fast_stats& s, const bytes&) {
       EXPECT_EQ(s.matches, 0);
     }},
    {"method 4 matches of at most 3",
     FAST,
     [] { return text(30000); },
     {},
     {.max_length = 3},
     [](const zalw::lz_stats&, const zalw::fast_stats& s, const bytes&) {
       // Only the classes from 2 up must stay empty; 0 and 1 are left unchecked.
       for (int k = 2; k < 8; ++k) EXPECT_EQ(s.length_classes[k], 0) << k;
     }},
    {"method 4 every class",
     FAST,
     fast_classes,
     {},
     {.cover_classes = true},
     [](const zalw::lz_stats&, const zalw::fast_stats& s, const bytes&) {
       // This relies on the lengths and distances laid out in fast_classes; changing that data can
       // empty a class and fail the case.
       for (int k = 0; k < 8; ++k) EXPECT_GT(s.length_classes[k], 0) << "length class " << k;
       for (int k = 0; k < 5; ++k) EXPECT_GT(s.position_classes[k], 0) << "position class " << k;
       EXPECT_GT(s.position_code_0, 0);
       EXPECT_GT(s.position_code_max, 0);
     }},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// trip_case; otherwise a case would print as raw bytes.
void PrintTo(const trip_case& c, std::ostream* os) { *os << c.name; }

// The parameter pairs one row of the table with one set of decoders, so a failing test names both.
class RoundTrip : public testing::TestWithParam<dtest::through<trip_case>> {};

TEST_P(RoundTrip, DecodesToTheOriginal) {
  const auto& [c, d] = GetParam();
  const bytes plain = c.data();
  zalw::lz_stats lz_stats;
  zalw::fast_stats fast_stats;
  // Only the statistics of the chosen method are filled in; a row's shape check must look at those
  // and ignore the other set.
  const bytes packed = c.method == FAST ? zalw::encode_fast(plain, c.fast, fast_stats)
                                        : zalw::encode_huffman_lz(plain, c.lz, lz_stats);
  // The shape is checked before decoding with expectations that do not stop the test, so a wrong
  // stream shape and a decoding error can both show in one run.
  c.shape(lz_stats, fast_stats, packed);
  dtest::entry_input input;
  input.data = packed;
  input.original_size = static_cast<std::int32_t>(plain.size());
  // Bytes beyond the data let a decoder that reads too far find something other than the end of
  // the file, and give the final position check something to catch.
  input.after = {0x60, 0xEA, 0xFF, 0xFF};
  dtest::decode_outcome r = dtest::run_decoder(c.method == FAST ? d.fast : d.huffman_lz, input);
  // A decoder that ended the run has no complete output to compare, so the test stops here and
  // shows what was printed.
  ASSERT_FALSE(r.ended) << r.console;
  ASSERT_EQ(r.output.size(), plain.size());
  // Comparing inside EXPECT_TRUE keeps a failure from dumping up to 200000 bytes, as EXPECT_EQ on
  // the vectors could.
  EXPECT_TRUE(r.output == plain) << "decoded bytes differ";
  EXPECT_EQ(r.crc, zalw::crc32(plain));
  // One character at the start and one per full window: 26623 bytes give 1, 26624 give 2, 53249
  // give 3.
  EXPECT_EQ(r.console, zalw::progress_text(1 + static_cast<int>(plain.size() / 26624)));
  EXPECT_EQ(r.position, r.data_end);
}

INSTANTIATE_TEST_SUITE_P(Encoders, RoundTrip, dtest::each_through_every_decoder(trip_cases),
                         dtest::by_name_and_decoder());

}  // namespace
