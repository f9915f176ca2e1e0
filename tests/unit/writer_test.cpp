// Tests of our archive writer itself: every other test trusts the archives
// it makes, so its header bytes, CRC and smallest compressed streams are
// checked here against values worked out by hand from the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/zal_writer.h"

namespace {

using zalw::bytes;

// "0110 1..." -> bytes, MSB first, the last byte padded with 0-bits.
bytes from_bits(const std::string& bits) {
  bytes out;
  int used = 0;
  for (char c : bits) {
    // Anything but 0 and 1 is skipped without advancing used, so the patterns below can space out
    // their fields freely.
    if (c != '0' && c != '1') continue;
    // A byte is opened only when its first bit arrives, so out.back() is valid on the next line
    // and an empty pattern gives no bytes. A 22-bit pattern gives three bytes, the last with two
    // 0-bits of padding.
    if (used % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (used % 8)));
    ++used;
  }
  return out;
}

void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Lowest byte first: 0xDEADBEEF becomes EF BE AD DE.
void append_le32(bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

TEST(WriterCrc, StandardCheckValues) {
  struct row {
    std::string text;
    std::uint32_t crc;
  };
  const std::vector<row> rows = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"abc", 0x352441C2u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  // Both overloads, text and bytes, must agree with the same constant.
  for (const row& r : rows) {
    EXPECT_EQ(zalw::crc32(r.text), r.crc) << r.text;
    EXPECT_EQ(zalw::crc32(zalw::to_bytes(r.text)), r.crc) << r.text;
  }
}

// Year minus 1980 sits at bit 25, month at 21, day at 16, hour at 11, minute at 5 and half the
// seconds at 0. For 2024-03-15 12:30:44 the date half is 0x586F and the time half 0x6000 + 0x3C0 +
// 22 = 0x63D6. The year 2107 fills all seven year bits.
TEST(WriterStamp, PacksDosDateAndTime) {
  struct row {
    int y, mo, d, h, mi, s;
    std::uint32_t packed;
  };
  const std::vector<row> rows = {
      {1980, 1, 1, 0, 0, 0, 0x00210000u},
      {2024, 3, 15, 12, 30, 44, 0x586F63D6u},
      {2024, 3, 15, 12, 30, 45, 0x586F63D6u},  // odd seconds round down
      {2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du},
  };
  for (const row& r : rows)
    EXPECT_EQ(zalw::dos_stamp(r.y, r.mo, r.d, r.h, r.mi, r.s), r.packed) << r.y << "-" << r.mo;
}

zalw::header_plan sample_header() {
  zalw::header_plan h;
  h.fixed_size = 32;
  // One byte for the two places between the 30 bytes of known fields and fixed_size 32, so the
  // writer has to pad the other with zero.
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
  const bytes basic = {
      32, 6, 1, 0, 0x10, 1, 1, 0,      // fixed size .. reserved
      0xD6, 0x63, 0x6F, 0x58,          // date_time
      0x34, 0x12, 0x00, 0x00,          // compressed_size
      0x00, 0x00, 0x01, 0x00,          // original_size
      0xEF, 0xBE, 0xAD, 0xDE,          // data_crc
      0x04, 0x00,                      // name_pos: after "DIR/"
      0x20, 0x00, 0x02, 0x01,          // attributes, aux_word
      0xAB, 0x00,                      // bytes 30..31, padded
      'D', 'I', 'R', '/', 'A', '.', 'T', 'X', 'T', 0, 'h', 'i', 0};
  // 32 fixed bytes, 9 + 1 for the name and 2 + 1 for the comment. The size field below and the CRC
  // offset 49 in the next test both rest on this 45.
  ASSERT_EQ(basic.size(), 45u);
  bytes expected = {0x60, 0xEA, 45, 0};
  append(expected, basic);
  append_le32(expected, zalw::crc32(basic));
  // An extended header is a 16-bit size, its bytes, and a CRC over those bytes without the size. A
  // size of zero ends the list.
  append(expected, {3, 0, 1, 2, 3});
  append_le32(expected, zalw::crc32(bytes{1, 2, 3}));
  append(expected, {0, 0});

  EXPECT_EQ(zalw::basic_header(sample_header()), basic);
  EXPECT_EQ(zalw::header_block(sample_header()), expected);
}

TEST(WriterHeader, DeliberatelyWrongFields) {
  const bytes good = zalw::header_block(sample_header());
  const bytes basic = zalw::basic_header(sample_header());
  // Each row bends a fresh sample header, then checks the block built from it. The lambdas are
  // plain function pointers and can't capture, so the unbent block and basic header are passed in.
  struct row {
    const char* what;
    void (*bend)(zalw::header_plan&);
    void (*check)(const bytes& block, const bytes& good, const bytes& basic);
  };
  const std::vector<row> rows = {
      {"mark", [](zalw::header_plan& h) { h.mark = 0x1234; },
       [](const bytes& b, const bytes& g, const bytes&) {
         EXPECT_EQ(b[0], 0x34);
         EXPECT_EQ(b[1], 0x12);
         // The mark lies outside the CRC, so changing it must leave everything from offset 2 on as
         // it was.
         EXPECT_TRUE(std::equal(b.begin() + 2, b.end(), g.begin() + 2));
       }},
      {"crc off by the lowest bit", [](zalw::header_plan& h) { h.bad_header_crc = true; },
       [](const bytes& b, const bytes& g, const bytes&) {
         ASSERT_EQ(b.size(), g.size());
         // Offset 49 is the low CRC byte: 2 for the mark, 2 for the size, 45 of basic header. Only
         // its lowest bit may differ.
         for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], i == 49 ? (g[i] ^ 1) : g[i]) << i;
       }},
      {"size 2601 pads with zeros", [](zalw::header_plan& h) { h.header_size = 2601; },
       [](const bytes& b, const bytes&, const bytes& s) {
         // Mark and size, padded header, its CRC, the extended header with its size prefix, that
         // header's CRC, and the closing zero size. 2601 is 0x0A29, hence the two bytes checked
         // next.
         ASSERT_EQ(b.size(), 4u + 2601 + 4 + 5 + 4 + 2);
         EXPECT_EQ(b[2], 0x29);
         EXPECT_EQ(b[3], 0x0A);
         bytes padded = s;
         padded.resize(2601, 0);
         EXPECT_TRUE(std::equal(padded.begin(), padded.end(), b.begin() + 4));
         bytes crc;
         // The CRC covers the zero padding too, not just the 45 real bytes.
         append_le32(crc, zalw::crc32(padded));
         EXPECT_TRUE(std::equal(crc.begin(), crc.end(), b.begin() + 4 + 2601));
       }},
      {"size 36 cuts the name short", [](zalw::header_plan& h) { h.header_size = 36; },
       [](const bytes& b, const bytes&, const bytes& s) {
         EXPECT_EQ(b[2], 36);
         // 36 bytes hold the fixed part and just "DIR/", the first four bytes of the name.
         EXPECT_TRUE(std::equal(s.begin(), s.begin() + 36, b.begin() + 4));
       }},
      {"no NULs", [](zalw::header_plan& h) { h.omit_name_nul = true; },
       [](const bytes& b, const bytes&, const bytes&) {
         EXPECT_EQ(b[2], 32 + 9 + 2);
         // With the NUL gone, the comment starts where the name's terminator would have been.
         EXPECT_EQ(b[4 + 32 + 9], 'h');
       }},
  };
  for (const row& r : rows) {
    // The check lambdas don't know their row, so the trace is what names it when one fails.
    SCOPED_TRACE(r.what);
    zalw::header_plan h = sample_header();
    r.bend(h);
    r.check(zalw::header_block(h), good, basic);
  }
}

TEST(WriterArchive, LayoutAndDerivedFields) {
  zalw::archive_plan a;
  a.leading = {0xAA};
  a.main.name = "M.ZAL";
  zalw::entry_plan e;
  // Mixed separators: the last one is at index 3, so the derived name_pos is 4.
  e.header.name = "D\\E/F.C";
  e.plain = zalw::to_bytes("abc");
  a.entries.push_back(e);
  a.trailing = {0x55};

  // The plan leaves sizes, CRC and name position unset, and the archive must match a header where
  // they are filled in by hand. The CRC is the one for "abc" from the table above.
  zalw::header_plan derived = e.header;
  derived.compressed_size = 3;
  derived.original_size = 3;
  derived.data_crc = 0x352441C2u;
  derived.name_pos = 4;
  bytes expected = {0xAA};
  append(expected, zalw::header_block(a.main));
  append(expected, zalw::header_block(derived));
  append(expected, zalw::to_bytes("abc"));
  // The end marker is the header mark followed by a header size of zero; the trailing byte comes
  // after it.
  append(expected, {0x60, 0xEA, 0x00, 0x00, 0x55});
  EXPECT_EQ(zalw::build_archive(a), expected);

  // The main header's sizes and CRC stay 0 unless set.
  const bytes main_basic = zalw::basic_header(a.main);
  // Offsets 12 to 23 are the two sizes and the data CRC, four bytes each. The parentheses make
  // twelve zero bytes; braces would make the two bytes 12 and 0.
  EXPECT_EQ(bytes(main_basic.begin() + 12, main_basic.begin() + 24), bytes(12, 0));
}

TEST(WriterArchive, NamePosFollowsTheLastSeparator) {
  // The position is one past the last separator of either kind, so a name ending in one gives its
  // full length and a name without any gives 0.
  const std::vector<std::pair<std::string, int>> rows = {
      {"A.TXT", 0}, {"DIR\\A.TXT", 4}, {"D/E\\F.C", 4}, {"D\\E/FG.C", 4}, {"DIR\\", 4}, {"", 0}};
  for (const auto& [name, pos] : rows) EXPECT_EQ(zalw::name_pos_of(name), pos) << name;
}

// Method 4 items: length code (unary class, value bits), literal 8 bits,
// position code (unary class up to 4, 9 + k value bits).
TEST(WriterFastStream, HandCheckedBitPatterns) {
  struct row {
    const char* what;
    bytes plain;
    std::string bits;
  };
  bytes ramp(15875, 0);  // "abc", zeros, "abc" again 15872 bytes later
  ramp[0] = ramp[15872] = 'a';
  ramp[1] = ramp[15873] = 'b';
  ramp[2] = ramp[15874] = 'c';
  // A position is stored as the distance minus one: 0 repeats the last byte, 2 reaches three back.
  // Length 3 is class 1 with value 0, "10 0"; length 256 is the top of class 7, whose prefix needs
  // no closing 0-bit.
  const std::vector<row> rows = {
      {"literal then a 3-byte repeat of the last byte", zalw::to_bytes("aaaa"),
       "0 01100001  10 0  0 000000000"},
      {"longest match, seven-bit prefix without its 0-bit", bytes(257, 'a'),
       "0 01100001  1111111 1111111  0 000000000"},
      {"match three back", zalw::to_bytes("abcabc"),
       "0 01100001  0 01100010  0 01100011  10 0  0 000000010"},
  };
  for (const row& r : rows) EXPECT_EQ(zalw::encode_fast(r.plain), from_bits(r.bits)) << r.what;

  // The farthest position code, 15871: four 1-bits and thirteen value bits,
  // after 62 zero-run matches of 24 bits each and four literals.
  const bytes far = zalw::encode_fast(ramp);
  // The literals are a, b, c and the first zero. The other 15868 zeros take 61 matches of 256 and
  // one of 252, which is still in the 24-bit class. With the 20-bit final match that is 1544 bits,
  // exactly 193 bytes, so no padding blurs the tail.
  ASSERT_EQ(far.size(), (4 * 9 + 62 * 24 + 20) / 8u);
  // The last 24 bits are the final match preceded by four 0-bits left from the previous match's
  // position.
  EXPECT_EQ(bytes(far.end() - 3, far.end()), from_bits("0000  10 0  1111 1111111111111"));
}

// Method 1-3 blocks: symbol count, pre-tree list, literal-length list
// through the pre-tree, distance list, then the symbols.
TEST(WriterHuffmanStream, HandCheckedBitPatterns) {
  struct row {
    const char* what;
    bytes plain;
    zalw::lz_options options;
    std::string bits;
  };
  zalw::lz_options single_literal;
  single_literal.single_literal = true;
  zalw::lz_options single_pretree;
  single_pretree.single_pretree = true;
  // A list with count 0 is followed by one symbol that then costs no bits, which is why the
  // single_literal blocks end without symbol bits. Pre-tree symbol 2 is a zero run of 20 plus nine
  // bits, so 001001101 is 77 + 20 = 97 zeros; symbol 3 means length 1. Symbol 9 means length 7,
  // and 128 such lengths make each literal's code its own value: 'a' is 1100001.
  const std::vector<row> rows = {
      {"literal 'a' and a match of 3 at d = 0", zalw::to_bytes("aaaa"), {},
       "0000000000000010"                        // 2 symbols
       "00100 000 000 001 00 001"                // pre-tree: 2 and 3 of length 1
       "100000001"                               // 257 literal/length lengths
       "0 001001101  1  0 010001010  1"          // 97 zeros, 1, 158 zeros, 1
       "00000 00000"                             // distance code: only symbol 0
       "0 1"},                                   // 'a', match 256 (no distance bits)
      {"one block per symbol, each in the single forms", zalw::to_bytes("aaaa"), single_literal,
       "0000000000000001 00000 00000 000000000 001100001 00000 00000"
       "0000000000000001 00000 00000 000000000 100000000 00000 00000"},
      {"flat 7-bit literal code, every pre-tree item symbol 9", zalw::to_bytes("ab"), single_pretree,
       "0000000000000010 00000 01001 010000000 00000 00000 1100001 1100010"},
  };
  // Whole byte vectors are compared, so the zero padding after the last symbol is checked as well.
  for (const row& r : rows) EXPECT_EQ(zalw::encode_huffman_lz(r.plain, r.options), from_bits(r.bits)) << r.what;
  // Empty input gives no block at all, not a block with a symbol count of zero.
  EXPECT_TRUE(zalw::encode_huffman_lz({}).empty());
}

}  // namespace
