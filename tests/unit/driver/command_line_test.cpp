// The command line run in-process: the banner, every way the words can end
// a run, and the runs over small archives that check the ending lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "driver/driver.h"
#include "unit/unit_support.h"

namespace {

using unit::banner;
using unit::framed;
using unit::stamp;

// The last character must be the newline and the first newline must be that same character, which
// together leave room for exactly one line.
TEST(Banner, IsOneLineWithTheVersion) {
  const std::string text = zalx::BANNER;
  // ASSERT stops the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_NE(text.find("unpack program V1.00"), std::string::npos);
}

// Two kinds of status 1 are told apart by `ended`: {"l", "arc", "more"} returns 1 with nothing
// after the banner, while {"Q", "arc"} prints a framed message and ends through fatal.
struct command_case {
  std::vector<std::string> arguments;
  std::string after_banner;
  int status;
  bool ended;  // through fatal
};

// GoogleTest finds this by the argument's type and uses it to describe a failing row. The quotes
// keep an empty word visible, as in zalx '' 'arc'.
void PrintTo(const command_case& c, std::ostream* os) {
  *os << "zalx";
  for (const std::string& word : c.arguments) *os << " '" << word << "'";
}

class CommandLine : public testing::TestWithParam<command_case> {
 protected:
  unit::temp_dir dir_;  // holds no archive at all
};

TEST_P(CommandLine, EndsAsTheTableSays) {
  const command_case& c = GetParam();
  unit::outcome result = unit::run_zalx(c.arguments);
  // The whole output is compared, so one extra or missing line fails the row.
  EXPECT_EQ(result.out, banner() + c.after_banner);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.ended, c.ended);
}

// The number of words decides first: none succeeds with the banner alone, one names an archive,
// two are a command and an archive, and more end with status 1. So "LX" alone is looked for as
// LX.ZAL, while "LX" before "arc" is refused as a command.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(command_case{{}, "", 0, false},
                    command_case{{"l", "arc", "more"}, "", 1, false},
                    command_case{{"x", "y", "z", "w"}, "", 1, false},
                    // a bad command is shown as typed, before any file is touched
                    command_case{{"LX", "arc"}, framed("Bad ZALX command: LX"), 1, true},
                    command_case{{"Q", "arc"}, framed("Bad ZALX command: Q"), 1, true},
                    command_case{{"q", "arc"}, framed("Bad ZALX command: q"), 1, true},
                    command_case{{"", "arc"}, framed("Bad ZALX command: "), 1, true},
                    command_case{{"lx", "arc"}, framed("Bad ZALX command: lx"), 1, true},
                    // accepted letters reach the open, in either case
                    command_case{{"l", "arc"}, framed("Can't open ARC.ZAL"), 1, true},
                    command_case{{"T", "arc"}, framed("Can't open ARC.ZAL"), 1, true},
                    command_case{{"e", "arc"}, framed("Can't open ARC.ZAL"), 1, true},
                    // one argument is always the archive, never a command
                    command_case{{"x"}, framed("Can't open X.ZAL"), 1, true},
                    command_case{{"l"}, framed("Can't open L.ZAL"), 1, true},
                    command_case{{"LX"}, framed("Can't open LX.ZAL"), 1, true}));

TEST(CommandLineRun, SingleArgumentListsThatArchive) {
  unit::temp_dir dir;
  // The second stamp is zero, and the expected text then has no "modified" part.
  unit::write_archive("X.ZAL", unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5));
  unit::outcome result = unit::run_zalx({"x"});
  EXPECT_EQ(result.out, banner() +
                            "Processing archive: X.ZAL\n"
                            "Archive created: 2001-02-03 04:05:06\n"
                            "------------ ---------- ---------- ----- -----------------\n"
                            "     0 files          0          0 0.000 01-02-03 04:05:06\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.ended);
}

class EmptyArchiveRun : public testing::TestWithParam<const char*> {};

TEST_P(EmptyArchiveRun, CountsNoFiles) {
  unit::temp_dir dir;
  // A second stamp that is not zero adds ", modified: ..." to the line. Both stamps use even
  // seconds, since the packed form counts seconds in twos.
  unit::write_archive(
      "ARC.ZAL", unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), stamp(2002, 3, 4, 5, 6, 8), 6));
  unit::outcome result = unit::run_zalx({GetParam(), "arc"});
  EXPECT_EQ(result.out, banner() +
                            "Processing archive: ARC.ZAL\n"
                            "Archive created: 2001-02-03 04:05:06, modified: 2002-03-04 05:06:08\n"
                            "    0 file(s)\n");
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, EmptyArchiveRun, testing::Values("t", "e", "X"));

TEST(CommandLineRun, LeadingBytesArePassedOver) {
  unit::temp_dir dir;
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  // Junk with a false candidate in it: a mark and a size word, no valid CRC.
  archive.leading = {'M', 'Z', 0x60, 0xEA, 0x02, 0x00, 'a', 'b', 0, 0, 0, 0, 'j', 'u', 'n', 'k'};
  zalw::entry_plan entry;
  entry.header.name = "A.TXT";
  entry.header.date_time = stamp(2001, 2, 3, 4, 5, 6);
  // This is not the CRC of "abc", yet the run must end with status 0: a listing prints the stored
  // value without checking the data against it.
  entry.header.data_crc = 0x01020304;
  entry.plain = zalw::to_bytes("abc");
  archive.entries.push_back(entry);
  unit::write_archive("ARC.ZAL", archive);
  unit::outcome result = unit::run_zalx({"arc"});
  EXPECT_EQ(result.status, 0) << result.out;
  // The leading newline ties the match to the start of a row. Three bytes stored as three give the
  // ratio 1.000.
  EXPECT_NE(
      result.out.find(
          "\nA.TXT                 3          3 1.000 01-02-03 04:05:06 01020304 A--W B 0   \n"),
      std::string::npos)
      << result.out;
}

TEST(CommandLineRun, ADirectoryIsNoArchive) {
  unit::temp_dir dir;
  // The name matches exactly, so finding it is not enough. On Linux a directory can be opened for
  // reading and fails at the first read.
  std::filesystem::create_directory("ARC.ZAL");
  unit::outcome result = unit::run_zalx({"l", "arc"});
  EXPECT_EQ(result.out, banner() + framed("Can't open ARC.ZAL"));
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLineRun, FailedEntriesEndWithTheCountLine) {
  unit::temp_dir dir;
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  for (const char* name : {"A.TXT", "B.TXT"}) {
    zalw::entry_plan entry;
    entry.header.name = name;
    entry.plain = zalw::to_bytes("some bytes");
    // Both entries get the same wrong CRC, so testing them counts two files and two errors.
    entry.header.data_crc = 0x12345678u;  // not theirs
    archive.entries.push_back(entry);
  }
  unit::write_archive("ARC.ZAL", archive);
  unit::outcome result = unit::run_zalx({"t", "arc"});
  // The count line ends with the first newline; the second opens the frame that fatal puts round
  // its message.
  const std::string ending = "    2 file(s)\n\nFound     2 error(s)!\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap, and substr
  // would throw instead of showing the text.
  ASSERT_GE(result.out.size(), ending.size());
  EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending) << result.out;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.ended);
}

}  // namespace
