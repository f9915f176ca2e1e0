// The listing: the heading, one line per entry and the totals. Most cases
// fill entry_header by hand and look at the columns a field lands in
// (name 1-12, sizes 14-23 and 25-34, ratio 36-40, date 42-58, CRC 60-67,
// attributes 69-72, then B T P M G V X); whole archives check the heading's
// place, the archive dates and the summary date.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "archive/archive.h"
#include "commands/commands.h"
#include "driver/driver.h"
#include "support/printable.h"
#include "unit/unit_support.h"

namespace {

using unit::stamp;

// Both lines are 79 columns and a newline. The column positions tested below follow from the
// dashes, so a changed width here moves the offsets 13, 59, 68 and 72 to 78 in the tests.
const std::string HEADING =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";
// Ends after the date, at column 58, because the totals line has no CRC, attributes or flags.
const std::string SEPARATOR = "------------ ---------- ---------- ----- -----------------\n";

// 1995-06-15 13:45:30, shown as 95-06-15 13:45:30.
constexpr std::uint32_t DATE = stamp(1995, 6, 15, 13, 45, 30);

// An ordinary entry: every column has a value of its own.
void set_entry() {
  zalx::header_fields& h = zalx::entry_header;
  // The header is a global that earlier cases have changed. Clearing all of it first keeps their
  // flags or long names out of this entry.
  h = zalx::header_fields{};
  std::strcpy(h.entry_name, "FILE.TXT");
  h.name_pos = 0;
  h.original_size = 1000;
  h.compressed_size = 456;
  h.date_time = DATE;
  // Four significant digits, so that the zero padding to eight is visible in the line.
  h.data_crc = 0x1A2B;
  h.attributes = 0x20;
  h.host_system = 0;
  h.entry_flags = 0;
  h.entry_type = 0;
  h.method = 1;
}

// Joined from the name, the two sizes and the rest, so that tests can reuse the tail: substr(13)
// starts at the sizes and substr(0, 68) stops before the attributes. The ratio is 456 / 1000 =
// 0.456.
const std::string ENTRY_LINE =
    "FILE.TXT     "
    "      1000 "
    "       456 "
    "0.456 95-06-15 13:45:30 00001A2B A--W B 1   \n";

// Printing a line reads the global entry_header and adds its sizes to the global totals. The
// resets on both sides give each test totals that start at zero and leave nothing for the next
// one.
class Listing : public testing::Test {
 protected:
  void SetUp() override { zalx::reset_run_state(); }
  void TearDown() override { zalx::reset_run_state(); }

  // The line printed for the ordinary entry after `tweak`, without heading.
  template <class Tweak>
  static std::string line_with(Tweak tweak) {
    // The order matters: set_entry overwrites the whole header, so the tweak has to come after it.
    // Index 1 then leaves out the heading, which belongs to index 0.
    set_entry();
    tweak(zalx::entry_header);
    return unit::capture([] { zalx::print_list_line(1); }).out;
  }
};

// The argument is the zero-based position of the entry, and 0 is what brings the heading. Printing
// three times from one set_entry also shows that a line leaves the header fit for reuse.
TEST_F(Listing, HeadingComesBeforeTheFirstEntryOnly) {
  set_entry();
  EXPECT_EQ(unit::capture([] { zalx::print_list_line(0); }).out, HEADING + ENTRY_LINE);
  EXPECT_EQ(unit::capture([] { zalx::print_list_line(1); }).out, ENTRY_LINE);
  EXPECT_EQ(unit::capture([] { zalx::print_list_line(2); }).out, ENTRY_LINE);
  // 79 columns and the newline. Tests that index into a line first check for this size, because a
  // shifted line would make them look at the wrong column.
  EXPECT_EQ(ENTRY_LINE.size(), 80u);
}

TEST_F(Listing, HeadingAlone) {
  EXPECT_EQ(unit::capture([] { zalx::print_list_heading(); }).out, HEADING);
}

// Twelve characters fill the column exactly, and the single space before the sizes remains.
TEST_F(Listing, TwelveCharacterNameStaysOnTheLine) {
  std::string out =
      line_with([](zalx::header_fields& h) { std::strcpy(h.entry_name, "ABCDEFGH.TXT"); });
  EXPECT_EQ(out, "ABCDEFGH.TXT " + ENTRY_LINE.substr(13));
}

// One character more breaks the line. The 13 spaces stand for the name column and its gap, so the
// sizes land where they do on an ordinary line.
TEST_F(Listing, ThirteenCharacterNameGetsALineOfItsOwn) {
  std::string out =
      line_with([](zalx::header_fields& h) { std::strcpy(h.entry_name, "ABCDEFGHI.TXT"); });
  EXPECT_EQ(out, "ABCDEFGHI.TXT\n" + std::string(13, ' ') + ENTRY_LINE.substr(13));
}

// Names made on DOS are code page 437, shown in UTF-8; the width and the
// "longer than 12" test count characters, so the layout is DOS's.
struct dos_name_case {
  const char* stored;
  std::uint8_t host;
  // In UTF-8, so its byte length can exceed the columns it takes up on screen.
  std::string line_start;  // up to the first size column
};

void PrintTo(const dos_name_case& c, std::ostream* os) { *os << zalw::printable(c.stored); }

// Listing already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DosName : public Listing, public testing::WithParamInterface<dos_name_case> {};

// The sizes are looked for right after line_start, counted in bytes, since a fixed offset of 13
// would be wrong after multi-byte characters. The 22 characters compared are two columns of ten,
// each with its gap.
TEST_P(DosName, KeepsTheColumnsOfItsCharacters) {
  const dos_name_case& c = GetParam();
  std::string out = line_with([&](zalx::header_fields& h) {
    std::strcpy(h.entry_name, c.stored);
    h.host_system = c.host;
  });
  ASSERT_GE(out.size(), c.line_start.size());
  EXPECT_EQ(out.substr(0, c.line_start.size()), c.line_start);
  EXPECT_EQ(out.substr(c.line_start.size(), 22), "      1000        456 ");
}

// The literals are split after some escapes because a hex escape takes in every hex digit that
// follows: joined to "BERMA", \x9a would go on to read B and E as digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosName,
    testing::Values(
        // ÜBERMAßE.TXT: 12 characters in 14 bytes, on the entry's line.
        dos_name_case{"\x9a"
                      "BERMA\xe1"
                      "E.TXT",
                      0,
                      "\xc3\x9c"
                      "BERMA\xc3\x9f"
                      "E.TXT "},
        // ÜBERMAßEN.TXT: 13 characters, a line of its own.
        dos_name_case{"\x9a"
                      "BERMA\xe1"
                      "EN.TXT",
                      0,
                      "\xc3\x9c"
                      "BERMA\xc3\x9f"
                      "EN.TXT\n" +
                          std::string(13, ' ')},
        // ░▒▓: 3 characters in 9 bytes, 9 spaces and the gap after them.
        dos_name_case{"\xb0\xb1\xb2", 0,
                      "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93" + std::string(10, ' ')},
        // 13 bytes of which 12 are ASCII: still 13 characters.
        dos_name_case{"ABCDEFGHIJKL\x81", 0, "ABCDEFGHIJKL\xc3\xbc\n" + std::string(13, ' ')}));

// --- the name part and column P ---------------------------------------------

struct name_case {
  const char* stored;
  // Offset in the stored name at which the part to show begins.
  std::int16_t name_pos;
  const char* shown;  // the first 13 characters of the line
  // '+' when a position above 0 is in effect, even if nothing is left of the name to show.
  char p;
};

void PrintTo(const name_case& c, std::ostream* os) {
  *os << '"' << c.stored << "\" at " << c.name_pos;
}

class NamePart : public Listing, public testing::WithParamInterface<name_case> {};

// A shown part of at most 12 characters keeps the line at 80, which makes index 74 column P.
TEST_P(NamePart, ShowsTheNameAfterItsDirectory) {
  const name_case& c = GetParam();
  std::string out = line_with([&](zalx::header_fields& h) {
    std::strcpy(h.entry_name, c.stored);
    h.name_pos = c.name_pos;
  });
  ASSERT_EQ(out.size(), 80u) << out;
  EXPECT_EQ(out.substr(0, 13), c.shown);
  EXPECT_EQ(out[74], c.p);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamePart,
                         testing::Values(name_case{"DIR\\SUB\\FILE.TXT", 8, "FILE.TXT     ", '+'},
                                         name_case{"SUB\\A.B", 4, "A.B          ", '+'},
                                         name_case{"A.B", 0, "A.B          ", ' '},
                                         // outside the stored name: its nearer end
                                         name_case{"ABC", 3, "             ", '+'},
                                         name_case{"ABC", 100, "             ", '+'},
                                         name_case{"ABC", 32767, "             ", '+'},
                                         name_case{"ABC", -5, "ABC          ", ' '}));

// With name_pos 0 the listing does not look for backslashes itself. All 16 characters are shown,
// and that is more than 12, so the name gets its own line.
TEST_F(Listing, WholeStoredNameWhenThereIsNoNamePos) {
  std::string out =
      line_with([](zalx::header_fields& h) { std::strcpy(h.entry_name, "DIR\\SUB\\FILE.TXT"); });
  EXPECT_EQ(out, "DIR\\SUB\\FILE.TXT\n" + std::string(13, ' ') + ENTRY_LINE.substr(13));
}

// --- one-character columns --------------------------------------------------

struct type_case {
  std::int16_t entry_type;
  char letter;
};

void PrintTo(const type_case& c, std::ostream* os) { *os << "type " << c.entry_type; }

class TypeColumn : public Listing, public testing::WithParamInterface<type_case> {};

// The lambda needs no capture, as GetParam is static. Index 73 is column T.
TEST_P(TypeColumn, ShowsTheTypeLetter) {
  std::string out = line_with([](zalx::header_fields& h) { h.entry_type = GetParam().entry_type; });
  ASSERT_EQ(out.size(), 80u) << out;
  EXPECT_EQ(out[73], GetParam().letter);
}

// The known values have a gap: 2 lies between known types and still gives '?', just as the values
// above 4 do.
INSTANTIATE_TEST_SUITE_P(Cases, TypeColumn,
                         testing::Values(type_case{0, 'B'}, type_case{1, 'T'}, type_case{3, 'D'},
                                         type_case{4, 'V'}, type_case{2, '?'}, type_case{5, '?'},
                                         type_case{255, '?'}));

struct attribute_case {
  std::uint16_t attributes;
  std::uint8_t host_system;
  const char* text;
};

// The braces turn the byte into an int; streamed as it is, it would come out as a character.
void PrintTo(const attribute_case& c, std::ostream* os) {
  *os << "attributes " << c.attributes << " host " << int{c.host_system};
}

class AttributeColumn : public Listing, public testing::WithParamInterface<attribute_case> {};

// The four characters start at index 68, right after the CRC and its gap.
TEST_P(AttributeColumn, ShowsFourCharacters) {
  const attribute_case& c = GetParam();
  std::string out = line_with([&](zalx::header_fields& h) {
    h.attributes = c.attributes;
    h.host_system = c.host_system;
  });
  ASSERT_EQ(out.size(), 80u) << out;
  EXPECT_EQ(out.substr(68, 4), c.text);
}

// 0x20 gives A, 0x04 S, 0x02 H and 0x01 R, so 0x27 sets all four. W appears when 0x01 is clear.
// 0x10 and 0x08 leave no trace, and 0xFFFF looks the same as 0x27. Hosts 1 and 255 get four blanks
// whatever the bits are, which keeps the later columns in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeColumn,
    testing::Values(attribute_case{0x00, 0, "---W"}, attribute_case{0x21, 0, "A--R"},
                    attribute_case{0x27, 0, "ASHR"}, attribute_case{0x10, 0, "---W"},
                    attribute_case{0x08, 0, "---W"}, attribute_case{0x02, 0, "--HW"},
                    attribute_case{0x04, 0, "-S-W"}, attribute_case{0xFFFF, 0, "ASHR"},
                    attribute_case{0x27, 1, "    "}, attribute_case{0x00, 255, "    "}));

struct flag_case {
  std::uint8_t flags;
  // Four characters put together from two places in the line.
  const char* columns;  // B, then G V X
};

void PrintTo(const flag_case& c, std::ostream* os) { *os << "flags " << int{c.flags}; }

class FlagColumns : public Listing, public testing::WithParamInterface<flag_case> {};

// Index 72 is column B and 76 to 78 are G, V and X. The type, P and method columns between them
// are left out, because the flags do not set them.
TEST_P(FlagColumns, ShowOnlyTheirOwnBit) {
  std::string out = line_with([](zalx::header_fields& h) { h.entry_flags = GetParam().flags; });
  ASSERT_EQ(out.size(), 80u) << out;
  EXPECT_EQ(std::string(1, out[72]) + out.substr(76, 3), GetParam().columns);
}

// 0x2D is 0x20 + 0x08 + 0x04 + 0x01, the four bits that are shown. 0xD2 is the other half of the
// byte, 0x80 + 0x40 + 0x10 + 0x02, so between them the two rows cover all eight bits.
INSTANTIATE_TEST_SUITE_P(Cases, FlagColumns,
                         testing::Values(flag_case{0x00, "    "}, flag_case{0x2D, "*GVX"},
                                         flag_case{0x20, "*   "}, flag_case{0x01, " G  "},
                                         flag_case{0x04, "  V "}, flag_case{0x08, "   X"},
                                         // slashes and the unused bits show nowhere
                                         flag_case{0xD2, "    "}));

// The method column is one character wide and grows rather than cutting the number, so G, V and X
// move right by one and the line is 81 characters long. 0x0D sets these three flags (0x08 + 0x04 +
// 0x01) to make the shift visible.
TEST_F(Listing, TwoDigitMethodMovesTheLastColumns) {
  std::string out = line_with([](zalx::header_fields& h) {
    h.method = 12;
    h.entry_flags = 0x0D;
  });
  EXPECT_EQ(out, ENTRY_LINE.substr(0, 68) + "A--W B 12GVX\n");
}

struct crc_case {
  std::uint32_t data_crc;
  const char* text;
};

void PrintTo(const crc_case& c, std::ostream* os) { *os << c.text; }

class CrcColumn : public Listing, public testing::WithParamInterface<crc_case> {};

// Index 59 follows the date and its gap. Small values keep their leading zeros, so 0 is still
// eight digits.
TEST_P(CrcColumn, IsEightUpperCaseDigits) {
  std::string out = line_with([](zalx::header_fields& h) { h.data_crc = GetParam().data_crc; });
  ASSERT_EQ(out.size(), 80u) << out;
  EXPECT_EQ(out.substr(59, 8), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrcColumn,
                         testing::Values(crc_case{0x1A2B, "00001A2B"}, crc_case{0, "00000000"},
                                         crc_case{0xDEADBEEF, "DEADBEEF"}));

// --- sizes and ratio --------------------------------------------------------

struct size_case {
  // Unsigned, so that a row can give the bit pattern of a negative size: 0xFFFFFFFB is -5 once it
  // is cast to the header's signed 32-bit field.
  std::uint32_t original;
  std::uint32_t compressed;
  std::string numbers;  // from column 14 up to the date
};

void PrintTo(const size_case& c, std::ostream* os) { *os << c.original << " / " << c.compressed; }

class SizeColumns : public Listing, public testing::WithParamInterface<size_case> {};

// Compares a stretch from index 13 through the date and does not require 80 characters, because a
// wide ratio such as 66.000 pushes the date to the right. Having the date in the comparison proves
// that it follows directly.
TEST_P(SizeColumns, PrintSignedSizesAndTheRatio) {
  const size_case& c = GetParam();
  std::string out = line_with([&](zalx::header_fields& h) {
    h.original_size = static_cast<std::int32_t>(c.original);
    h.compressed_size = static_cast<std::int32_t>(c.compressed);
  });
  const std::string expected = c.numbers + "95-06-15 13:45:30 ";
  EXPECT_EQ(out.substr(13, expected.size()), expected) << out;
}

// The ratio is printed from thousandths: 66 / 1 is 66000, shown as 66.000, which is past the 65535
// that 16 bits hold. If either size is negative the ratio is 0.000, while the sizes themselves
// keep their sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeColumns,
    testing::Values(size_case{0, 0, "         0          0 0.000 "},
                    size_case{1000, 1023, "      1000       1023 1.023 "},
                    size_case{2147483647, 2147483647, "2147483647 2147483647 1.000 "},
                    // top bit set: negative sizes, and a ratio of 0
                    size_case{0xFFFFFFFB, 0xFFFFFFFD, "        -5         -3 0.000 "},
                    size_case{1000, 0xFFFFFE0C, "      1000       -500 0.000 "},
                    size_case{0x80000000, 100, "-2147483648        100 0.000 "},
                    // the ratio is not cut to 16 bits
                    size_case{1, 66, "         1         66 66.000 "},
                    size_case{5, 300000000, "         5  300000000 60000000.000 "}));

struct ratio_case {
  std::int64_t compressed;
  std::int64_t original;
  // In thousandths, so 1000 means that both sizes are equal.
  std::int64_t expected;
};

void PrintTo(const ratio_case& c, std::ostream* os) { *os << c.compressed << " / " << c.original; }

class Ratio : public testing::TestWithParam<ratio_case> {};

// Half a thousandth goes up: 1 / 2000 is 0.5 thousandths and gives 1, while 1 / 2001 lies just
// below and gives 0.
TEST_P(Ratio, IsThousandthsRoundedHalfUp) {
  EXPECT_EQ(zalx::ratio_permille(GetParam().compressed, GetParam().original), GetParam().expected)
      << GetParam().compressed << " / " << GetParam().original;
}

// An original size of 0 gives 0 instead of a division by zero, even when the compressed size is 5.
// A negative operand on either side also gives 0, and so does -3 / -5, although its quotient is
// positive. INT64_MAX over 1000 has INT64_MAX itself as its result, the largest the return type
// can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ratio,
    testing::Values(ratio_case{0, 0, 0}, ratio_case{5, 0, 0}, ratio_case{456, 1000, 456},
                    ratio_case{1, 3, 333}, ratio_case{2, 3, 667}, ratio_case{1, 2000, 1},
                    ratio_case{1, 2001, 0}, ratio_case{1023, 1000, 1023},
                    ratio_case{123456, 1000000, 123}, ratio_case{300000000, 1000000000, 300},
                    ratio_case{214748364, 2147483647, 100}, ratio_case{300000000, 5, 60000000000},
                    ratio_case{65, 1, 65000}, ratio_case{66, 1, 66000},
                    // negative sizes or a negative quotient
                    ratio_case{-500, 1000, 0}, ratio_case{-1, 1000, 0}, ratio_case{500, -1000, 0},
                    ratio_case{-3, -5, 0},
                    // totals past 32 bits
                    ratio_case{2000000000, 4000000000, 500},
                    ratio_case{4294967295LL * 1000, 4294967295LL * 1000, 1000},
                    // compressed x 1000 far past 64 bits, the result within
                    ratio_case{INT64_MAX, INT64_MAX, 1000},
                    // 999.99999... thousandths round up to 1000
                    ratio_case{INT64_MAX - 1, INT64_MAX, 1000},
                    ratio_case{INT64_MAX, 1000, INT64_MAX},
                    // exactly half a thousandth rounds up, just below it down
                    ratio_case{1000000000000000, 2000000000000000000, 1},
                    ratio_case{999999999999999, 2000000000000000000, 0}));

// --- totals -----------------------------------------------------------------

TEST_F(Listing, EmptyArchiveSummary) {
  // The summary takes the date as text and drops the first two digits of the year. The count and
  // the word "files" fill the 12-character name column, so the totals line up under the sizes.
  unit::outcome result = unit::capture([] { zalx::print_list_summary(0, "2001-02-03 04:05:06"); });
  EXPECT_EQ(result.out, SEPARATOR + "     0 files          0          0 0.000 01-02-03 04:05:06\n");
}

// Two entries of 2000000000 add up to 4000000000, beyond the 2147483647 that a signed 32-bit sum
// can hold.
TEST_F(Listing, TotalsAre64BitSums) {
  unit::outcome result = unit::capture([] {
    for (int i = 0; i < 2; ++i) {
      set_entry();
      zalx::entry_header.original_size = 2000000000;
      zalx::entry_header.compressed_size = 1000000000;
      zalx::print_list_line(i);
    }
    zalx::print_list_summary(2, "1995-06-15 13:45:30");
  });
  const std::string summary =
      SEPARATOR + "     2 files 4000000000 2000000000 0.500 95-06-15 13:45:30\n";
  // The subtraction below is unsigned and would wrap if the output were shorter than the summary,
  // so this has to stop the test first.
  ASSERT_GE(result.out.size(), summary.size());
  EXPECT_EQ(result.out.substr(result.out.size() - summary.size()), summary);
  // The summary leaves the totals in place, so they can still be read after it.
  EXPECT_EQ(zalx::total_original, 4000000000LL);
  EXPECT_EQ(zalx::total_compressed, 2000000000LL);
}

// Signed sums: 100 - 5 = 95 and 50 - 3 = 47. The second entry changes just the sizes and keeps the
// other fields from set_entry. An unsigned sum would add almost 2^32 for each negative size.
TEST_F(Listing, NegativeSizesCountNegativeInTheTotals) {
  unit::outcome result = unit::capture([] {
    set_entry();
    zalx::entry_header.original_size = 100;
    zalx::entry_header.compressed_size = 50;
    zalx::print_list_line(0);
    zalx::entry_header.original_size = -5;
    zalx::entry_header.compressed_size = -3;
    zalx::print_list_line(1);
    zalx::print_list_summary(2, "1995-06-15 13:45:30");
  });
  // 47 / 95 = 0.4947...
  const std::string summary =
      SEPARATOR + "     2 files         95         47 0.495 95-06-15 13:45:30\n";
  ASSERT_GE(result.out.size(), summary.size());
  EXPECT_EQ(result.out.substr(result.out.size() - summary.size()), summary);
}

// Totals of many large entries: the ratio needs more than 64 bits in
// thousandths and still prints exactly. Worked out as
// (compressed x 1000 + original / 2) / original in whole numbers.
struct totals_case {
  std::int64_t original;
  std::int64_t compressed;
  std::string numbers;  // the totals and the ratio, as printed
};

void PrintTo(const totals_case& c, std::ostream* os) { *os << c.compressed << " / " << c.original; }

class HugeTotals : public Listing, public testing::WithParamInterface<totals_case> {};

// The totals are set directly, without printing any entries, since sums this large would take
// billions of 32-bit sizes. The count of 2 is just the argument and has no link to the totals.
TEST_P(HugeTotals, PrintTheExactRatio) {
  const totals_case& c = GetParam();
  zalx::total_original = c.original;
  zalx::total_compressed = c.compressed;
  unit::outcome result = unit::capture([] { zalx::print_list_summary(2, "1995-06-15 13:45:30"); });
  EXPECT_EQ(result.out, SEPARATOR + "     2 files " + c.numbers + " 95-06-15 13:45:30\n");
}

// Numbers wider than their column are printed whole and push the rest to the right, so each row
// spells out its full text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HugeTotals,
    testing::Values(
        // 9223372036854775807000 thousandths
        totals_case{1, INT64_MAX, "         1 9223372036854775807 9223372036854775807.000"},
        // 4611686018427387903.5 exactly
        totals_case{2, INT64_MAX, "         2 9223372036854775807 4611686018427387903.500"},
        // 2^62 / 3 = 1537228672809129301.333...
        totals_case{3, 4611686018427387904,
                    "         3 4611686018427387904 1537228672809129301.333"},
        // 1999 / 2000 = 0.9995: the thousandths carry into the whole part
        totals_case{2000, 1999, "      2000       1999 1.000"},
        // 2^62 - 1 over 2^62: 0.99999... rounds to 1
        totals_case{4611686018427387904, 4611686018427387903,
                    "4611686018427387904 4611686018427387903 1.000"}));

// --- whole archives ---------------------------------------------------------

struct dates_case {
  std::uint8_t writer_version;
  std::string dates_line;
  // The date of dates_line that was printed last, without its century.
  std::string summary_date;
};

void PrintTo(const dates_case& c, std::ostream* os) {
  *os << "writer_version " << int{c.writer_version};
}

class ArchiveDates : public testing::TestWithParam<dates_case> {};

// The archive is written and opened by its bare name, so dir has to exist before the write and
// last until the run is over. An archive without entries prints no heading: the separator follows
// the dates directly.
TEST_P(ArchiveDates, SummaryShowsTheLastDatePrinted) {
  unit::temp_dir dir;
  unit::write_archive("ARC.ZAL",
                      unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), stamp(2002, 3, 4, 5, 6, 8),
                                          GetParam().writer_version));
  unit::outcome result = unit::run_zalx({"l", "arc"});
  EXPECT_EQ(result.out, unit::banner() + "Processing archive: ARC.ZAL\n" + GetParam().dates_line +
                            SEPARATOR + "     0 files          0          0 0.000 " +
                            GetParam().summary_date + "\n");
  EXPECT_EQ(result.status, 0);
}

// Version 6 is where the modified date starts to count. 5 and 0 show the creation date alone, and
// the summary repeats it; 6 and 255 show both, and the summary takes the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveDates,
    testing::Values(
        dates_case{5, "Archive created: 2001-02-03 04:05:06\n", "01-02-03 04:05:06"},
        dates_case{6, "Archive created: 2001-02-03 04:05:06, modified: 2002-03-04 05:06:08\n",
                   "02-03-04 05:06:08"},
        dates_case{255, "Archive created: 2001-02-03 04:05:06, modified: 2002-03-04 05:06:08\n",
                   "02-03-04 05:06:08"},
        dates_case{0, "Archive created: 2001-02-03 04:05:06\n", "01-02-03 04:05:06"}));

TEST(ListingRun, TwoEntries) {
  unit::temp_dir dir;
  zalw::archive_plan archive =
      unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), stamp(2002, 3, 4, 5, 6, 8), 6);

  zalw::entry_plan readme;
  readme.header.name = "DOCS\\README.TXT";
  // Length of "DOCS\\", so the line shows README.TXT and a '+' in column P.
  readme.header.name_pos = 5;
  readme.header.entry_type = 1;
  // No sizes are set for this entry. The listing still shows 12 and 12, the length of the text, so
  // they are filled in when the archive is built.
  readme.header.method = 0;
  readme.header.date_time = stamp(1999, 12, 31, 23, 59, 58);
  readme.header.attributes = 0x21;
  // Not the CRC of the text. The listing prints the stored value and still ends with status 0,
  // because it does not check the data.
  readme.header.data_crc = 0x0BADF00D;
  readme.plain = zalw::to_bytes("hello world\n");
  archive.entries.push_back(readme);

  zalw::entry_plan data;
  data.header.name = "LONGFILENAME.DAT";
  data.header.name_pos = 0;
  // A host other than 0, so the attributes stay blank although 0x27 would give ASHR on host 0.
  data.header.host_system = 2;
  data.header.attributes = 0x27;
  data.header.entry_type = 0;
  data.header.method = 3;
  // 0x20 shows as '*' in column B and 0x01 as G.
  data.header.entry_flags = 0x21;
  data.header.date_time = stamp(2000, 1, 1, 0, 0, 0);
  // Here the sizes are given by hand, because the data is supplied already packed. compressed_size
  // has to match its seven bytes.
  data.header.original_size = 20;
  data.header.compressed_size = 7;
  data.header.data_crc = 0xFFFFFFFF;
  data.data = zalw::bytes{1, 2, 3, 4, 5, 6, 7};
  archive.entries.push_back(data);

  unit::write_archive("ARC.ZAL", archive);
  // An archive name without a command lists the archive, as the command l does.
  unit::outcome result = unit::run_zalx({"arc"});
  // The totals are 12 + 20 = 32 and 12 + 7 = 19. 19 / 32 is 0.59375, rounded to 0.594. The
  // 16-character second name takes a line of its own, and the heading is not repeated before it.
  EXPECT_EQ(
      result.out,
      unit::banner() +
          "Processing archive: ARC.ZAL\n"
          "Archive created: 2001-02-03 04:05:06, modified: 2002-03-04 05:06:08\n" +
          HEADING +
          "README.TXT           12         12 1.000 99-12-31 23:59:58 0BADF00D A--R T+0   \n"
          "LONGFILENAME.DAT\n"
          "                     20          7 0.350 00-01-01 00:00:00 FFFFFFFF     *B 3G  \n" +
          SEPARATOR + "     2 files         32         19 0.594 02-03-04 05:06:08\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
