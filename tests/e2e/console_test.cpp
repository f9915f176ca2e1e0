// The console around a run: standard descriptors closed at start, a
// standard output that fails (a full device, a closed descriptor, a pipe
// whose reader is gone), names shown on a terminal, names made on DOS in
// code page 437, and which of several archive names that differ only in
// letter case is opened.
//
// Every expected text is written out from the output formats; the
// terminal runs use a pseudo-terminal in raw mode so that the bytes read
// are the bytes written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "e2e/e2e_support.h"
#include "e2e/spawn_support.h"

namespace {

using e2e::out_kind;
using e2e::pad;
using e2e::progress;

std::string extracting(const std::string& name, int ticks, int& spinner) {
  return "Extracting " + pad(name) + "  " + progress(ticks, spinner) + "CRC OK\n";
}

// --- standard descriptors closed at start ------------------------------------

// Enough data that the console text of one entry overflows standard
// output's buffer while the entry's output file is open.
std::string big_data() {
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  return data;
}

struct closed_case {
  const char* label;
  bool close_stdin;
  bool close_stdout;
  bool close_stderr;
  int status;  // a closed standard output is a failed write
};

void PrintTo(const closed_case& c, std::ostream* os) { *os << c.label; }

class ClosedDescriptors : public testing::TestWithParam<closed_case> {};

TEST_P(ClosedDescriptors, KeepConsoleTextOutOfTheFiles) {
  const closed_case& c = GetParam();
  const std::string data = big_data();
  zalw::archive_plan arc =
      e2e::archive_of({e2e::make_entry("ONE.BIN", data), e2e::make_entry("TWO.TXT", "two\n", 1, 1),
                       e2e::make_entry("THREE.BIN", data)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("C.ZAL"), arc);

  e2e::spawn_setup setup;
  setup.out = c.close_stdout ? out_kind::closed : out_kind::pipe;
  setup.close_stdin = c.close_stdin;
  setup.close_stderr = c.close_stderr;
  e2e::zalx_child child(dir.run(), {"x", "c"}, setup);
  child.finish();
  EXPECT_EQ(child.wait(), c.status);
  if (!c.close_stdout) {
    const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
    int spinner = 0;
    std::string expected = e2e::archive_lines("C.ZAL", e2e::ARCHIVE_DATES);
    expected += extracting("ONE.BIN", e2e::stored_ticks(offsets[0], 4 << 20), spinner);
    expected += extracting("TWO.TXT", e2e::window_ticks(4), spinner);
    expected += extracting("THREE.BIN", e2e::stored_ticks(offsets[2], 4 << 20), spinner);
    EXPECT_EQ(child.out(), expected + "    3 file(s)\n");
  }
  if (!c.close_stderr) {
    EXPECT_EQ(child.err(), "");
  }
  EXPECT_EQ(e2e::list_dir(dir.run()),
            (std::vector<std::string>{"C.ZAL", "ONE.BIN", "THREE.BIN", "TWO.TXT"}));
  EXPECT_TRUE(e2e::read_bytes(dir.at("ONE.BIN")) == data);
  EXPECT_EQ(e2e::read_bytes(dir.at("TWO.TXT")), "two\n");
  EXPECT_TRUE(e2e::read_bytes(dir.at("THREE.BIN")) == data);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptors,
                         testing::Values(closed_case{"InputAndOutput", true, true, false, 1},
                                         closed_case{"Output", false, true, false, 1},
                                         closed_case{"Input", true, false, false, 0},
                                         closed_case{"ErrorStream", false, false, true, 0},
                                         closed_case{"AllThree", true, true, true, 1}),
                         [](const testing::TestParamInfo<closed_case>& p) {
                           return p.param.label;
                         });

// --- a standard output that fails ---------------------------------------------

struct failed_output_case {
  const char* label;
  std::vector<std::string> args;
  out_kind out;
  bool writes_files;  // the run goes on to its end: every entry extracted
};

void PrintTo(const failed_output_case& c, std::ostream* os) { *os << c.label; }

class FailedOutput : public testing::TestWithParam<failed_output_case> {};

TEST_P(FailedOutput, EndsWithStatusOneAndNothingOnTheErrorStream) {
  const failed_output_case& c = GetParam();
  zalw::archive_plan arc = e2e::archive_of(
      {e2e::make_entry("A.TXT", "alpha\n", 0, 1), e2e::make_entry("B.TXT", "beta\n", 1, 1)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("F.ZAL"), arc);

  e2e::spawn_setup setup;
  setup.out = c.out;
  setup.out_path = "/dev/full";
  e2e::zalx_child child(dir.run(), c.args, setup);
  child.finish();
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.err(), "");
  if (c.writes_files) {
    EXPECT_EQ(e2e::read_bytes(dir.at("A.TXT")), "alpha\n");
    EXPECT_EQ(e2e::read_bytes(dir.at("B.TXT")), "beta\n");
  } else {
    EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{"F.ZAL"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedOutput,
    testing::Values(
        failed_output_case{"ListToAFullDevice", {"l", "f"}, out_kind::file, false},
        failed_output_case{"TestToAFullDevice", {"t", "f"}, out_kind::file, false},
        failed_output_case{"ExtractToAFullDevice", {"x", "f"}, out_kind::file, true},
        failed_output_case{"BannerOnlyToAFullDevice", {}, out_kind::file, false},
        failed_output_case{"TestToAClosedOutput", {"t", "f"}, out_kind::closed, false},
        failed_output_case{"ListIntoAClosedPipe", {"l", "f"}, out_kind::dead_pipe, false},
        failed_output_case{"ExtractIntoAClosedPipe", {"x", "f"}, out_kind::dead_pipe, true},
        // A fatal ending keeps its status.
        failed_output_case{"NoArchiveToAFullDevice", {"l", "none"}, out_kind::file, false}),
    [](const testing::TestParamInfo<failed_output_case>& p) { return p.param.label; });

// --- names with control bytes, on every output ---------------------------------

// Names that would drive a terminal: an OSC title with BEL, a CR and
// backspaces that forge a verdict, a DEL and a LF, and from another host a
// 0x9B that loses bit 7 and becomes ESC.
struct raw_name {
  std::string stored;
  int host;
  std::string real;   // the name once read: bit 7 gone for host 1
  std::string shown;  // on every output
};

const raw_name RAW_NAMES[] = {
    {"\x1b]0;pwned\x07T.TXT", 0, "\x1b]0;pwned\x07T.TXT", "?]0;pwned?T.TXT"},
    {"B\rCRC OK\b\bX", 0, "B\rCRC OK\b\bX", "B?CRC OK??X"},
    {"D\x7f\n.TXT", 0, "D\x7f\n.TXT", "D??.TXT"},
    {"C\x9b"
     "2J.TXT",
     1,
     "C\x1b"
     "2J.TXT",
     "C?2J.TXT"},
};

zalw::archive_plan raw_name_archive() {
  zalw::archive_plan arc;
  arc.main = e2e::main_header();
  for (const raw_name& n : RAW_NAMES)
    arc.entries.push_back(e2e::make_entry(n.stored, "x\n", 0, 1, n.host));
  return arc;
}

std::string testing_lines(const zalw::archive_plan& arc) {
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  std::string text = e2e::archive_lines("N.ZAL", e2e::ARCHIVE_DATES);
  for (std::size_t i = 0; i < std::size(RAW_NAMES); ++i)
    text += "Testing    " + pad(RAW_NAMES[i].shown) + "  " +
            progress(e2e::stored_ticks(offsets[i], 2), spinner) + "CRC OK\n";
  return text + "    4 file(s)\n";
}

// A terminal, a pipe (`| cat`, `| tee log`) and a file all get the same
// '?': a pipe's reader may pass the bytes on to a terminal.
class ShownNames : public testing::TestWithParam<out_kind> {
 protected:
  // Runs zalx with standard output of the kind under test and gives what
  // it printed and its status.
  std::pair<std::string, int> run(const std::string& cwd, const std::vector<std::string>& args) {
    e2e::spawn_setup setup;
    setup.out = GetParam();
    if (setup.out == out_kind::file) setup.out_path = out_file_.at("out.txt");
    e2e::zalx_child child(cwd, args, setup);
    child.finish();
    const int status = child.wait();
    EXPECT_EQ(child.err(), "");
    if (setup.out == out_kind::file) return {e2e::read_bytes(setup.out_path), status};
    return {child.out(), status};
  }

 private:
  e2e::temp_dir out_file_;
};

TEST_P(ShownNames, ControlBytesShowAsQuestionMarks) {
  const zalw::archive_plan arc = raw_name_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("N.ZAL"), arc);
  const auto [out, status] = run(dir.run(), {"t", "n"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, testing_lines(arc));
}

// Every line that shows a name: the listing, Extracting, and on a second
// run "exists, Skipped"; a skipped encrypted entry; a Can't open for a
// directory that is not there.
TEST_P(ShownNames, EveryLineShowsNoControlByte) {
  zalw::archive_plan arc = raw_name_archive();
  zalw::entry_plan encrypted = e2e::make_entry("E\x1b[2J.TXT", "x\n", 0, 1);
  encrypted.header.entry_flags = 0x01;
  arc.entries.push_back(encrypted);
  arc.entries.push_back(e2e::make_entry("NODIR\x1b\\F.TXT", "x\n", 0, 1));
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("N.ZAL"), arc);
  struct run_case {
    const char* command;
    std::string must_show;  // besides the names of RAW_NAMES
    int status;
  };
  const run_case runs[] = {
      {"l", "E?[2J.TXT", 0},
      {"x", "Skipped E?[2J.TXT\nCan't open NODIR?/F.TXT\n", 1},
      {"x", pad("?]0;pwned?T.TXT") + " exists, Skipped ?]0;pwned?T.TXT\n", 1},
  };
  // The runs follow one another in one directory: one case.
  for (const run_case& c : runs) {
    SCOPED_TRACE(c.command);
    const auto [out, status] = run(dir.run(), {c.command, "n"});
    EXPECT_EQ(status, c.status);
    // Line feeds end lines and backspaces follow the progress characters;
    // no other byte below 0x20, and no DEL, is printed.
    for (char ch : out)
      EXPECT_TRUE((ch >= 0x20 && ch != 0x7F) || ch == '\n' || ch == '\b') << static_cast<int>(ch);
    EXPECT_NE(out.find(c.must_show), std::string::npos) << out;
    for (const raw_name& n : RAW_NAMES) EXPECT_NE(out.find(n.shown), std::string::npos) << n.shown;
  }
  // The files carry the real names.
  std::vector<std::string> names{"N.ZAL"};
  for (const raw_name& n : RAW_NAMES) names.push_back(n.real);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), names);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ShownNames,
                         testing::Values(out_kind::pty, out_kind::pipe, out_kind::file),
                         [](const testing::TestParamInfo<out_kind>& p) {
                           return std::string(p.param == out_kind::pty    ? "Terminal"
                                              : p.param == out_kind::pipe ? "Pipe"
                                                                          : "File");
                         });

// --- names made on DOS --------------------------------------------------------

// Code page 437 stored, UTF-8 expected: Ü is 0x9A, ß 0xE1, ░▒▓ 0xB0-0xB2,
// the no-break space 0xFF.
struct dos_name {
  std::string stored;
  std::string utf8;
};

const dos_name DOS_NAMES[] = {
    {"\x9a"
     "BERMA\xe1"
     "E.TXT",
     "\xc3\x9c"
     "BERMA\xc3\x9f"
     "E.TXT"},  // 12 characters
    {"\x9a"
     "BERMA\xe1"
     "EN.TXT",
     "\xc3\x9c"
     "BERMA\xc3\x9f"
     "EN.TXT"},                                                              // 13 characters
    {"\xb0\xb1\xb2.\xff", "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93.\xc2\xa0"},  // 5 characters
};

zalw::archive_plan dos_archive() {
  zalw::archive_plan arc;
  arc.main = e2e::main_header();
  for (const dos_name& n : DOS_NAMES) {
    zalw::entry_plan entry = e2e::make_entry(n.stored, "dos\n", 0, 1, 0);
    entry.header.date_time = zalw::dos_stamp(1995, 6, 15, 13, 45, 30);
    entry.header.attributes = 0x20;
    arc.entries.push_back(entry);
  }
  return arc;
}

const char* const LIST_HEADING =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

TEST(DosNames, ListedInUtf8WithTheirDosWidths) {
  const zalw::archive_plan arc = dos_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("D.ZAL"), arc);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"l", "d"});
  const std::uint32_t crc = zalw::crc32(std::string("dos\n"));
  char numbers[80];
  std::snprintf(numbers, sizeof numbers,
                "         4          4 1.000 95-06-15 13:45:30 %08X A--W T 0   \n", crc);
  EXPECT_EQ(r.out, e2e::archive_lines("D.ZAL", e2e::ARCHIVE_DATES) + LIST_HEADING +
                       DOS_NAMES[0].utf8 + " " + numbers +  // stays on the line
                       DOS_NAMES[1].utf8 + "\n" + std::string(13, ' ') +
                       numbers +  // a line of its own
                       DOS_NAMES[2].utf8 + std::string(7, ' ') + " " + numbers +
                       "------------ ---------- ---------- ----- -----------------\n"
                       "     3 files         12         12 1.000 24-01-02 03:04:58\n");
  EXPECT_EQ(r.status, 0);
}

TEST(DosNames, ExtractedUnderUtf8Names) {
  const zalw::archive_plan arc = dos_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("D.ZAL"), arc);
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  std::string expected = e2e::archive_lines("D.ZAL", e2e::ARCHIVE_DATES);
  // "%-25s" counts characters: 13, 12 and 20 spaces of padding.
  const std::size_t padding[] = {13, 12, 20};
  for (std::size_t i = 0; i < std::size(DOS_NAMES); ++i)
    expected += "Extracting " + DOS_NAMES[i].utf8 + std::string(padding[i], ' ') + "  " +
                progress(e2e::stored_ticks(offsets[i], 4), spinner) + "CRC OK\n";
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "d"});
  EXPECT_EQ(r.out, expected + "    3 file(s)\n");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> names{"D.ZAL"};
  for (const dos_name& n : DOS_NAMES) {
    names.push_back(n.utf8);
    EXPECT_EQ(e2e::read_bytes(dir.at(n.utf8)), "dos\n");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), names);

  // A second run finds them: the existence test uses the same names.
  const e2e::run_result again = e2e::run_zalx(dir.run(), {"x", "d"});
  std::string skipped = e2e::archive_lines("D.ZAL", e2e::ARCHIVE_DATES);
  for (std::size_t i = 0; i < std::size(DOS_NAMES); ++i)
    skipped += DOS_NAMES[i].utf8 + std::string(padding[i], ' ') + " exists, Skipped " +
               DOS_NAMES[i].utf8 + "\n";
  EXPECT_EQ(again.out, skipped + "    0 file(s)\n\nFound     3 error(s)!\n");
}

// --- which archive is opened --------------------------------------------------

struct typed_case {
  const char* label;
  std::vector<std::string> files;  // each an archive made at its own date
  std::vector<std::string> args;
  int opened;  // index into files
  const char* printed;
};

void PrintTo(const typed_case& c, std::ostream* os) { *os << c.label; }

class TypedName : public testing::TestWithParam<typed_case> {};

TEST_P(TypedName, IsTriedFirst) {
  const typed_case& c = GetParam();
  e2e::temp_dir dir;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    zalw::archive_plan arc;
    arc.main = e2e::main_header();
    arc.main.writer_version = 5;
    arc.main.date_time = zalw::dos_stamp(2000 + static_cast<int>(i), 1, 1, 0, 0, 0);
    const std::size_t slash = c.files[i].find('/');
    if (slash != std::string::npos) ::mkdir(dir.at(c.files[i].substr(0, slash)).c_str(), 0755);
    e2e::write_archive(dir.at(c.files[i]), arc);
  }
  const e2e::run_result r = e2e::run_zalx(dir.run(), c.args);
  EXPECT_EQ(r.out,
            e2e::archive_lines(c.printed, "200" + std::to_string(c.opened) + "-01-01 00:00:00") +
                "    0 file(s)\n");
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedName,
    testing::Values(
        typed_case{
            "LowerBesideCapitalised", {"foo.zal", "Foo.zal"}, {"t", "foo.zal"}, 0, "FOO.ZAL"},
        typed_case{
            "CapitalisedBesideLower", {"foo.zal", "Foo.zal"}, {"t", "Foo.zal"}, 1, "FOO.ZAL"},
        // Neither is typed: the first ignoring case in byte order.
        typed_case{"NeitherTyped", {"foo.zal", "Foo.zal"}, {"t", "FOO.zal"}, 1, "FOO.ZAL"},
        // The extension the rule adds is added to the typed name too.
        typed_case{"WithTheDefaultExtension", {"FOO.ZAL", "foo.ZAL"}, {"t", "foo"}, 1, "FOO.ZAL"},
        // A last '.' means no extension: "bar." types bar, not a file "bar.".
        typed_case{"TrailingDotDropped", {"bar", "BAR", "bar."}, {"t", "bar."}, 0, "BAR"},
        typed_case{"TypedBeforeTheExactNormalisedName",
                   {"FOO.ZAL", "foo.zal"},
                   {"t", "foo.zal"},
                   1,
                   "FOO.ZAL"},
        typed_case{
            "TypedInADirectory", {"Sub/a.zal", "Sub/A.ZAL"}, {"t", "Sub/a.zal"}, 0, "SUB/A.ZAL"}),
    [](const testing::TestParamInfo<typed_case>& p) { return p.param.label; });

}  // namespace
