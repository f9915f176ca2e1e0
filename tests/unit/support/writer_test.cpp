// Tests of our archive writer itself: every other test trusts the archives
// it makes, so its header bytes, CRC and smallest compressed streams are
// checked here against values worked out by hand from the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/zal_writer.h"

namespace {

using zalw::bytes;

// "0110 1..." -> bytes, MSB first, the last byte padded with 0-bits.
bytes from_bits(const std::string& bits) {
  // Characters other than 0 and 1 are skipped, so spaces can group the bits of a pattern. For
  // example "0110 1" sets 0x40, 0x20 and 0x08 and gives the single byte 0x68.
  bytes out;
  int used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    // A new zero byte starts at every eighth bit, so out.back() exists before a bit is set in it,
    // and unused low bits stay 0.
    if (used % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (used % 8)));
    ++used;
  }
  return out;
}

void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Lowest byte first: 0xDEADBEEF is appended as EF BE AD DE. The cast drops the bits above the
// wanted byte.
void append_le32(bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct crc_case {
  const char* text;
  std::uint32_t crc;
};

void PrintTo(const crc_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class WriterCrc : public testing::TestWithParam<crc_case> {};

// Checks both the text and the byte vector overload, which must agree on the same input.
TEST_P(WriterCrc, StandardCheckValues) {
  const crc_case& c = GetParam();
  EXPECT_EQ(zalw::crc32(std::string(c.text)), c.crc);
  EXPECT_EQ(zalw::crc32(zalw::to_bytes(c.text)), c.crc);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WriterCrc,
    testing::Values(crc_case{"", 0x00000000u}, crc_case{"123456789", 0xCBF43926u},
                    crc_case{"abc", 0x352441C2u},
                    crc_case{"The quick brown fox jumps over the lazy dog", 0x414FA339u}));

// The date fills the high 16 bits as year - 1980, month and day in 7, 4 and 5 bits; the time fills
// the low 16 as hour, minute and second / 2 in 5, 6 and 5 bits. For 2024-03-15, 44 << 9 | 3 << 5 |
// 15 is 0x586F, and for 12:30:44, 12 << 11 | 30 << 5 | 22 is 0x63D6.
struct stamp_case {
  int y, mo, d, h, mi, s;
  std::uint32_t packed;
};

void PrintTo(const stamp_case& c, std::ostream* os) {
  *os << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

class WriterStamp : public testing::TestWithParam<stamp_case> {};

TEST_P(WriterStamp, PacksDosDateAndTime) {
  const stamp_case& c = GetParam();
  EXPECT_EQ(zalw::dos_stamp(c.y, c.mo, c.d, c.h, c.mi, c.s), c.packed);
}

// The first and last cases are the ends of the range: seven bits of year reach from 1980 to 1980 +
// 127 = 2107.
INSTANTIATE_TEST_SUITE_P(Stamps, WriterStamp,
                         testing::Values(stamp_case{1980, 1, 1, 0, 0, 0, 0x00210000u},
                                         stamp_case{2024, 3, 15, 12, 30, 44, 0x586F63D6u},
                                         // odd seconds round down
                                         stamp_case{2024, 3, 15, 12, 30, 45, 0x586F63D6u},
                                         stamp_case{2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du}));

// The shared starting point of the header tests. The multi-byte numbers have differing bytes, so a
// wrong byte order shows. name_pos is left unset, and the writer has to derive 4 from "DIR/A.TXT".
// Changing a value here also means changing the hand-written bytes and offsets in the tests below.
zalw::header_plan sample_header() {
  zalw::header_plan h;
  h.fixed_size = 32;
  // One extra byte after the first 30 leaves byte 31 to be filled with 0 up to fixed_size.
  h.fixed_extra = {0xAB};
  h.entry_flags = 0x10;
  h.method = 1;
  h.entry_type = 1;
  h.date_time = 0x586F63D6u;
  h.compressed_size = 0x1234;
  h.original_size = 0x10000;
  h.data_crc = 0xDEADBEEFu;
  h.aux_word = 0x0102;
  h.name = "DIR/A.TXT";
  h.comment = "hi";
  h.ext_headers = {{1, 2, 3}};
  return h;
}

TEST(WriterHeader, BlockMatchesHandAssembledBytes) {
  const bytes basic = {32,   6,    1,    0,    0x10, 1,   1,   0,  // fixed size .. reserved
                       0xD6, 0x63, 0x6F, 0x58,                     // date_time
                       0x34, 0x12, 0x00, 0x00,                     // compressed_size
                       0x00, 0x00, 0x01, 0x00,                     // original_size
                       0xEF, 0xBE, 0xAD, 0xDE,                     // data_crc
                       0x04, 0x00,                                 // name_pos: after "DIR/"
                       0x20, 0x00, 0x02, 0x01,                     // attributes, aux_word
                       0xAB, 0x00,                                 // bytes 30..31, padded
                       'D',  'I',  'R',  '/',  'A',  '.', 'T', 'X', 'T', 0, 'h', 'i', 0};
  // 32 fixed bytes, nine of name and two of comment, with a NUL after each text. The 45 is written
  // by hand into the size field below, so a mismatch stops the test here.
  ASSERT_EQ(basic.size(), 45u);
  // The block starts with the two mark bytes and the basic header's size as a 16-bit little-endian
  // number. Neither is covered by the CRC that follows the basic header.
  bytes expected = {0x60, 0xEA, 45, 0};
  append(expected, basic);
  append_le32(expected, zalw::crc32(basic));
  // An extended header is its 16-bit size, its data and a CRC of the data alone.
  append(expected, {3, 0, 1, 2, 3});
  append_le32(expected, zalw::crc32(bytes{1, 2, 3}));
  // A size of 0 ends the list of extended headers.
  append(expected, {0, 0});

  EXPECT_EQ(zalw::basic_header(sample_header()), basic);
  EXPECT_EQ(zalw::header_block(sample_header()), expected);
}

// bend changes one thing in a copy of sample_header(). check then gets the bent block, the block
// of the unchanged sample and the unchanged basic header. Plain function pointers suffice because
// the lambdas capture nothing.
struct bent_case {
  const char* what;
  void (*bend)(zalw::header_plan&);
  void (*check)(const bytes& block, const bytes& good, const bytes& basic);
};

void PrintTo(const bent_case& c, std::ostream* os) { *os << c.what; }

class WriterBentHeader : public testing::TestWithParam<bent_case> {};

TEST_P(WriterBentHeader, DeliberatelyWrongFields) {
  zalw::header_plan h = sample_header();
  GetParam().bend(h);
  GetParam().check(zalw::header_block(h), zalw::header_block(sample_header()),
                   zalw::basic_header(sample_header()));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, WriterBentHeader,
    testing::Values(
        bent_case{"mark", [](zalw::header_plan& h) { h.mark = 0x1234; },
                  [](const bytes& b, const bytes& g, const bytes&) {
                    EXPECT_EQ(b[0], 0x34);
                    EXPECT_EQ(b[1], 0x12);
                    // Only the mark differs; the CRC stays the same because it does not cover the
                    // mark.
                    EXPECT_TRUE(std::equal(b.begin() + 2, b.end(), g.begin() + 2));
                  }},
        bent_case{"crc off by the lowest bit",
                  [](zalw::header_plan& h) { h.bad_header_crc = true; },
                  [](const bytes& b, const bytes& g, const bytes&) {
                    ASSERT_EQ(b.size(), g.size());
                    // Byte 49 is the first of the header CRC: 4 bytes of mark and size, then 45 of
                    // basic header. Being little-endian, it holds the lowest bit.
                    for (std::size_t i = 0; i < b.size(); ++i)
                      EXPECT_EQ(b[i], i == 49 ? (g[i] ^ 1) : g[i]) << i;
                  }},
        bent_case{"size 2601 pads with zeros", [](zalw::header_plan& h) { h.header_size = 2601; },
                  [](const bytes& b, const bytes&, const bytes& s) {
                    // Mark and size, padded basic header, its CRC, the extended header's size and
                    // data, that header's CRC, and the closing zero size. 2601 is 0x0A29, hence
                    // the two size bytes below.
                    ASSERT_EQ(b.size(), 4u + 2601 + 4 + 5 + 4 + 2);
                    EXPECT_EQ(b[2], 0x29);
                    EXPECT_EQ(b[3], 0x0A);
                    bytes padded = s;
                    padded.resize(2601, 0);
                    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), b.begin() + 4));
                    bytes crc;
                    // The CRC must cover the padding as well, not just the 45 bytes that carry
                    // fields.
                    append_le32(crc, zalw::crc32(padded));
                    EXPECT_TRUE(std::equal(crc.begin(), crc.end(), b.begin() + 4 + 2601));
                  }},
        bent_case{"size 36 cuts the name short", [](zalw::header_plan& h) { h.header_size = 36; },
                  [](const bytes& b, const bytes&, const bytes& s) {
                    EXPECT_EQ(b[2], 36);
                    // 36 bytes keep the 32 fixed ones and only "DIR/" of the name.
                    EXPECT_TRUE(std::equal(s.begin(), s.begin() + 36, b.begin() + 4));
                  }},
        bent_case{"no NULs", [](zalw::header_plan& h) { h.omit_name_nul = true; },
                  [](const bytes& b, const bytes&, const bytes&) {
                    // The option drops the NUL after the comment as well as the one after the
                    // name, which makes 43 bytes; the comment then starts right behind the name.
                    EXPECT_EQ(b[2], 32 + 9 + 2);
                    EXPECT_EQ(b[4 + 32 + 9], 'h');
                  }}));

TEST(WriterArchive, LayoutAndDerivedFields) {
  zalw::archive_plan a;
  a.leading = {0xAA};
  a.main.name = "M.ZAL";
  zalw::entry_plan e;
  e.header.name = "D\\E/F.C";
  e.plain = zalw::to_bytes("abc");
  a.entries.push_back(e);
  a.trailing = {0x55};

  // Starts from the entry's own header, where sizes, CRC and name position are unset, and fills in
  // what build_archive must work out. Both sizes are 3 because the data is stored as it is, and
  // the CRC is the one checked for "abc" above.
  zalw::header_plan derived = e.header;
  derived.compressed_size = 3;
  derived.original_size = 3;
  derived.data_crc = 0x352441C2u;
  derived.name_pos = 4;
  bytes expected = {0xAA};
  append(expected, zalw::header_block(a.main));
  append(expected, zalw::header_block(derived));
  append(expected, zalw::to_bytes("abc"));
  // The archive ends with a mark and a header size of 0; the trailing byte comes after that.
  append(expected, {0x60, 0xEA, 0x00, 0x00, 0x55});
  EXPECT_EQ(zalw::build_archive(a), expected);

  // The main header's sizes and CRC stay 0 unless set.
  const bytes main_basic = zalw::basic_header(a.main);
  // Bytes 12 to 23 hold compressed_size, original_size and data_crc.
  EXPECT_EQ(bytes(main_basic.begin() + 12, main_basic.begin() + 24), bytes(12, 0));
}

struct name_pos_case {
  const char* name;
  int pos;
};

void PrintTo(const name_pos_case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WriterNamePos : public testing::TestWithParam<name_pos_case> {};

TEST_P(WriterNamePos, FollowsTheLastSeparator) {
  EXPECT_EQ(zalw::name_pos_of(GetParam().name), GetParam().pos);
}

// Both separators count, whichever comes last: in D/E\F.C a search for / alone would give 2
// instead of 4. A name ending in a separator gives its own length, and one without a separator
// gives 0.
INSTANTIATE_TEST_SUITE_P(Names, WriterNamePos,
                         testing::Values(name_pos_case{"A.TXT", 0}, name_pos_case{"DIR\\A.TXT", 4},
                                         name_pos_case{"D/E\\F.C", 4},
                                         name_pos_case{"D\\E/FG.C", 4}, name_pos_case{"DIR\\", 4},
                                         name_pos_case{"", 0}));

// A hand-checked stream: what is encoded, and the bits it must give.
struct stream_case {
  const char* what;
  bytes plain;
  zalw::lz_options options;  // methods 1-3 only
  std::string bits;
};

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.what; }

// Method 4 items: length code (unary class, value bits), literal 8 bits,
// position code (unary class up to 4, 9 + k value bits).
class WriterFastStream : public testing::TestWithParam<stream_case> {};

TEST_P(WriterFastStream, HandCheckedBitPatterns) {
  EXPECT_EQ(zalw::encode_fast(GetParam().plain), from_bits(GetParam().bits));
}

// Length class 0 marks a literal. Class k from 1 covers lengths 2^k + 1 to 2^(k+1) with k value
// bits, so "10 0" is 3, and seven 1-bits with value 127 are 129 + 127 = 256. Class 7 is the last
// and needs no closing 0-bit. Positions are stored as distance - 1: repeating the last byte gives
// 0, three back gives 2.
INSTANTIATE_TEST_SUITE_P(
    Streams, WriterFastStream,
    testing::Values(stream_case{"literal then a 3-byte repeat of the last byte",
                                zalw::to_bytes("aaaa"),
                                {},
                                "0 01100001  10 0  0 000000000"},
                    stream_case{"longest match, seven-bit prefix without its 0-bit",
                                bytes(257, 'a'),
                                {},
                                "0 01100001  1111111 1111111  0 000000000"},
                    stream_case{"match three back",
                                zalw::to_bytes("abcabc"),
                                {},
                                "0 01100001  0 01100010  0 01100011  10 0  0 000000010"}));

// The farthest position code, 15871: four 1-bits and thirteen value bits,
// after 62 zero-run matches of 24 bits each and four literals.
TEST(WriterFastFarthest, PositionCodeOfTheLastClass) {
  // The second "abc" lies 15872 bytes after the first, and as distance - 1 that is 15871. Class 4
  // starts at 512 + 1024 + 2048 + 4096 = 7680, and 7680 + 8191 is 15871, so the value bits are all
  // ones.
  bytes ramp(15875, 0);  // "abc", zeros, "abc" again 15872 bytes later
  ramp[0] = ramp[15872] = 'a';
  ramp[1] = ramp[15873] = 'b';
  ramp[2] = ramp[15874] = 'c';
  const bytes far = zalw::encode_fast(ramp);
  // The literals are a, b, c and the first zero. The other 15868 zeros take 61 matches of 256 and
  // one of 252, each 7 + 7 + 10 bits. The last match takes 3 + 17 bits, and the sum of 1544 bits
  // is exactly 193 bytes.
  ASSERT_EQ(far.size(), (4 * 9 + 62 * 24 + 20) / 8u);
  // The last three bytes hold the 20 bits of the final match, preceded by four zero position bits
  // of the match before it.
  EXPECT_EQ(bytes(far.end() - 3, far.end()), from_bits("0000  10 0  1111 1111111111111"));
}

// Method 1-3 blocks: symbol count, pre-tree list, literal-length list
// through the pre-tree, distance list, then the symbols.
class WriterHuffmanStream : public testing::TestWithParam<stream_case> {};

TEST_P(WriterHuffmanStream, HandCheckedBitPatterns) {
  EXPECT_EQ(zalw::encode_huffman_lz(GetParam().plain, GetParam().options),
            from_bits(GetParam().bits));
}

// Asks for blocks of one symbol, whose literal code is written as a count of 0 followed by the
// symbol itself. Such a symbol then costs no bits in the data part.
zalw::lz_options single_literal() {
  zalw::lz_options options;
  options.single_literal = true;
  return options;
}

// Asks for a pre-tree with a single symbol, so the literal code lengths take no bits after their
// count.
zalw::lz_options single_pretree() {
  zalw::lz_options options;
  options.single_pretree = true;
  return options;
}

// In the first case a zero run is stored as its length - 20 in nine bits: 77 gives 97 and 138
// gives 158, which puts the lengths of 1 at symbols 97 and 256. Symbol 256 is a match of 3. In the
// second case the match in block two reaches back to the 'a' of block one. In the third, pre-tree
// symbol 9 means length 9 - 2 = 7 for 128 symbols, so the code of a literal is its own value: 'a'
// is 1100001.
INSTANTIATE_TEST_SUITE_P(
    Streams, WriterHuffmanStream,
    testing::Values(stream_case{"literal 'a' and a match of 3 at d = 0",
                                zalw::to_bytes("aaaa"),
                                {},
                                "0000000000000010"                // 2 symbols
                                "00100 000 000 001 00 001"        // pre-tree: 2 and 3 of length 1
                                "100000001"                       // 257 literal/length lengths
                                "0 001001101  1  0 010001010  1"  // 97 zeros, 1, 158 zeros, 1
                                "00000 00000"                     // distance code: only symbol 0
                                "0 1"},  // 'a', match 256 (no distance bits)
                    stream_case{"one block per symbol, each in the single forms",
                                zalw::to_bytes("aaaa"), single_literal(),
                                "0000000000000001 00000 00000 000000000 001100001 00000 00000"
                                "0000000000000001 00000 00000 000000000 100000000 00000 00000"},
                    stream_case{
                        "flat 7-bit literal code, every pre-tree item symbol 9",
                        zalw::to_bytes("ab"), single_pretree(),
                        "0000000000000010 00000 01001 010000000 00000 00000 1100001 1100010"}));

// Empty input must give no bytes at all, not a block with a symbol count of 0.
TEST(WriterHuffmanEmpty, NothingGivesNoBlock) { EXPECT_TRUE(zalw::encode_huffman_lz({}).empty()); }

}  // namespace
