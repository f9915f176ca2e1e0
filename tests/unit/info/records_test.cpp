// zalxinfo's record writers: JSON strings and CSV fields for every kind of
// byte (plain, escaped, valid UTF-8 of every length, each kind of invalid
// sequence), whole records in both formats, and a record larger than the
// report buffer. Expected texts are written out by hand from RFC 8259,
// RFC 3629 and RFC 4180.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "info/records.h"

namespace zalx::info {

// The unit tests keep what would go to standard output.
std::string handed_on;
// Counts the calls of write_report since the last taken(), which lets a test see whether the
// buffer was emptied along the way.
int hand_ons = 0;

// Moves the filled part of the report buffer to handed_on. Setting used back to 0 frees the
// buffer; without it the same bytes would be handed on again by the next call.
void write_report() {
  handed_on.append(report.bytes, report.used);
  report.used = 0;
  ++hand_ons;
}

}  // namespace zalx::info

namespace {

using namespace zalx::info;

// Hands on the rest of the buffer first, since a short text may not have filled it, then returns
// the collected output and resets both variables. With its result ignored it drops leftovers
// before a test starts. Read hand_ons before calling it, because the count is back at 0
// afterwards.
std::string taken() {
  write_report();
  std::string text = handed_on;
  handed_on.clear();
  hand_ons = 0;
  return text;
}

struct text_case {
  const char* label;
  // A std::string rather than a char pointer, so that a case can hold NUL bytes, as OtherControls
  // does with its explicit length of 4.
  std::string bytes;
  std::string json;  // as append_json_string writes it
  std::string csv;   // as append_csv_text writes it
};

void PrintTo(const text_case& c, std::ostream* os) { *os << c.label; }

class RecordText : public testing::TestWithParam<text_case> {};

TEST_P(RecordText, IsValidUtf8AndEscapedForEachFormat) {
  const text_case& c = GetParam();
  taken();
  append_json_string(c.bytes);
  EXPECT_EQ(taken(), c.json);
  append_csv_text(c.bytes);
  EXPECT_EQ(taken(), c.csv);
}

const std::string FFFD = "\xEF\xBF\xBD";

// Invalid input gives one U+FFFD per byte, not per sequence: E2 82 at the end gives two, the
// surrogate ED A0 80 three. In CSV an apostrophe goes before a leading =, +, -, @ or tab, and
// inside the quotes if the field is quoted as well. CutBeforeAscii splits its literal because A is
// a hex digit and would be read as part of \x82. GoogleTest needs the labels to be unique and
// alphanumeric, as they become test names.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RecordText,
    testing::Values(
        text_case{"Plain", "README.TXT", "\"README.TXT\"", "README.TXT"},
        text_case{"Empty", "", "\"\"", ""},
        text_case{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\"\"b\\c\""},
        text_case{"ShortEscapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\"\b\f\n\r\t\""},
        text_case{"OtherControls", std::string("\0\x01\x1f\x7f", 4),
                  "\"\\u0000\\u0001\\u001f\\u007f\"", std::string("\0\x01\x1f\x7f", 4)},
        text_case{"Utf8EveryLength", "\xC3\x9C \xE2\x95\x94 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                  "\"\xC3\x9C \xE2\x95\x94 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"",
                  "\xC3\x9C \xE2\x95\x94 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        text_case{"LoneContinuation", "a\x80z", "\"a" + FFFD + "z\"", "a" + FFFD + "z"},
        text_case{"Latin1Byte", "caf\xE9", "\"caf" + FFFD + "\"", "caf" + FFFD},
        text_case{"Overlong", "\xC0\xAF", "\"" + FFFD + FFFD + "\"", FFFD + FFFD},
        text_case{"OverlongThree", "\xE0\x80\xAF", "\"" + FFFD + FFFD + FFFD + "\"",
                  FFFD + FFFD + FFFD},
        text_case{"Surrogate", "\xED\xA0\x80", "\"" + FFFD + FFFD + FFFD + "\"",
                  FFFD + FFFD + FFFD},
        text_case{"AboveTheLast", "\xF4\x90\x80\x80", "\"" + FFFD + FFFD + FFFD + FFFD + "\"",
                  FFFD + FFFD + FFFD + FFFD},
        text_case{"NeverAByte", "\xF5\xFF", "\"" + FFFD + FFFD + "\"", FFFD + FFFD},
        text_case{"CutAtTheEnd", "ok\xE2\x82", "\"ok" + FFFD + FFFD + "\"", "ok" + FFFD + FFFD},
        text_case{"CutBeforeAscii",
                  "\xE2\x82"
                  "A",
                  "\"" + FFFD + FFFD + "A\"", FFFD + FFFD + "A"},
        text_case{"CommaQuoted", "a,b", "\"a,b\"", "\"a,b\""},
        text_case{"FormulaEquals", "=1+1", "\"=1+1\"", "'=1+1"},
        text_case{"FormulaPlus", "+1", "\"+1\"", "'+1"},
        text_case{"FormulaMinus", "-1", "\"-1\"", "'-1"},
        text_case{"FormulaAt", "@SUM(A1)", "\"@SUM(A1)\"", "'@SUM(A1)"},
        text_case{"FormulaTab", "\tx", "\"\\tx\"", "'\tx"},
        text_case{"FormulaQuoted", "=HYPERLINK(\"u\",\"v\")", "\"=HYPERLINK(\\\"u\\\",\\\"v\\\")\"",
                  "\"'=HYPERLINK(\"\"u\"\",\"\"v\"\")\""},
        text_case{"NotAFormulaInside", "a=b", "\"a=b\"", "a=b"}),
    [](const testing::TestParamInfo<text_case>& p) { return std::string(p.param.label); });

record entry_record() {
  record r;
  r[F_TYPE] = text_value("entry");
  r[F_ARCHIVE] = text_value("a,b.zal");
  // Zero counts as a set value: it must be written as 0, not left out like an unset field.
  r[F_INDEX] = number_value(0);
  r[F_NAME] = text_value("DIR/\xC3\x9C.TXT");
  // The length is explicit because the first byte is NUL, where a view built from the pointer
  // alone would end.
  r[F_NAME_HEX] = hex_value(std::string_view("\x00\x9A\xFF", 3));
  // The largest unsigned 64-bit value, which a signed or floating-point conversion would spoil.
  r[F_ORIGINAL_SIZE] = number_value(18446744073709551615u);
  r[F_ENCRYPTED] = boolean_value(true);
  // Set to null, which differs from not set: JSON writes the key with null.
  r[F_COMMENT] = null_value();
  return r;
}

TEST(RecordWriters, JsonWritesTheTypeFirstAndLeavesOutWhatIsNotSet) {
  taken();
  write_json(entry_record());
  EXPECT_EQ(taken(),
            "{\"type\":\"entry\",\"archive\":\"a,b.zal\",\"index\":0,\"name\":\"DIR/\xC3\x9C.TXT\","
            "\"name_hex\":\"009aff\",\"original_size\":18446744073709551615,\"encrypted\":true,"
            "\"comment\":null}\n");
}

TEST(RecordWriters, CsvRowsHaveEveryColumnOfTheHeaderInItsOrder) {
  taken();
  write_csv_header();
  const std::string header = taken();
  EXPECT_EQ(header.rfind("archive,record,index,name,name_part,name_hex,original_size,", 0), 0u);
  EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
  write_csv(entry_record());
  const std::string row = taken();
  // The two commas after the name enclose name_part, which entry_record() leaves unset; its column
  // stays, but empty.
  EXPECT_EQ(row.rfind("\"a,b.zal\",entry,0,DIR/\xC3\x9C.TXT,,009aff,18446744073709551615,", 0), 0u)
      << row;
  EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
  // As many separators as the header: no field here holds a comma but the
  // quoted archive name.
  auto commas = [](const std::string& s) { return std::count(s.begin(), s.end(), ','); };
  // One comma of the row is data, inside "a,b.zal", so it is taken off before comparing.
  EXPECT_EQ(commas(row) - 1, commas(header));
  write_csv(record{});
  EXPECT_EQ(taken(), std::string(static_cast<std::size_t>(commas(header)), ',') + "\r\n");
}

TEST(RecordWriters, ARecordLargerThanTheBufferIsHandedOnWhole) {
  taken();
  const std::string name(REPORT_SIZE * 2 + 17, '\x01');  // six bytes each in JSON
  record r;
  r[F_TYPE] = text_value("entry");
  r[F_NAME] = text_value(name);
  write_json(r);
  // The escaped name alone is more than twelve times REPORT_SIZE, so many calls must come before
  // the end. This check has to precede taken(), which resets the count.
  EXPECT_GE(hand_ons, 11) << "the buffer is handed on as it fills";
  std::string expected = "{\"type\":\"entry\",\"name\":\"";
  for (std::size_t i = 0; i < name.size(); ++i) expected += "\\u0001";
  expected += "\"}\n";
  EXPECT_EQ(taken(), expected);
}

}  // namespace
