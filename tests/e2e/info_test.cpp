// zalxinfo run as a script runs it, on archives made by our writer: every
// field of every entry type and host, code-page-437 and hostile names, the
// --test verdicts, every fatal kind and where its records stop, several
// archives in one run, every exit status, and the options. Every report is
// read back by Python's json and csv modules (tests/e2e/info_records.py),
// a parser that shares nothing with the writer, so a report that is not
// valid JSON Lines or RFC 4180 CSV fails the case whatever it holds.
//
// Expected values come from the archive plans and the writer's own layout
// (sizes, offsets, CRCs), never from zalxinfo's output. The README's
// zalxinfo patterns (a fenced block after "<!-- zalxinfo-example: NAME -->")
// are read from the README itself and run with /bin/sh, jq and sqlite3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

// --- running zalxinfo and reading its report back --------------------------

struct parsed_value {
  // The '?' default stands for a kind that did not arrive. None of the accessors below accepts it,
  // so such a field shows up as a mismatch.
  char kind = '?';  // s string, n number, b boolean, z null
  std::string text;
};
using info_record = std::map<std::string, parsed_value>;

// One run of zalxinfo: the process result and the report read back from its standard output. In
// JSON, records[0] is the first archive's record; in CSV it is the header row. For a single sound
// archive, entry i is therefore at records[i + 1] in both forms.
struct info_run {
  e2e::run_result result;
  std::vector<info_record> records;  // CSV: the first holds "columns"
};

// Turns two hex digits into one byte, so "c39c" gives the two bytes C3 9C. A single digit left
// over at the end is ignored, and empty input gives an empty string.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Gives lower-case digits, which also fixes the case that the name_hex comparisons expect: the
// byte 9A becomes "9a".
std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    // The cast matters where char is signed: a byte such as 9A would be negative, and its shifted
    // value would index in front of the digit table.
    hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
  }
  return hex;
}

// Built on std::getline, so an empty part in the middle is kept but one after the last separator
// is not: "a,,b" gives three parts, "a," gives one, and empty text gives none. run_info has to
// make up for the lost last part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// ZALX_PYTHON3 is a string macro set by the build. An empty one means there is no interpreter, and
// InfoTest::SetUp then skips the test.
bool have_python() { return std::string(ZALX_PYTHON3).size() > 0; }

// The script is found relative to the golden directory, so that directory and e2e must stay side
// by side.
std::string script_path() { return std::string(ZALX_GOLDEN_DIR) + "/../e2e/info_records.py"; }

// Runs zalxinfo in the run directory, then reads what it printed with
// Python; a report that does not parse fails the test.
info_run run_info(const e2e::temp_dir& dir, const std::vector<std::string>& args,
                  const std::string& form = "json") {
  // The first word is the program and the rest are its arguments, handed over as separate words.
  // No shell splits them, so names with spaces, quotes or odd bytes arrive unchanged.
  std::vector<std::string> words{ZALXINFO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  info_run run;
  run.result = e2e::run_program(dir.run(), words, nullptr, 20000);
  // The checks here are EXPECT because ASSERT can be used only in a function that returns void. A
  // failed run thus still returns, perhaps with few records or none, so a test should assert the
  // count before it indexes them.
  EXPECT_FALSE(run.result.timed_out);
  // The report goes to the base directory, not the run directory, so a test that lists the run
  // directory does not find it there. The form is the file's extension, which keeps a JSON and a
  // CSV report of one test apart.
  const std::string report = dir.base() + "/report." + form;
  e2e::write_bytes(report, run.result.out);
  e2e::run_result parsed =
      e2e::run_program(dir.base(), {ZALX_PYTHON3, script_path(), form, report}, nullptr, 20000);
  EXPECT_EQ(parsed.status, 0) << "the report does not parse as " << form << ": " << parsed.err
                              << "\nreport:\n"
                              << run.result.out;
  // The script prints one line per record, with 0x1E between fields and 0x1F between a field's
  // key, kind and value.
  for (const std::string& line : split(parsed.out, '\n')) {
    info_record record;
    for (const std::string& field : split(line, '\x1e')) {
      std::vector<std::string> parts = split(field, '\x1f');
      // An empty value leaves nothing after the last 0x1F, and split drops it, so a null field may
      // come back as two parts. Padding to three keeps parts[1] and parts[2] valid.
      parts.resize(3);
      parsed_value v{parts[1].empty() ? '?' : parts[1][0], parts[2]};
      // String values travel as hex, because a stored name may itself hold a line feed or one of
      // the separator bytes and would otherwise break the splitting above. Numbers and booleans
      // are kept as the text that came.
      if (v.kind == 's') v.text = from_hex(v.text);
      record[parts[0]] = v;
    }
    run.records.push_back(record);
  }
  return run;
}

// Field accessors: each fails the test when the field is missing or of
// another kind, and gives what the test compares.
std::string str(const info_record& r, const std::string& key) {
  // A bad field gives a marker such as "<missing crc>" in place of the value. The accessor reports
  // nothing itself: the caller's comparison fails, and its message names the key.
  auto it = r.find(key);
  if (it == r.end()) return "<missing " + key + ">";
  if (it->second.kind != 's') return "<not a string: " + key + ">";
  return it->second.text;
}

// Numbers stay decimal text, so they are compared digit for digit and a 64-bit size or offset is
// not rounded through a floating type.
std::string num(const info_record& r, const std::string& key) {
  auto it = r.find(key);
  if (it == r.end()) return "<missing " + key + ">";
  if (it->second.kind != 'n') return "<not a number: " + key + ">";
  return it->second.text;
}

// The expected side of the comparison: it writes an integer in the same decimal form that the
// two-argument overload reads from a record.
std::string num(std::uint64_t n) { return std::to_string(n); }

// True only for a field that is present and null. A missing field gives false, so a test that
// wants a field to be absent checks r.count(key) instead.
bool is_null(const info_record& r, const std::string& key) {
  auto it = r.find(key);
  return it != r.end() && it->second.kind == 'z';
}

// Gives the text "true" or "false". A missing field and one of another kind share one marker.
std::string boolean(const info_record& r, const std::string& key) {
  auto it = r.find(key);
  if (it == r.end() || it->second.kind != 'b') return "<not a boolean: " + key + ">";
  return it->second.text;
}

// For JSON reports: it reads "type", while a CSV row names its kind in the column "record".
// Comparing the whole list checks the number of records and their order in one step.
std::vector<std::string> types_of(const info_run& run) {
  std::vector<std::string> types;
  for (const info_record& r : run.records) types.push_back(str(r, "type"));
  return types;
}

// Where the writer puts each entry: its header block and its data, with the
// header's derived fields (sizes, CRC, name_pos) filled in.
struct laid_entry {
  // A copy of the plan's header. The derived fields are filled in here, so the archive plan handed
  // to lay_out stays as the test wrote it.
  zalw::header_plan header;
  std::uint64_t header_offset = 0;
  std::uint64_t data_offset = 0;
};

// Walks the plan as the file is laid out: leading bytes, main header block, then a header block
// and data for each entry. Offsets count from the start of the file, so a stub of 40000 bytes
// moves each of them up by 40000.
std::vector<laid_entry> lay_out(const zalw::archive_plan& arc) {
  std::vector<laid_entry> laid;
  std::uint64_t at = arc.leading.size() + zalw::header_block(arc.main).size();
  for (const zalw::entry_plan& entry : arc.entries) {
    laid_entry e;
    e.header = entry.header;
    // This has to come before header_block below: entry_data fills in the sizes and CRC of
    // e.header, and the block is built from that header.
    const zalw::bytes data = zalw::entry_data(entry, e.header);
    e.header_offset = at;
    at += zalw::header_block(e.header).size();
    // The running offset has just passed the header block, so it now points at the first data
    // byte. Adding the data size afterwards leaves it at the next entry's header.
    e.data_offset = at;
    at += data.size();
    laid.push_back(e);
  }
  return laid;
}

// Eight upper-case digits with leading zeros, so a CRC of 7 reads "00000007". The buffer has room
// for these and the closing null.
std::string crc_text(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
  return text;
}

// A CSV field as a spreadsheet must see it: a text that would run as a
// formula has an apostrophe in front.
std::string guarded(const std::string& text) {
  // Only the first character decides. "-b" becomes "'-b", while "a-b" and an empty text stay as
  // they are; the empty check comes first because there is no first character to look up.
  std::string shown = text;
  if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos)
    shown.insert(shown.begin(), '\'');
  return shown;
}

// The base of each fixture in this file. GoogleTest makes a new object for every test, so each
// test starts with its own temporary directory and archives of one case cannot be seen by another.
class InfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running. It applies to the derived fixtures too,
    // even to the usage cases, which read no report.
    if (!have_python()) GTEST_SKIP() << "python3 not found: reports cannot be read back";
  }
  e2e::temp_dir dir;
  // Takes a name relative to the run directory. zalxinfo is started there, so the same text serves
  // as its command-line argument and is what the "archive" field must show.
  std::string write(const std::string& name, const zalw::archive_plan& arc) {
    e2e::write_archive(dir.at(name), arc);
    return name;
  }
};

// --- every field --------------------------------------------------------------

zalw::entry_plan entry_with(const std::string& name, const std::string& plain, int method, int type,
                            int host, std::uint16_t attributes, std::uint8_t flags) {
  // make_entry builds the plan first, then the two fields are replaced. The attributes are raw and
  // read by host: 0x21 is a DOS value, while 0x1A4, used with host 2, is octal 644.
  zalw::entry_plan e = e2e::make_entry(name, plain, method, type, host);
  e.header.attributes = attributes;
  e.header.entry_flags = flags;
  return e;
}

// The order of the entries is a contract: the lines below change entries 0, 1 and 6 by index, and
// ListsEveryFieldOfEveryEntryTypeAndHost holds one expected row per entry in the same order. A new
// entry needs a new row there.
zalw::archive_plan every_kind_of_entry() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the text\n";
  std::vector<zalw::entry_plan> entries{
      entry_with("DOCS\\README.TXT", text, 1, 1, 0, 0x21, 0),
      entry_with("BIN\\TOOL.EXE", text + text, 4, 0, 0, 0x27, 0x20 | 0x04 | 0x08),
      entry_with("DOCS", "", 0, 3, 0, 0x10, 0),
      entry_with("BACKUP", "", 0, 4, 0, 0x08, 0),
      entry_with("NOTE", "", 0, 2, 0, 0, 0),
      entry_with("ODD.BIN", "odd", 0, 9, 0, 0, 0),
      entry_with("src/main.c", "int main(void) { return 0; }\n", 0, 1, 2, 0x1A4, 0x10),
      entry_with("SECRET.DAT", "secret", 2, 0, 0, 0x20, 0x01),
  };
  // This entry has host 2, so its comment is not read as code page 437. The byte FF cannot stand
  // in UTF-8, and the test expects U+FFFD in its place.
  entries[6].header.comment = "made on another host \xff";
  entries[0].header.comment = "caf\x82";  // code page 437: e acute
  // The two versions differ from each other, so a report that swapped the fields would fail.
  entries[1].header.needed_version = 2;
  entries[1].header.writer_version = 3;
  zalw::archive_plan arc = e2e::archive_of(entries);
  arc.main.comment = "the archive's comment";
  return arc;
}

TEST_F(InfoTest, ListsEveryFieldOfEveryEntryTypeAndHost) {
  const zalw::archive_plan arc = every_kind_of_entry();
  write("all.zal", arc);
  const info_run run = run_info(dir, {"all.zal"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  // The two extra records are the archive record in front and the summary at the end. This is an
  // ASSERT because the code below indexes records by position.
  ASSERT_EQ(run.records.size(), arc.entries.size() + 2);

  const info_record& a = run.records.front();
  EXPECT_EQ(str(a, "type"), "archive");
  EXPECT_EQ(str(a, "archive"), "all.zal");
  EXPECT_EQ(num(a, "size"), num(zalw::build_archive(arc).size()));
  EXPECT_EQ(num(a, "start"), "0");
  // The name stored in the main header, not the path: the file is all.zal, and the "archive" field
  // above shows that.
  EXPECT_EQ(str(a, "name"), "BACKUP.ZAL");
  EXPECT_EQ(str(a, "name_hex"), to_hex("BACKUP.ZAL"));
  EXPECT_EQ(num(a, "writer_version"), "6");
  EXPECT_EQ(num(a, "host_system"), "0");
  EXPECT_EQ(str(a, "created"), "2023-11-05T14:30:10");
  // DOS stamps count seconds in twos, so the even seconds used here, 10 and 58, come back exactly.
  EXPECT_EQ(num(a, "created_raw"), num(zalw::dos_stamp(2023, 11, 5, 14, 30, 10)));
  EXPECT_EQ(str(a, "modified"), "2024-01-02T03:04:58");
  EXPECT_EQ(num(a, "modified_raw"), num(zalw::dos_stamp(2024, 1, 2, 3, 4, 58)));
  EXPECT_EQ(str(a, "comment"), "the archive's comment");

  // What cannot be taken from the plan and is spelled out by hand. The other expected values come
  // from the plan and lay_out, in the loop below.
  struct expected {
    std::string name, name_part, type_name, letters;  // letters "": null
    std::string comment;                              // "": null
  };
  // The letters follow the DOS attribute bits: 0x20 gives A, 0x04 S, 0x02 H, and 0x01 R, with W
  // when that last bit is clear. So 0x21 is "A--R", 0x27 is "ASHR", and 0x10, the directory bit,
  // has no letter and gives "---W". The entry from host 2 has no letters.
  const std::vector<expected> want{
      {"DOCS/README.TXT", "README.TXT", "text", "A--R", "caf\xC3\xA9"},
      {"BIN/TOOL.EXE", "TOOL.EXE", "binary", "ASHR", ""},
      {"DOCS", "DOCS", "directory", "---W", ""},
      {"BACKUP", "BACKUP", "label", "---W", ""},
      {"NOTE", "NOTE", "comment", "---W", ""},
      {"ODD.BIN", "ODD.BIN", "other", "---W", ""},
      {"src/main.c", "main.c", "text", "", "made on another host \xEF\xBF\xBD"},
      {"SECRET.DAT", "SECRET.DAT", "binary", "A--W", ""},
  };
  // The laid-out headers are used because the sizes and CRC are optional in the plan, and the loop
  // dereferences them.
  const std::vector<laid_entry> laid = lay_out(arc);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const info_record& r = run.records[i + 1];
    const zalw::header_plan& h = laid[i].header;
    EXPECT_EQ(str(r, "type"), "entry");
    EXPECT_EQ(str(r, "archive"), "all.zal");
    EXPECT_EQ(num(r, "index"), num(i));
    EXPECT_EQ(str(r, "name"), want[i].name);
    EXPECT_EQ(str(r, "name_part"), want[i].name_part);
    // The hex keeps the stored bytes, so DOCS\README.TXT still has its backslash (5c) here
    // although "name" shows a slash.
    EXPECT_EQ(str(r, "name_hex"), to_hex(arc.entries[i].header.name));
    EXPECT_EQ(num(r, "original_size"), num(*h.original_size));
    EXPECT_EQ(num(r, "compressed_size"), num(*h.compressed_size));
    EXPECT_EQ(num(r, "method"), num(h.method));
    EXPECT_EQ(num(r, "writer_version"), num(h.writer_version));
    EXPECT_EQ(num(r, "needed_version"), num(h.needed_version));
    EXPECT_EQ(num(r, "host_system"), num(h.host_system));
    EXPECT_EQ(num(r, "flags"), num(h.entry_flags));
    EXPECT_EQ(num(r, "entry_type"), num(h.entry_type));
    EXPECT_EQ(str(r, "entry_type_name"), want[i].type_name);
    EXPECT_EQ(num(r, "attributes"), num(h.attributes));
    if (want[i].letters.empty())
      EXPECT_TRUE(is_null(r, "attribute_letters"));
    else
      EXPECT_EQ(str(r, "attribute_letters"), want[i].letters);
    EXPECT_EQ(str(r, "date_time"), "2022-06-15T13:45:30");
    EXPECT_EQ(num(r, "date_time_raw"), num(h.date_time));
    EXPECT_EQ(str(r, "crc"), crc_text(*h.data_crc));
    EXPECT_EQ(num(r, "header_offset"), num(laid[i].header_offset));
    EXPECT_EQ(num(r, "data_offset"), num(laid[i].data_offset));
    // Bit 0 of the flags alone decides. TOOL.EXE has 0x2C set and is not encrypted; SECRET.DAT has
    // 0x01 and is.
    EXPECT_EQ(boolean(r, "encrypted"), (h.entry_flags & 1) != 0 ? "true" : "false");
    if (want[i].comment.empty())
      EXPECT_TRUE(is_null(r, "comment"));
    else
      EXPECT_EQ(str(r, "comment"), want[i].comment);
    EXPECT_EQ(r.count("result"), 0u) << "a listing has no verdict";
  }
  const info_record& s = run.records.back();
  EXPECT_EQ(str(s, "type"), "summary");
  // Each entry counts, whatever its type: the directory, label and comment entries are in this
  // number too. Nothing is tested in a listing, so the failed count stays 0.
  EXPECT_EQ(num(s, "entries"), num(arc.entries.size()));
  EXPECT_EQ(num(s, "failed"), "0");
  EXPECT_EQ(boolean(s, "complete"), "true");
}

TEST_F(InfoTest, CsvCarriesTheSameFieldsWithTheArchiveFirst) {
  const zalw::archive_plan arc = every_kind_of_entry();
  write("all.zal", arc);
  const info_run json = run_info(dir, {"all.zal"});
  const info_run csv = run_info(dir, {"--format=csv", "all.zal"}, "csv");
  EXPECT_EQ(csv.result.status, 0);
  // One header row and one row per entry. CSV has no row for a sound archive and none for the
  // summary.
  ASSERT_EQ(csv.records.size(), arc.entries.size() + 1);
  // Pins both the set of columns and their order, since scripts may pick columns by position. The
  // verdict and error columns are there even in a plain listing.
  EXPECT_EQ(str(csv.records[0], "columns"),
            "archive,record,index,name,name_part,name_hex,original_size,compressed_size,method,"
            "writer_version,needed_version,host_system,flags,entry_type,entry_type_name,"
            "attributes,attribute_letters,date_time,date_time_raw,crc,header_offset,data_offset,"
            "encrypted,comment,result,reason,error_kind,error_message,error_offset");
  // Every entry row holds what the JSON record holds, as text (a text that
  // starts like a formula, such as the letters "---W", guarded); a null is
  // an empty field.
  for (std::size_t i = 0; i < arc.entries.size(); ++i) {
    const info_record& row = csv.records[i + 1];
    const info_record& rec = json.records[i + 1];
    EXPECT_EQ(str(row, "record"), "entry");
    // Runs over the JSON record's own fields, so a field added to the JSON output fails here until
    // the CSV has a column for it. "type" is left out because CSV calls it "record", checked
    // above.
    for (const auto& [key, v] : rec) {
      if (key == "type") continue;
      SCOPED_TRACE(key);
      // For example, null becomes "", the string "---W" becomes "'---W", and a number or boolean
      // keeps its text.
      EXPECT_EQ(str(row, key), v.kind == 'z' ? "" : v.kind == 's' ? guarded(v.text) : v.text);
    }
  }
}

// --- dates --------------------------------------------------------------------

struct date_case {
  const char* label;
  std::uint32_t stamp;
  const char* iso;  // nullptr: no such moment
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case.
// Without it the parameter would be shown as a dump of its raw bytes. The other case types below
// have the same kind of function.
void PrintTo(const date_case& c, std::ostream* os) { *os << c.label; }

class InfoDates : public InfoTest, public testing::WithParamInterface<date_case> {};

TEST_P(InfoDates, GiveAFourDigitYearOrNullWithTheRawStamp) {
  const date_case& c = GetParam();
  zalw::entry_plan e = e2e::make_entry("A.TXT", "a");
  e.header.date_time = c.stamp;
  write("d.zal", e2e::archive_of({e}));
  const info_run run = run_info(dir, {"d.zal"});
  // Archive, entry and summary; the entry under test is the middle one.
  ASSERT_EQ(run.records.size(), 3u);
  const info_record& r = run.records[1];
  if (c.iso == nullptr)
    EXPECT_TRUE(is_null(r, "date_time"));
  else
    EXPECT_EQ(str(r, "date_time"), c.iso);
  // Checked for impossible moments as well: when date_time is null, the raw number is what is left
  // of the stored stamp.
  EXPECT_EQ(num(r, "date_time_raw"), num(c.stamp));
}

// Packs the fields without checking them, so that the table below can make moments that do not
// exist. The last argument is the stored field, which counts two seconds: 15 means 30 seconds and
// 30 means 60. The year must be from 1980 to 2107 to fit its seven bits.
std::uint32_t raw_stamp(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                        unsigned seconds_field) {
  // The first of January 1980 at midnight is (1 << 21) | (1 << 16), which is 0x00210000. Month 13,
  // hour 24 and minute 60 still fit their fields and do not spill into the next one.
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
         seconds_field;
}

// The leap days cover the century rule: 2000 divides by 400 and has a 29 February, 2100 does not.
// Zero is no moment because its month and day are both 0. The last parameter turns each label into
// a test name, so labels must be unique within the table and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Stamps, InfoDates,
    testing::Values(
        date_case{"Ordinary", raw_stamp(1995, 6, 15, 13, 45, 15), "1995-06-15T13:45:30"},
        date_case{"FirstOf1980", raw_stamp(1980, 1, 1, 0, 0, 0), "1980-01-01T00:00:00"},
        date_case{"Last", raw_stamp(2107, 12, 31, 23, 59, 29), "2107-12-31T23:59:58"},
        date_case{"LeapDay", raw_stamp(1996, 2, 29, 12, 0, 0), "1996-02-29T12:00:00"},
        date_case{"LeapDay2000", raw_stamp(2000, 2, 29, 12, 0, 0), "2000-02-29T12:00:00"},
        date_case{"NoLeapDay", raw_stamp(1997, 2, 29, 12, 0, 0), nullptr},
        date_case{"NoLeapDay2100", raw_stamp(2100, 2, 29, 12, 0, 0), nullptr},
        date_case{"Zero", 0, nullptr},
        date_case{"Month13", raw_stamp(2001, 13, 1, 0, 0, 0), nullptr},
        date_case{"April31", raw_stamp(2001, 4, 31, 0, 0, 0), nullptr},
        date_case{"Hour24", raw_stamp(2001, 4, 1, 24, 0, 0), nullptr},
        date_case{"Minute60", raw_stamp(2001, 4, 1, 0, 60, 0), nullptr},
        date_case{"Second60", raw_stamp(2001, 4, 1, 0, 0, 30), nullptr},
        date_case{"EveryBit", 0xFFFFFFFFu, nullptr}),
    [](const testing::TestParamInfo<date_case>& p) { return std::string(p.param.label); });

// --- names ----------------------------------------------------------------------

struct name_case {
  const char* label;
  // The bytes as written to the archive, before the report changes the path separator or the
  // character set.
  std::string stored;
  int host;
  std::uint8_t flags;
  std::string name;       // host form
  std::string name_part;  // host form
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.label; }

class InfoNames : public InfoTest, public testing::WithParamInterface<name_case> {};

TEST_P(InfoNames, ParseInBothFormatsAndKeepTheStoredBytes) {
  const name_case& c = GetParam();
  // The entry is stored (method 0) with one byte of data, so the name, host and flags are what
  // changes from case to case.
  zalw::entry_plan e = e2e::make_entry(c.stored, "x", 0, 0, c.host);
  e.header.entry_flags = c.flags;
  write("n.zal", e2e::archive_of({e}));
  const info_run json = run_info(dir, {"n.zal"});
  EXPECT_EQ(json.result.status, 0);
  ASSERT_EQ(json.records.size(), 3u);
  EXPECT_EQ(str(json.records[1], "name"), c.name);
  EXPECT_EQ(str(json.records[1], "name_part"), c.name_part);
  EXPECT_EQ(str(json.records[1], "name_hex"), to_hex(c.stored));

  const info_run csv = run_info(dir, {"-f", "csv", "n.zal"}, "csv");
  // The header row and the entry. The same case goes through both formats because quoting differs:
  // JSON escapes a line break, while CSV keeps it inside a quoted field.
  ASSERT_EQ(csv.records.size(), 2u);
  EXPECT_EQ(str(csv.records[1], "name"), guarded(c.name));
  EXPECT_EQ(str(csv.records[1], "name_part"), guarded(c.name_part));
  // No guard here: hex digits cannot begin a formula.
  EXPECT_EQ(str(csv.records[1], "name_hex"), to_hex(c.stored));
}

// On host 0 names are read as code page 437, so 9A becomes U+00DC and a backslash becomes a slash.
// On host 1 bit 7 is dropped: C4 and D6 become 44 and 56, "DV". The literals are split after an
// escape because "\x81BER" would take B and E as more hex digits. In LeadingMinusAndAt the name
// starts with @ and its last part with a minus, so each is guarded on its own in CSV.
INSTANTIATE_TEST_SUITE_P(
    Stored, InfoNames,
    testing::Values(name_case{"CodePage437",
                              "M\x9ALLER\\\x81"
                              "BER.TXT",
                              0, 0,
                              "M\xC3\x9CLLER/\xC3\xBC"
                              "BER.TXT",
                              "\xC3\xBC"
                              "BER.TXT"},
                    name_case{"BoxDrawing", "\xC9\xCD\xBB.TXT", 0, 0,
                              "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT",
                              "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT"},
                    name_case{"OtherHostLosesBit7", "\xC4\xD6.txt", 1, 0, "DV.txt", "DV.txt"},
                    name_case{"Slashes", "dir/sub/file.txt", 2, 0x10, "dir/sub/file.txt",
                              "file.txt"},
                    name_case{"QuotesAndBackslash", "say \"hi\"\\it's.txt", 0, 0,
                              "say \"hi\"/it's.txt", "it's.txt"},
                    name_case{"ControlBytes",
                              std::string("a\x01"
                                          "b\x1f"
                                          "c\x7f"
                                          "d\te\rf\x08g\x0c.txt"),
                              0, 0,
                              std::string("a\x01"
                                          "b\x1f"
                                          "c\x7f"
                                          "d\te\rf\x08g\x0c.txt"),
                              std::string("a\x01"
                                          "b\x1f"
                                          "c\x7f"
                                          "d\te\rf\x08g\x0c.txt")},
                    name_case{"LineBreakAndComma", "one\ntwo,three.txt", 0, 0, "one\ntwo,three.txt",
                              "one\ntwo,three.txt"},
                    name_case{"Formula", "=HYPERLINK(\"x\").txt", 0, 0, "=HYPERLINK(\"x\").txt",
                              "=HYPERLINK(\"x\").txt"},
                    name_case{"LeadingMinusAndAt", "@a\\-b", 0, 0, "@a/-b", "-b"},
                    name_case{"Empty", "", 0, 0, "", ""},
                    name_case{"Bytes255", std::string(255, 'N'), 0, 0, std::string(255, 'N'),
                              std::string(255, 'N')},
                    // Only 511 bytes are kept of a longer name; name_hex has them all.
                    name_case{"Bytes600", std::string(600, 'L'), 0, 0, std::string(511, 'L'),
                              std::string(511, 'L')}),
    [](const testing::TestParamInfo<name_case>& p) { return std::string(p.param.label); });

// --- --test verdicts --------------------------------------------------------------

struct verdict_case {
  const char* label;
  // The first of two entries in the archive; TellWhatTheTestFoundAndWhetherItFailed puts a good
  // one behind it.
  zalw::entry_plan entry;
  const char* result;
  const char* reason;  // nullptr: none
  // Whether the entry counts as failed in the summary and in the exit status. It does not follow
  // from the result: a skipped directory is no failure, while a skipped file is one.
  bool failed;
};

void PrintTo(const verdict_case& c, std::ostream* os) { *os << c.label; }

class InfoVerdicts : public InfoTest, public testing::WithParamInterface<verdict_case> {};

TEST_P(InfoVerdicts, TellWhatTheTestFoundAndWhetherItFailed) {
  const verdict_case& c = GetParam();
  // The second entry shows that a verdict does not end the archive: its record must follow and
  // read "ok" whatever happened to the first.
  write("v.zal", e2e::archive_of({c.entry, e2e::make_entry("AFTER.TXT", "after", 1, 1)}));
  const info_run run = run_info(dir, {"--test", "v.zal"});
  // A failed entry gives 1. Status 2 is for the fatal conditions, tested further down.
  EXPECT_EQ(run.result.status, c.failed ? 1 : 0);
  EXPECT_EQ(run.result.err, "");
  ASSERT_EQ(types_of(run), (std::vector<std::string>{"archive", "entry", "entry", "summary"}));
  const info_record& r = run.records[1];
  EXPECT_EQ(str(r, "result"), c.result);
  if (c.reason == nullptr)
    EXPECT_EQ(r.count("reason"), 0u);
  else
    EXPECT_EQ(str(r, "reason"), c.reason);
  // The entry after it is still read where its header block begins.
  EXPECT_EQ(str(run.records[2], "result"), "ok");
  EXPECT_EQ(num(run.records[3], "failed"), c.failed ? "1" : "0");
  EXPECT_EQ(boolean(run.records[3], "complete"), "true");
}

// Changes a copy of an entry inside an initializer, where a statement could not stand. The lambdas
// passed to it must capture nothing, since they convert to a plain function pointer.
zalw::entry_plan with(zalw::entry_plan e, void (*change)(zalw::entry_plan&)) {
  change(e);
  return e;
}

// 45 characters of sentence and 3000 of 'z', 3045 bytes in all. The truncation cases cut 100 bytes
// into this text when it is stored, so it must stay longer than that.
const std::string TEXT = "The quick brown fox jumps over the lazy dog. " + std::string(3000, 'z');

// The table also fixes which reason wins. EncryptedDirectory is both encrypted and a directory,
// and reports "encrypted", yet it does not count as failed because of its type. Types 2, 3 and 4
// are skipped without failing, while type 7 is skipped and fails. Method 4 is tested normally in
// Method4 but skipped when the writer version is 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, InfoVerdicts,
    testing::Values(
        verdict_case{"Stored", e2e::make_entry("S.TXT", TEXT, 0, 1), "ok", nullptr, false},
        verdict_case{"Method1", e2e::make_entry("M1.TXT", TEXT, 1, 1), "ok", nullptr, false},
        verdict_case{"Method3", e2e::make_entry("M3.TXT", TEXT, 3, 0), "ok", nullptr, false},
        verdict_case{"Method4", e2e::make_entry("M4.TXT", TEXT, 4, 0), "ok", nullptr, false},
        verdict_case{"Empty", e2e::make_entry("E.TXT", "", 1, 0), "ok", nullptr, false},
        verdict_case{"CrcError",
                     with(e2e::make_entry("C.TXT", TEXT, 1, 1),
                          [](zalw::entry_plan& e) { e.header.data_crc = 0x12345678; }),
                     "crc_error", nullptr, true},
        verdict_case{"Encrypted",
                     with(e2e::make_entry("G.TXT", TEXT, 1, 1),
                          [](zalw::entry_plan& e) { e.header.entry_flags = 0x01; }),
                     "skipped", "encrypted", true},
        verdict_case{"NeededVersion4",
                     with(e2e::make_entry("V.TXT", TEXT, 1, 1),
                          [](zalw::entry_plan& e) { e.header.needed_version = 4; }),
                     "skipped", "unsupported_version", true},
        verdict_case{"Method5", e2e::make_entry("M5.TXT", TEXT, 5, 0), "skipped",
                     "unsupported_method", true},
        verdict_case{"Method4ByWriter1",
                     with(e2e::make_entry("W.TXT", TEXT, 4, 0),
                          [](zalw::entry_plan& e) { e.header.writer_version = 1; }),
                     "skipped", "unsupported_method", true},
        verdict_case{"Directory", e2e::make_entry("DOCS", "", 0, 3), "skipped", "unsupported_type",
                     false},
        verdict_case{"Label", e2e::make_entry("VOL", "", 0, 4), "skipped", "unsupported_type",
                     false},
        verdict_case{"Comment", e2e::make_entry("C", "", 0, 2), "skipped", "unsupported_type",
                     false},
        verdict_case{"EncryptedDirectory",
                     with(e2e::make_entry("DIR", "", 0, 3),
                          [](zalw::entry_plan& e) { e.header.entry_flags = 0x01; }),
                     "skipped", "encrypted", false},
        verdict_case{"OtherType", e2e::make_entry("O.BIN", TEXT, 0, 7), "skipped",
                     "unsupported_type", true}),
    [](const testing::TestParamInfo<verdict_case>& p) { return std::string(p.param.label); });

// --- fatal conditions --------------------------------------------------------------

struct fatal_case {
  const char* label;
  // Empty for a listing. Otherwise it holds the option for testing, in its long or short form; the
  // test also looks at whether it is empty to pick the matching zalx command.
  std::vector<std::string> options;
  // Writes the archive "f.zal" (or leaves it out, or makes it something
  // else) and gives what the records must say: the types in order, then
  // the error's kind, message, offset ("" for null) and entry index ("" for
  // null).
  std::vector<std::string> (*make)(InfoTest& t, const std::string& path);
  // The record types in order. The number of "entry" items is also the entry count the summary
  // must give.
  std::vector<std::string> types;
  const char* kind;
  const char* message;
};

// The first entry is compressed and the second stored. For the stored one, a place 100 bytes into
// the data is 100 bytes into the text as well.
zalw::archive_plan two_entries() {
  return e2e::archive_of(
      {e2e::make_entry("ONE.TXT", TEXT, 1, 1), e2e::make_entry("TWO.TXT", TEXT, 0, 1)});
}

// Works on its own copy. The size must not be above data.size(), since resize would then lengthen
// the data instead of cutting it.
zalw::bytes cut(zalw::bytes data, std::size_t size) {
  data.resize(size);
  return data;
}

std::string whole(const zalw::bytes& b) { return std::string(b.begin(), b.end()); }

void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.label; }

class InfoFatal : public InfoTest, public testing::WithParamInterface<fatal_case> {};

TEST_P(InfoFatal, EndsTheArchiveWithAnErrorRecordWhereItWasMet) {
  const fatal_case& c = GetParam();
  // Runs before zalxinfo because it makes the file, and it gives back the offsets that go with
  // that file. A third item, the name, is needed only when the second, the index, is not empty.
  const std::vector<std::string> where = c.make(*this, dir.at("f.zal"));
  std::vector<std::string> args = c.options;
  args.push_back("f.zal");
  const info_run run = run_info(dir, args);
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err, "");
  ASSERT_EQ(types_of(run), c.types);
  // The error record stands right before the summary. The ASSERT above has already matched the
  // list of types, so counting back from the end stays within the records.
  const info_record& error = run.records[run.records.size() - 2];
  EXPECT_EQ(str(error, "archive"), "f.zal");
  EXPECT_EQ(str(error, "kind"), c.kind);
  EXPECT_EQ(str(error, "message"), c.message);
  if (where[0].empty())
    EXPECT_TRUE(is_null(error, "offset"));
  else
    EXPECT_EQ(num(error, "offset"), where[0]);
  if (where[1].empty()) {
    // A condition met between entries or in a header belongs to no entry, so index and name are
    // both null. They are set when testing an entry's data met the condition.
    EXPECT_TRUE(is_null(error, "index"));
    EXPECT_TRUE(is_null(error, "name"));
  } else {
    EXPECT_EQ(num(error, "index"), where[1]);
    EXPECT_EQ(str(error, "name"), where[2]);
    // The entry's own record carries the verdict "error".
    EXPECT_EQ(str(run.records[run.records.size() - 3], "result"), "error");
  }
  const info_record& summary = run.records.back();
  EXPECT_EQ(boolean(summary, "complete"), "false");
  std::size_t entries = 0;
  // Adds the comparison's result, 1 or 0. An entry whose data could not be read to the end has a
  // record and is counted like the others.
  for (const std::string& t : c.types) entries += t == "entry";
  EXPECT_EQ(num(summary, "entries"), num(entries));
  // The same condition under zalx: the same message, framed.
  e2e::run_result zalx = e2e::run_zalx(dir.run(), {c.options.empty() ? "l" : "t", "f.zal"});
  // For the conditions met within an archive zalx must end with status 1, not 2, and print the
  // message on a line of its own. The two kinds where no archive could be read are left out of the
  // comparison.
  if (std::string(c.kind) != "cannot_open" && std::string(c.kind) != "not_an_archive") {
    EXPECT_EQ(zalx.status, 1);
    EXPECT_NE(zalx.out.find(std::string("\n") + c.message + "\n"), std::string::npos) << zalx.out;
  }
}

// For conditions met before the main header was accepted: no "archive" record is written, only the
// error and the summary.
const std::vector<std::string> ARCHIVE_ONLY{"error", "summary"};
// For a condition met in the second entry's header: the first entry has been reported, the second
// has no record yet.
const std::vector<std::string> AFTER_ONE{"archive", "entry", "error", "summary"};
// For a condition met in the second entry's data: its header was good, so its record comes out
// before the error.
const std::vector<std::string> AFTER_TWO{"archive", "entry", "entry", "error", "summary"};

// Each lambda damages one thing and works out the expected offset from lay_out, not from a
// written-down number. A bad header is reported at the start of its block, a truncation at the
// place where the file ends.
INSTANTIATE_TEST_SUITE_P(
    Conditions, InfoFatal,
    testing::Values(
        fatal_case{"Missing",
                   {},
                   [](InfoTest&, const std::string&) {
                     return std::vector<std::string>{"", ""};
                   },
                   ARCHIVE_ONLY,
                   "cannot_open",
                   "Can't open f.zal"},
        fatal_case{"Directory",
                   {},
                   [](InfoTest&, const std::string& path) {
                     ::mkdir(path.c_str(), 0755);
                     return std::vector<std::string>{"", ""};
                   },
                   ARCHIVE_ONLY,
                   "cannot_open",
                   "Can't open f.zal"},
        fatal_case{"NotAnArchive",
                   {},
                   [](InfoTest&, const std::string& path) {
                     e2e::write_bytes(path, std::string(1000, 'x'));
                     return std::vector<std::string>{"", ""};
                   },
                   ARCHIVE_ONLY,
                   "not_an_archive",
                   "f.zal is not an ZAL archive"},
        fatal_case{"EmptyFile",
                   {},
                   [](InfoTest&, const std::string& path) {
                     e2e::write_bytes(path, "");
                     return std::vector<std::string>{"", ""};
                   },
                   ARCHIVE_ONLY,
                   "not_an_archive",
                   "f.zal is not an ZAL archive"},
        fatal_case{"EndMarkerAsMainHeader",
                   {},
                   [](InfoTest&, const std::string& path) {
                     // The length is given because the text has null bytes in it; without it the
                     // string would stop after the second byte.
                     e2e::write_bytes(path, std::string("\x60\xEA\0\0\0\0\0\0", 8));
                     return std::vector<std::string>{"0", ""};
                   },
                   ARCHIVE_ONLY,
                   "damaged",
                   "Invalid comment header"},
        fatal_case{"HeaderCrc",
                   {},
                   [](InfoTest&, const std::string& path) {
                     zalw::archive_plan arc = two_entries();
                     arc.entries[1].header.bad_header_crc = true;
                     e2e::write_archive(path, arc);
                     // The offset is the start of the second header block, though a CRC can be
                     // checked only after the block has been read. The index is empty because a
                     // header that fails its check gives no entry.
                     return std::vector<std::string>{num(lay_out(arc)[1].header_offset), ""};
                   },
                   AFTER_ONE,
                   "damaged",
                   "Header CRC error!"},
        fatal_case{"HeaderTooLarge",
                   {},
                   [](InfoTest&, const std::string& path) {
                     zalw::archive_plan arc = two_entries();
                     arc.entries[1].header.header_size = 2601;
                     e2e::write_archive(path, arc);
                     return std::vector<std::string>{num(lay_out(arc)[1].header_offset), ""};
                   },
                   AFTER_ONE,
                   "damaged",
                   "Bad header"},
        fatal_case{"BadMark",
                   {"--test"},
                   [](InfoTest&, const std::string& path) {
                     zalw::archive_plan arc = two_entries();
                     // Run with --test, so the first entry's data is decoded before the second
                     // header is met. The error must look the same as it would in a listing.
                     arc.entries[1].header.mark = 0x1234;
                     e2e::write_archive(path, arc);
                     return std::vector<std::string>{num(lay_out(arc)[1].header_offset), ""};
                   },
                   AFTER_ONE,
                   "damaged",
                   "Bad header"},
        fatal_case{"CutInDataWhileListing",
                   {},
                   [](InfoTest&, const std::string& path) {
                     zalw::archive_plan arc = two_entries();
                     // Cuts the file 100 bytes into the second entry's stored data. Its header is
                     // whole, so the entry is still listed.
                     const auto size = static_cast<std::size_t>(lay_out(arc)[1].data_offset + 100);
                     e2e::write_bytes(path, whole(cut(zalw::build_archive(arc), size)));
                     // The offset is the size of the cut file, and there is no index: a listing
                     // does not decode the data, it only finds that the file ends too early. The
                     // next case makes the same cut under -t.
                     return std::vector<std::string>{num(size), ""};
                   },
                   AFTER_TWO,
                   "truncated",
                   "Can't read file or unexpected end of file"},
        fatal_case{"CutInStoredDataWhileTesting",
                   {"-t"},
                   [](InfoTest&, const std::string& path) {
                     zalw::archive_plan arc = two_entries();
                     const auto size = static_cast<std::size_t>(lay_out(arc)[1].data_offset + 100);
                     e2e::write_bytes(path, whole(cut(zalw::build_archive(arc), size)));
                     // While testing, the file ends in the middle of reading this entry's data, so
                     // the error names entry 1, and the entry's own record has the result "error".
                     return std::vector<std::string>{num(size), "1", "TWO.TXT"};
                   },
                   AFTER_TWO,
                   "truncated",
                   "Can't read file or unexpected end of file"},
        fatal_case{"CutInAHeader",
                   {},
                   [](InfoTest&, const std::string& path) {
                     zalw::archive_plan arc = two_entries();
                     // Ten bytes into the second header block, so this entry has no record at all,
                     // in contrast to the cuts in its data above.
                     const auto size = static_cast<std::size_t>(lay_out(arc)[1].header_offset + 10);
                     e2e::write_bytes(path, whole(cut(zalw::build_archive(arc), size)));
                     return std::vector<std::string>{num(size), ""};
                   },
                   AFTER_ONE,
                   "truncated",
                   "Can't read file or unexpected end of file"},
        fatal_case{
            "BadCodeWhileTesting",
            {"--test"},
            [](InfoTest&, const std::string& path) {
              zalw::archive_plan arc = two_entries();
              zalw::raw_block block;
              block.symbol_count = 100;
              // Three codes of one bit each cannot exist, since one bit tells only two apart: 1/2
              // + 1/2 + 1/2 is more than 1.
              block.literal_lengths = {1, 1, 1};  // over-full
              block.distance_lengths = {1, 1};
              zalw::bytes data = zalw::raw_block_header(block);
              // Adds 64 bytes of filler, so the entry's data does not end together with the block
              // header.
              data.resize(data.size() + 64, 0x55);
              arc.entries[0].data = data;
              e2e::write_archive(path, arc);
              // The offset is where the first entry's data starts, worked out after the data was
              // replaced. The second entry is not reached, so the record types hold a single
              // entry.
              return std::vector<std::string>{num(lay_out(arc)[0].data_offset), "0", "ONE.TXT"};
            },
            std::vector<std::string>{"archive", "entry", "error", "summary"},
            "damaged",
            "Bad Huffman code"}),
    [](const testing::TestParamInfo<fatal_case>& p) { return std::string(p.param.label); });

// --- several archives, statuses -----------------------------------------------------

TEST_F(InfoTest, ReadsEveryArchiveWhenOneInTheMiddleIsDamaged) {
  write("a.zal", e2e::archive_of({e2e::make_entry("A.TXT", TEXT, 1, 1)}));
  zalw::archive_plan damaged = two_entries();
  damaged.entries[1].header.bad_header_crc = true;
  write("b.zal", damaged);
  zalw::entry_plan bad_crc = e2e::make_entry("C.TXT", TEXT, 4, 0);
  bad_crc.header.data_crc = 1;
  write("c.zal", e2e::archive_of({bad_crc, e2e::make_entry("D.TXT", TEXT, 1, 1)}));
  // The damaged archive stands in the middle and a sound one comes last, so a status taken from
  // the last archive, or a run that stopped at the first error, would fail.
  const info_run run = run_info(dir, {"-t", "a.zal", "b.zal", "c.zal", "a.zal"});
  EXPECT_EQ(run.result.status, 2) << "the highest status wins";
  EXPECT_EQ(types_of(run), (std::vector<std::string>{"archive", "entry", "summary",           // a
                                                     "archive", "entry", "error", "summary",  // b
                                                     "archive", "entry", "entry", "summary",  // c
                                                     "archive", "entry", "summary"}));        // a
  std::vector<std::string> archives;
  for (const info_record& r : run.records) archives.push_back(str(r, "archive"));
  EXPECT_EQ(archives, (std::vector<std::string>{"a.zal", "a.zal", "a.zal", "b.zal", "b.zal",
                                                "b.zal", "b.zal", "c.zal", "c.zal", "c.zal",
                                                "c.zal", "a.zal", "a.zal", "a.zal"}));
  // Counting records: a.zal has 0 to 2, b.zal 3 to 6 and c.zal 7 to 10, so 8 is C.TXT and 9 is
  // D.TXT. The second a.zal begins at 11, with its entry at 12.
  EXPECT_EQ(str(run.records[8], "result"), "crc_error");
  EXPECT_EQ(str(run.records[9], "result"), "ok");
  // The run state is set afresh: the same archive gives the same records.
  EXPECT_EQ(str(run.records[12], "result"), "ok");
  EXPECT_EQ(str(run.records[12], "crc"), str(run.records[1], "crc"));

  // Without the damaged archive the highest status is 1, from the CRC error in c.zal; with sound
  // archives alone it is 0.
  EXPECT_EQ(run_info(dir, {"-t", "a.zal", "c.zal"}).result.status, 1);
  EXPECT_EQ(run_info(dir, {"-t", "a.zal", "a.zal"}).result.status, 0);
  EXPECT_EQ(run_info(dir, {"c.zal"}).result.status, 0) << "a listing checks no CRC";
}

TEST_F(InfoTest, ManySmallArchivesInOneRun) {
  std::vector<std::string> args{"--test"};
  for (int i = 0; i < 200; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".zal";
    std::string plain = TEXT;
    plain += std::to_string(i);
    // 1 + i % 4 goes through methods 1 to 4 in turn, and the number at the end of the text makes
    // each archive's data and CRC differ from its neighbour's.
    write(name, e2e::archive_of({e2e::make_entry("F.TXT", plain, 1 + i % 4, 1)}));
    args.push_back(name);
  }
  const info_run run = run_info(dir, args);
  EXPECT_EQ(run.result.status, 0);
  // Three records for each of the 200 archives, so the entry of archive i is at i * 3 + 1.
  ASSERT_EQ(run.records.size(), 600u);
  for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(str(run.records[i * 3 + 1], "result"), "ok");
}

TEST_F(InfoTest, FindsTheArchivePastAStubOfAnyLength) {
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("A.TXT", TEXT, 1, 1)});
  arc.leading = zalw::bytes(40000, 0x4D);
  write("stub.zal", arc);
  const info_run run = run_info(dir, {"-t", "stub.zal"});
  EXPECT_EQ(run.result.status, 0);
  ASSERT_EQ(types_of(run), (std::vector<std::string>{"archive", "entry", "summary"}));
  EXPECT_EQ(num(run.records[0], "start"), "40000");
  // Offsets count from the start of the file, the stub included, not from where the archive
  // begins.
  EXPECT_EQ(num(run.records[1], "header_offset"), num(lay_out(arc)[0].header_offset));
  EXPECT_EQ(str(run.records[1], "result"), "ok");
  // zalx's own scan stops at 25000 bytes, as it must.
  EXPECT_EQ(e2e::run_zalx(dir.run(), {"l", "stub.zal"}).status, 1);
}

TEST_F(InfoTest, TakesArchiveNamesExactlyAsGivenAndWritesNoFile) {
  // LOWER.ZAL and lower must both fail to open beside this file: the name is neither changed in
  // case nor given an extension. This needs a file system that tells upper from lower case.
  write("lower.zal", e2e::archive_of({e2e::make_entry("A.TXT", "a")}));
  const std::string odd = "\xff\xfe name.zal";
  write(odd, e2e::archive_of({e2e::make_entry("A.TXT", "a")}));
  // The option stands between the names and is still taken as an option, while the archives keep
  // the order in which they were given.
  const info_run run = run_info(dir, {"LOWER.ZAL", "lower", "-t", odd, "lower.zal"});
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(types_of(run),
            (std::vector<std::string>{"error", "summary", "error", "summary", "archive", "entry",
                                      "summary", "archive", "entry", "summary"}));
  EXPECT_EQ(str(run.records[0], "message"), "Can't open LOWER.ZAL");
  EXPECT_EQ(str(run.records[2], "message"), "Can't open lower");
  // A path that is not UTF-8 is written with U+FFFD for each stray byte.
  EXPECT_EQ(str(run.records[4], "archive"), "\xEF\xBF\xBD\xEF\xBF\xBD name.zal");
  // The run directory must hold the two archives and nothing else. run_info keeps its own report
  // file elsewhere.
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"lower.zal", odd}));
}

// --- options and standard output ---------------------------------------------------

struct usage_case {
  const char* label;
  std::vector<std::string> args;
  // Looked up as a part of standard error, so a case may give only a fragment. For unknown options
  // that is the quoted option, which leaves the rest of the line's wording open.
  const char* message;  // the first line on standard error
};

void PrintTo(const usage_case& c, std::ostream* os) { *os << c.label; }

class InfoUsage : public InfoTest, public testing::WithParamInterface<usage_case> {};

TEST_P(InfoUsage, IsAOneLineMessageAndTheUsageWithStatus3) {
  const usage_case& c = GetParam();
  // A sound archive is there, so a case that names it can fail only because of its options.
  write("a.zal", e2e::archive_of({e2e::make_entry("A.TXT", "a")}));
  std::vector<std::string> words{ZALXINFO_BINARY};
  words.insert(words.end(), c.args.begin(), c.args.end());
  const e2e::run_result r = e2e::run_program(dir.run(), words, nullptr, 10000);
  EXPECT_EQ(r.status, 3);
  // Nothing may be printed even when an archive comes before the wrong option, as in
  // FormatWithoutValue. The whole command line has to be checked before the first archive is read.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nUsage: zalxinfo [OPTION]... ARCHIVE...\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, InfoUsage,
    testing::Values(usage_case{"NoArchive", {}, "zalxinfo: no archive given\n"},
                    usage_case{"OnlyOptions", {"-t", "--format=csv"}, "no archive given\n"},
                    usage_case{"UnknownLong", {"--list", "a.zal"}, "'--list'"},
                    usage_case{"UnknownShort", {"-x", "a.zal"}, "-- 'x'"},
                    usage_case{"UnknownFormat",
                               {"--format=xml", "a.zal"},
                               "zalxinfo: unknown format 'xml' (json or csv)\n"},
                    usage_case{"FormatWithoutValue", {"a.zal", "-f"}, "'f'"}),
    [](const testing::TestParamInfo<usage_case>& p) { return std::string(p.param.label); });

TEST_F(InfoTest, HelpVersionAndTheEndOfOptions) {
  const e2e::run_result help =
      e2e::run_program(dir.run(), {ZALXINFO_BINARY, "--help"}, nullptr, 10000);
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text. The version check below uses it to leave the number itself open.
  EXPECT_EQ(help.out.rfind("Usage: zalxinfo [OPTION]... ARCHIVE...\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const e2e::run_result version =
      e2e::run_program(dir.run(), {ZALXINFO_BINARY, "--version"}, nullptr, 10000);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("zalxinfo (ZALX) ", 0), 0u) << version.out;

  // A file whose name looks like an option. Given after "--" it must be opened as an archive.
  write("-t", e2e::archive_of({e2e::make_entry("A.TXT", "a")}));
  const info_run run = run_info(dir, {"--", "-t"});
  EXPECT_EQ(run.result.status, 0);
  ASSERT_EQ(types_of(run), (std::vector<std::string>{"archive", "entry", "summary"}));
  EXPECT_EQ(str(run.records[0], "archive"), "-t");
  EXPECT_EQ(run.records[1].count("result"), 0u) << "-t after -- is an archive, not --test";
}

TEST_F(InfoTest, StandardOutputThatCannotBeWrittenIsStatus2) {
  write("a.zal", e2e::archive_of({e2e::make_entry("A.TXT", "a")}));
  // Writes to /dev/full fail as on a full disk. The shell is there just for the redirection: $0 is
  // zalxinfo and $@ its arguments, and exec puts zalxinfo in the shell's place, so the status is
  // its own.
  const e2e::run_result r = e2e::run_program(
      dir.run(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", ZALXINFO_BINARY, "a.zal"},
      nullptr, 10000);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("zalxinfo: cannot write standard output: ", 0), 0u) << r.err;
}

// --- the issue's batch: CSV of a folder, read by Python and sqlite3 -----------------

TEST_F(InfoTest, ACsvOfAFolderTellsAFailedEntryFromADamagedArchive) {
  std::vector<zalw::entry_plan> entries{e2e::make_entry("DOCS", "", 0, 3),
                                        e2e::make_entry("DOCS\\\x9A"
                                                        "BER.TXT",
                                                        TEXT, 1, 1),
                                        e2e::make_entry("DOCS\\DATA.BIN", TEXT, 4, 0)};
  // good.zal is written before the entries are changed, so the wrong CRC set next is found only in
  // the two later archives.
  write("good.zal", e2e::archive_of(entries));
  entries[2].header.data_crc = 7;
  write("crc.zal", e2e::archive_of(entries));
  zalw::archive_plan damaged = e2e::archive_of(entries);
  // The third entry's header fails its check, so the wrong CRC it still has from crc.zal is not
  // reached. This archive gives two entry rows and one error row.
  damaged.entries[2].header.bad_header_crc = true;
  write("damaged.zal", damaged);

  const info_run crc = run_info(dir, {"--test", "--format=csv", "good.zal", "crc.zal"}, "csv");
  EXPECT_EQ(crc.result.status, 1) << "some entry failed";
  const info_run all =
      run_info(dir, {"--test", "--format=csv", "good.zal", "crc.zal", "damaged.zal"}, "csv");
  EXPECT_EQ(all.result.status, 2) << "an archive is damaged";
  // The header row, three entries of good.zal, three of crc.zal, two of damaged.zal and the error
  // row: ten in all.
  ASSERT_EQ(all.records.size(), 1u + 3 + 3 + 2 + 1);
  EXPECT_EQ(str(all.records[2], "name"),
            "DOCS/\xC3\x9C"
            "BER.TXT");
  EXPECT_EQ(str(all.records[1], "result"), "skipped");
  // Rows 1 to 3 are good.zal and 4 to 6 crc.zal, so this is the last entry of crc.zal, the one
  // with the changed CRC.
  EXPECT_EQ(str(all.records[6], "result"), "crc_error");
  const info_record& error = all.records.back();
  EXPECT_EQ(str(error, "record"), "error");
  EXPECT_EQ(str(error, "archive"), "damaged.zal");
  EXPECT_EQ(str(error, "error_kind"), "damaged");
  EXPECT_EQ(str(error, "error_message"), "Header CRC error!");
  // The error was met in a header, so no entry name goes with it; CSV shows the null as an empty
  // field.
  EXPECT_EQ(str(error, "name"), "");

  // sqlite3 takes the same file as a table, its header row as the columns.
  std::vector<std::string> sqlite{"/usr/bin/sqlite3", ":memory:", "-cmd", ".import --csv all.csv t",
                                  "SELECT count(*), sum(record = 'error'), "
                                  "sum(result = 'crc_error') FROM t;"};
  // Checked this late so that the Python part above has run even where sqlite3 is missing.
  if (!e2e::path_exists(sqlite[0])) GTEST_SKIP() << "sqlite3 not installed";
  e2e::write_bytes(dir.at("all.csv"), all.result.out);
  const e2e::run_result q = e2e::run_program(dir.run(), sqlite, nullptr, 10000);
  EXPECT_EQ(q.status, 0) << q.err;
  // Nine rows, one fewer than the records above because the header row became the column names;
  // one error row and one CRC error.
  EXPECT_EQ(q.out, "9|1|1\n");
}

// --- the README's patterns ------------------------------------------------------

// The fenced block after "<!-- zalxinfo-example: NAME -->" in README.md.
std::string readme_example(const std::string& name) {
  // Reads the README at run time, so a changed pattern is tested as it stands there. A missing
  // mark or block throws, which GoogleTest reports as a failure of the case.
  std::istringstream readme(e2e::read_bytes(std::string(ZALX_GOLDEN_DIR) + "/../../README.md"));
  const std::string mark = "<!-- zalxinfo-example: " + name + " -->";
  std::string line;
  while (std::getline(readme, line)) {
    // The mark must be the whole line, and the fence must open on the very next one. Only the
    // start of the fence is compared, so a language name may follow it.
    if (line != mark) continue;
    if (!std::getline(readme, line) || line.rfind("```", 0) != 0)
      throw std::runtime_error("README: no fenced block after " + mark);
    std::string body;
    while (std::getline(readme, line) && line.rfind("```", 0) != 0) body += line + "\n";
    return body;
  }
  throw std::runtime_error("README has no pattern marked " + name);
}

struct example_case {
  // Used twice: as the name in the README's mark and as the test's name.
  const char* name;
  const char* tool;  // what the pattern needs besides zalxinfo
  std::string output;
  // When true, the test sorts the output lines before comparing, because find gives files in
  // directory order, which differs between file systems. The expected output must then be in
  // sorted order.
  bool sorted;  // the lines come in the order find lists files
};

void PrintTo(const example_case& c, std::ostream* os) { *os << c.name; }

class InfoReadme : public InfoTest, public testing::WithParamInterface<example_case> {};

TEST_P(InfoReadme, PatternPrintsWhatTheReadmeSays) {
  const example_case& c = GetParam();
  const std::string tool = std::string("/usr/bin/") + c.tool;
  if (!e2e::path_exists(tool)) GTEST_SKIP() << c.tool << " not installed";
  // zalxinfo on PATH, the archives in archives/: one sound, one with a CRC
  // error in an entry with a code-page-437 name.
  const std::string bin = dir.base() + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  // The patterns call plain "zalxinfo", so a small script of that name passes the call on to the
  // built program. "$@" in quotes keeps a name with a space, such as "B C.ZAL", as one argument.
  e2e::write_bytes(bin + "/zalxinfo", "#!/bin/sh\nexec '" ZALXINFO_BINARY "' \"$@\"\n");
  ASSERT_EQ(::chmod((bin + "/zalxinfo").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.at("archives").c_str(), 0755), 0);
  write("archives/A.ZAL", e2e::archive_of({e2e::make_entry("DOCS", "", 0, 3),
                                           e2e::make_entry("DOCS\\README.TXT", TEXT, 1, 1)}));
  zalw::entry_plan bad = e2e::make_entry(
      "DOCS\\\x9A"
      "BER.TXT",
      TEXT, 4, 0);
  bad.header.data_crc = 7;
  // The space in the file name is deliberate here: a pattern that forgets to quote a name breaks
  // on it.
  write("archives/B C.ZAL", e2e::archive_of({e2e::make_entry("A.TXT", "a"), bad}));
  // This process's environment (a sanitizer's options among it), with
  // bin/ first on PATH and a UTF-8 locale.
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The inherited PATH and LC_ALL are left out because new ones are added below. With two
    // entries of the same name it would be up to each program which one counts.
    if (text.rfind("PATH=", 0) != 0 && text.rfind("LC_ALL=", 0) != 0) env.push_back(text);
  }
  env.push_back("PATH=" + bin + ":/usr/bin:/bin");
  env.push_back("LC_ALL=C.UTF-8");
  const e2e::run_result r =
      e2e::run_program(dir.run(), {"/bin/sh", "-c", readme_example(c.name)}, &env, 20000);
  std::string out = r.out;
  if (c.sorted) {
    std::vector<std::string> lines = split(out, '\n');
    // split drops the line ends, so the loop below puts one back after each line, the last one
    // included.
    std::sort(lines.begin(), lines.end());
    out.clear();
    for (const std::string& line : lines) out += line + "\n";
  }
  EXPECT_EQ(out, c.output) << r.err;
}

// In A.ZAL the directory is skipped but not failed, so the find pattern shows 2 entries and 0
// failed, while the sqlite pattern lists it with its result. In B C.ZAL the entry with the changed
// CRC is the one failure. The find case needs jq as its tool.
INSTANTIATE_TEST_SUITE_P(Patterns, InfoReadme,
                         testing::Values(example_case{"jq", "jq",
                                                      "archives/B C.ZAL: DOCS/\xC3\x9C"
                                                      "BER.TXT\n",
                                                      false},
                                         example_case{"sqlite", "sqlite3",
                                                      "archives/A.ZAL|DOCS|skipped\n"
                                                      "archives/B C.ZAL|DOCS/\xC3\x9C"
                                                      "BER.TXT|crc_error\n",
                                                      false},
                                         example_case{"find", "jq",
                                                      "archives/A.ZAL: 2 entries, 0 failed\n"
                                                      "archives/B C.ZAL: 2 entries, 1 failed\n",
                                                      true}),
                         [](const testing::TestParamInfo<example_case>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
