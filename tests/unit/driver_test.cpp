// The command driver: the string helpers, the archive name that is opened,
// the date text, fatal framing, the spinner, and every way the command line
// can end, run in-process. Tables hold the cases; each expected text is
// written out by hand from the format it is printed with.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "archive/archive.h"
#include "commands/commands.h"
#include "unit/unit_support.h"

namespace {

using unit::framed;
using unit::stamp;

// Returns a std::string so that the tests can join the expected text to it with +.
std::string banner() { return zalx::BANNER; }

TEST(Banner, IsOneLineWithTheVersion) {
  std::string text = banner();
  // Must hold before back() is called, which is undefined on an empty string.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_NE(text.find("unpack program V1.00"), std::string::npos);
}

// --- copy_bounded -----------------------------------------------------------

struct copy_case {
  const char* source;
  // The full size of the destination, terminator included. It is signed, so the table can also
  // pass zero and a negative size, which must give an empty string just as size 1 does.
  std::int16_t size;
  const char* expected;
};

void PrintTo(const copy_case& c, std::ostream* os) {
  *os << '"' << c.source << "\" size " << c.size;
}

class CopyBounded : public testing::TestWithParam<copy_case> {};

TEST_P(CopyBounded, CopiesAtMostSizeMinusOneAndTerminates) {
  const copy_case& c = GetParam();
  char destination[32];
  // The filler makes a missing terminator visible: for size 0 or -3 the expected "" can match only
  // if a zero was written over the first '#'.
  std::memset(destination, '#', sizeof destination);
  zalx::copy_bounded(destination, c.source, c.size);
  EXPECT_STREQ(destination, c.expected);
  // Nothing past the terminator is touched.
  std::size_t written = std::strlen(c.expected) + 1;
  // For "abc" with size 8 the check starts at byte 4, so a copy that filled the rest of the buffer
  // with zeros, as strncpy does, would fail. For "abcdefghij" it starts at byte 8, right after
  // seven letters and the terminator.
  for (std::size_t i = written; i < sizeof destination; ++i)
    ASSERT_EQ(destination[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyBounded,
                         testing::Values(copy_case{"abc", 8, "abc"},          // shorter
                                         copy_case{"abcdefg", 8, "abcdefg"},  // exactly size - 1
                                         copy_case{"abcdefghij", 8, "abcdefg"},
                                         copy_case{"", 8, ""}, copy_case{"abc", 2, "a"},
                                         copy_case{"abc", 1, ""}, copy_case{"abc", 0, ""},
                                         copy_case{"abc", -3, ""}));

// --- upper_case -------------------------------------------------------------

struct upper_case_case {
  const char* text;
  const char* expected;
};

void PrintTo(const upper_case_case& c, std::ostream* os) {
  *os << '"' << unit::printable(c.text) << '"';
}

class UpperCase : public testing::TestWithParam<upper_case_case> {};

TEST_P(UpperCase, ChangesOnlyAsciiLetters) {
  char buffer[32];
  // upper_case works in place and a string literal must not be written to, so the text is copied
  // into a buffer first.
  std::strcpy(buffer, GetParam().text);
  zalx::upper_case(buffer);
  EXPECT_STREQ(buffer, GetParam().expected);
}

// The characters ` and { stand at 0x60 and 0x7B, just outside a to z. A range one too wide would
// subtract 0x20 from 0x60 and turn ` into @. The bytes 0xE1 and 0xE9 are letters in some character
// sets and must still stay as they are.
INSTANTIATE_TEST_SUITE_P(Cases, UpperCase,
                         testing::Values(upper_case_case{"backup.zal", "BACKUP.ZAL"},
                                         // the neighbours of both letter ranges stay
                                         upper_case_case{"`az{@AZ[", "`AZ{@AZ["},
                                         upper_case_case{"dir\\x:1/_-.~", "DIR\\X:1/_-.~"},
                                         // bytes of 0x80 and above are no letters here
                                         upper_case_case{"\xe1\xe9\xff\x80z", "\xe1\xe9\xff\x80Z"},
                                         upper_case_case{"", ""}));

// --- split_path -------------------------------------------------------------

struct split_case {
  const char* path;
  // The number of characters up to and including the last separator, which is also the index where
  // the file name starts; zero when there is no separator.
  int expected;
};

void PrintTo(const split_case& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class SplitPath : public testing::TestWithParam<split_case> {};

TEST_P(SplitPath, GivesTheDirectoryLength) {
  EXPECT_EQ(zalx::split_path(GetParam().path), GetParam().expected) << GetParam().path;
}

// Backslash, colon and '/' count alike and the last one wins, whichever it is. In A\B:C the colon
// at index 3 gives 4, and in A:B\C the backslash at index 3 gives 4 too. A path that ends in a
// separator, such as x/y/, gives its whole length, leaving an empty file name.
INSTANTIATE_TEST_SUITE_P(Cases, SplitPath,
                         testing::Values(split_case{"A\\B:C", 4}, split_case{"A:B\\C", 4},
                                         split_case{"ABC", 0}, split_case{"", 0},
                                         // '/' is this host's separator
                                         split_case{"dir.x/arc", 6}, split_case{"a/b\\c", 4},
                                         split_case{"a\\b/c", 4}, split_case{"C:", 2},
                                         split_case{"\\", 1}, split_case{"x/y/", 4}));

// --- normalise_archive_name -------------------------------------------------

struct name_case {
  std::string argument;
  std::string expected;
};

// Names of hundreds of letters are shortened to 40 characters, and the length is printed to tell
// them apart.
void PrintTo(const name_case& c, std::ostream* os) {
  *os << '"' << c.argument.substr(0, 40) << "\" (" << c.argument.size() << " characters)";
}

class ArchiveName : public testing::TestWithParam<name_case> {};

TEST_P(ArchiveName, IsUpperCasedWithTheDefaultExtension) {
  // normalise_archive_name leaves its result in globals, so the run state is reset before each
  // row.
  zalx::reset_run_state();
  zalx::normalise_archive_name(GetParam().argument.c_str());
  EXPECT_EQ(std::string(zalx::archive_name), GetParam().expected);
}

// The rows fix where an extension is looked for: after the last separator. The dot in dir.old\arc
// belongs to the directory, so .ZAL is added, while dir.x/arc.y keeps its own. A single final dot
// is dropped and stops the default, so "arc.." becomes "ARC." and "." becomes empty, but an empty
// argument still gets .ZAL.
std::vector<name_case> archive_name_cases() {
  std::vector<name_case> cases = {
      {"arc", "ARC.ZAL"},
      {"arc.", "ARC"},
      {"arc..", "ARC."},
      {"arc.z", "ARC.Z"},
      {"Backup", "BACKUP.ZAL"},
      {"dir.old\\arc", "DIR.OLD\\ARC.ZAL"},
      {"c:arc", "C:ARC.ZAL"},
      {"a:\\", "A:\\.ZAL"},
      {"dir.x/arc", "DIR.X/ARC.ZAL"},
      {"dir.x/arc.y", "DIR.X/ARC.Y"},
      {"./backup", "./BACKUP.ZAL"},
      {"../backup", "../BACKUP.ZAL"},
      {".", ""},
      {"", ".ZAL"},
  };
  // Longer than 511 characters: cut to 511 first, then the usual rules.
  cases.push_back({std::string(600, 'a'), std::string(511, 'A') + ".ZAL"});
  // 508 letters and the four characters of .ZAL make 512, so the finished name may be longer than
  // 511 characters.
  cases.push_back({std::string(508, 'a'), std::string(508, 'A') + ".ZAL"});
  cases.push_back({"a.b" + std::string(597, 'c'), "A.B" + std::string(508, 'C')});
  // The '.' at position 512 is cut away, so the cut name has none.
  cases.push_back({std::string(511, 'a') + ".z", std::string(511, 'A') + ".ZAL"});
  // The cut name ends in '.', which alone is removed.
  cases.push_back({std::string(510, 'a') + ".zz", std::string(510, 'A')});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveName, testing::ValuesIn(archive_name_cases()));

// The file tried first: the argument as typed, with the extension that the
// normalised name got.
class TypedArchiveName : public testing::TestWithParam<name_case> {};

// The same call fills both names. This one keeps the case of the argument but takes the added
// extension in capitals, so Foo becomes Foo.ZAL.
TEST_P(TypedArchiveName, KeepsTheLettersAsTyped) {
  zalx::reset_run_state();
  zalx::normalise_archive_name(GetParam().argument.c_str());
  EXPECT_EQ(std::string(zalx::archive_typed_name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedArchiveName,
    testing::Values(name_case{"foo.zal", "foo.zal"}, name_case{"Foo", "Foo.ZAL"},
                    name_case{"dir.old\\arc", "dir.old\\arc.ZAL"},
                    name_case{"dir.x/arc", "dir.x/arc.ZAL"},
                    // a last '.' only says "no extension", for both names
                    name_case{"arc.", "arc"}, name_case{"arc..", "arc."},
                    name_case{"", ".ZAL"},
                    name_case{std::string(600, 'a'), std::string(511, 'a') + ".ZAL"},
                    name_case{std::string(511, 'a') + ".z", std::string(511, 'a') + ".ZAL"}));

// --- code page 437 and the names shown ------------------------------------

struct cp437_case {
  std::uint8_t byte;
  // The Unicode code point, not its encoded bytes; the encoding is covered by the host_name rows.
  std::uint32_t character;
};

void PrintTo(const cp437_case& c, std::ostream* os) { *os << static_cast<int>(c.byte); }

class CodePage437 : public testing::TestWithParam<cp437_case> {};

TEST_P(CodePage437, GivesTheCharacterOfTheByte) {
  EXPECT_EQ(zalx::cp437_character(GetParam().byte), GetParam().character);
}

// Values below 0x80 stand for themselves, as 0x41 and 0x7F show. The upper half goes through a
// mapping, checked at both its ends, 0x80 and 0xFF, and at points between.
INSTANTIATE_TEST_SUITE_P(
    Known, CodePage437,
    testing::Values(cp437_case{0x41, 0x41}, cp437_case{0x7F, 0x7F}, cp437_case{0x80, 0x00C7},
                    cp437_case{0x81, 0x00FC}, cp437_case{0x8E, 0x00C4}, cp437_case{0x94, 0x00F6},
                    cp437_case{0x9A, 0x00DC}, cp437_case{0x9E, 0x20A7}, cp437_case{0xB0, 0x2591},
                    cp437_case{0xC9, 0x2554}, cp437_case{0xDB, 0x2588}, cp437_case{0xE1, 0x00DF},
                    cp437_case{0xE3, 0x03C0}, cp437_case{0xEC, 0x221E}, cp437_case{0xF8, 0x00B0},
                    cp437_case{0xFE, 0x25A0}, cp437_case{0xFF, 0x00A0}));

struct host_name_case {
  std::string stored;
  // Host 0 has its names translated from code page 437 to UTF-8; the row with host 1 expects its
  // bytes unchanged.
  std::uint8_t host;
  std::size_t size;  // of the buffer
  std::string expected;
  // The length in characters, which differs from the byte count once a name is translated: the
  // three bytes B0 E1 FF become seven bytes but stay three characters.
  std::size_t characters;
};

void PrintTo(const host_name_case& c, std::ostream* os) {
  *os << '"' << unit::printable(c.stored.substr(0, 20)) << "\" host " << static_cast<int>(c.host)
      << " size " << c.size;
}

class HostName : public testing::TestWithParam<host_name_case> {};

TEST_P(HostName, IsUtf8ForDosNamesOnly) {
  const host_name_case& c = GetParam();
  // Eight bytes more than the span handed over, so the byte just past the buffer can be read
  // afterwards and must still hold the filler.
  std::vector<char> out(c.size + 8, '#');
  zalx::host_name(std::span<char>(out.data(), c.size), c.stored.c_str(), c.host);
  EXPECT_EQ(std::string(out.data()), c.expected);
  EXPECT_EQ(zalx::character_count(out.data()), c.characters);
  EXPECT_EQ(out[c.size], '#');  // nothing written past the buffer
}

// The small sizes trace the cut. A plus two three-byte characters needs 7 bytes and a terminator.
// With 6 bytes, A and one character take 4, the terminator makes 5, and the second character no
// longer fits. With 4 bytes even the first would need 5, so A stands alone. With 1 byte there is
// room for the terminator and nothing else.
std::vector<host_name_case> host_name_cases() {
  // 511 stored bytes can grow to 511 * 3 = 1533, so the longest row needs a buffer of at least
  // 1534 bytes with the terminator.
  const std::size_t whole = zalx::UTF8_NAME_SIZE;
  return {
      {"M\x9aLL.TXT", 0, whole, "M\xc3\x9cLL.TXT", 8},
      {"\xb0\xe1\xff", 0, whole, "\xe2\x96\x91\xc3\x9f\xc2\xa0", 3},
      {"PLAIN\\A.TXT", 0, whole, "PLAIN\\A.TXT", 11},
      // Another host's name is taken as it is.
      {"caf\x1b.txt", 1, whole, "caf\x1b.txt", 8},
      // The longest stored name, every byte three bytes long, fits whole.
      {std::string(511, '\xb0'), 0, whole, [] {
         std::string s;
         // These three bytes are the UTF-8 form of 0x2591, the character that byte 0xB0 maps to in
         // the table above.
         for (int i = 0; i < 511; ++i) s += "\xe2\x96\x91";
         return s;
       }(), 511},
      // A small buffer cuts at a whole character.
      {"A\xb0\xb0", 0, 6, "A\xe2\x96\x91", 2},
      {"A\xb0\xb0", 0, 4, "A", 1},
      {"AB", 0, 1, "", 0},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, HostName, testing::ValuesIn(host_name_cases()));

struct shown_case {
  std::string name;
  // Counted in characters. It is a minimum, not a limit: the thirteen letters at width 12 come out
  // whole and unpadded.
  std::size_t width;
  std::string expected;
};

void PrintTo(const shown_case& c, std::ostream* os) {
  *os << '"' << unit::printable(c.name) << "\" width " << c.width;
}

class ShownName : public testing::TestWithParam<shown_case> {};

TEST_P(ShownName, PadsToCharactersNotBytes) {
  const shown_case& c = GetParam();
  char out[zalx::SHOWN_NAME_SIZE];
  // Runs inside capture because the control byte rows describe output that does not go to a
  // terminal.
  unit::capture([&] { zalx::shown_name(out, c.name.c_str(), c.width); });
  EXPECT_EQ(std::string(out), c.expected);
}

// The second row has six characters in seven bytes and must get six spaces; padding by bytes would
// add five. Its literal is split in two because a hex escape takes in every hex digit that
// follows, so the B would otherwise become part of the escape. The same split guards the B after
// \x1f.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownName,
    testing::Values(shown_case{"A.TXT", 12, "A.TXT       "},
                    shown_case{"\xc3\x9c" "B.TXT", 12, "\xc3\x9c" "B.TXT      "},
                    shown_case{"\xe2\x96\x91", 3, "\xe2\x96\x91  "},
                    shown_case{"ABCDEFGHIJKLM", 12, "ABCDEFGHIJKLM"},
                    // Not a terminal here: control bytes show as '?' all the same.
                    shown_case{"\x1b[2J", 0, "?[2J"},
                    shown_case{"A\x7f\x01\x1f" "B", 6, "A???B "},
                    shown_case{"", 25, std::string(25, ' ')}));

// The longest name of three-byte characters, padded to the widest column,
// still fits the buffer whole.
TEST(ShownNameBuffer, HoldsTheLongestName) {
  std::string name;
  // Makes 1533 bytes but 511 characters.
  for (int i = 0; i < 511; ++i) name += "\xe2\x96\x91";
  char out[zalx::SHOWN_NAME_SIZE];
  zalx::shown_name(out, name.c_str(), zalx::NAME_COLUMN_WIDTH);
  // No spaces are expected at the end, since 511 characters already fill the column.
  EXPECT_EQ(std::string(out), name);
}

// --- format_date_time -------------------------------------------------------

struct date_case {
  // Packed from the top bit down: seven bits of years since 1980, four of month, five of day, five
  // of hour, six of minute and five of seconds halved.
  std::uint32_t stamp;
  const char* expected;
};

void PrintTo(const date_case& c, std::ostream* os) { *os << c.expected; }

class DateText : public testing::TestWithParam<date_case> {};

TEST_P(DateText, IsNineteenCharacters) {
  char buffer[32];
  // The filler lets the last check see a write past the end of the text.
  std::memset(buffer, '#', sizeof buffer);
  zalx::format_date_time(std::span<char, zalx::DATE_TEXT_SIZE>(buffer, zalx::DATE_TEXT_SIZE),
                         GetParam().stamp);
  EXPECT_STREQ(buffer, GetParam().expected);
  // Nineteen characters and the terminator take bytes 0 to 19, so byte 20 is the first that must
  // be untouched.
  EXPECT_EQ(buffer[20], '#');
}

// Fields are printed as stored, without a check that the date exists. With all bits set the year
// is 1980 + 127 = 2107, the month 15, the day and the hour 31, the minute 63 and the seconds 31 *
// 2 = 62. A zero stamp shows month and day 00.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateText,
    testing::Values(
        date_case{0u, "1980-00-00 00:00:00"}, date_case{0xFFFFFFFFu, "2107-15-31 31:63:62"},
        // years 15, month 6, day 15, hour 13, minute 45, seconds field 15
        date_case{(15u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u,
                  "1995-06-15 13:45:30"},
        // one field at a time, to catch fields taken from the wrong bits
        date_case{1u, "1980-00-00 00:00:02"}, date_case{1u << 5, "1980-00-00 00:01:00"},
        date_case{1u << 11, "1980-00-00 01:00:00"}, date_case{1u << 16, "1980-00-01 00:00:00"},
        date_case{1u << 21, "1980-01-00 00:00:00"}, date_case{1u << 25, "1981-00-00 00:00:00"},
        date_case{0xFE000000u, "2107-00-00 00:00:00"}));

// --- fatal and the spinner --------------------------------------------------

struct fatal_case {
  const char* format;
  const char* argument;
  // Copied into the global error_count before the call; fatal takes it from there, as its argument
  // list has no place for it.
  std::int32_t error_count;
  const char* expected;
};

void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.format << " / " << c.error_count; }

class Fatal : public testing::TestWithParam<fatal_case> {};

// The format is filled with the argument first and the error count second. "Can't open %s" simply
// leaves the count unused, and the "Found" format starts with %s, given an empty text, so that its
// %5d reaches the count.
TEST_P(Fatal, FramesTheMessageAndEndsWithStatusOne) {
  zalx::reset_run_state();
  const fatal_case& c = GetParam();
  zalx::error_count = c.error_count;
  // capture turns the fatal ending into a result that can be checked, so the test goes on after a
  // call that does not return.
  unit::outcome result = unit::capture([&] { zalx::fatal(c.format, c.argument); });
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, c.expected);
  // Resets once more so that the error count set here does not reach later tests in the same
  // process.
  zalx::reset_run_state();
}

// The frame is one newline before the message and one after. The count 70000 also shows that it is
// not held in sixteen bits, where it would come out as 4464.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fatal,
    testing::Values(fatal_case{"Can't open %s", "X.ZAL", 0, "\nCan't open X.ZAL\n"},
                    fatal_case{"Bad header", "", 7, "\nBad header\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 3, "\nFound     3 error(s)!\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 12, "\nFound    12 error(s)!\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 12345, "\nFound 12345 error(s)!\n"},
                    // a count wider than the column is printed whole
                    fatal_case{"%sFound %5d error(s)!", "", 70000, "\nFound 70000 error(s)!\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 123456, "\nFound 123456 error(s)!\n"}));

// A tick prints three characters and three backspaces, so the next one overwrites it in place.
// Five ticks use positions 0, 1, 2, 3 and 0 again, which leaves the index at 1.
TEST(Progress, CyclesThroughFourCharactersAndWraps) {
  zalx::reset_run_state();
  unit::outcome result = unit::capture([] {
    for (int i = 0; i < 5; ++i) zalx::show_progress();
  });
  EXPECT_EQ(result.out, "(|)\b\b\b(/)\b\b\b(-)\b\b\b(\\)\b\b\b(|)\b\b\b");
  EXPECT_EQ(zalx::spinner_index, 1);
}

TEST(Progress, ContinuesFromWhereTheLastTickStopped) {
  zalx::reset_run_state();
  // The index names the character to print next: 3 gives the backslash, then it wraps to 0 and the
  // bar.
  zalx::spinner_index = 3;
  unit::outcome result = unit::capture([] {
    zalx::show_progress();
    zalx::show_progress();
  });
  EXPECT_EQ(result.out, "(\\)\b\b\b(|)\b\b\b");
}

// --- the command line, run in-process ---------------------------------------

struct command_case {
  // The words after the program name; an empty list runs the program without arguments.
  std::vector<std::string> arguments;
  std::string after_banner;
  int status;
  // Separates a plain return with status 1, as for too many words, from a fatal ending with the
  // same status.
  bool ended;  // through fatal
};

void PrintTo(const command_case& c, std::ostream* os) {
  *os << "zalx";
  for (const std::string& word : c.arguments) *os << " '" << word << "'";
}

class CommandLine : public testing::TestWithParam<command_case> {
 protected:
  // The rows that end in "Can't open" depend on this directory being empty, since an ARC.ZAL or
  // X.ZAL there would change the outcome.
  unit::temp_dir dir_;  // holds no archive at all
};

TEST_P(CommandLine, EndsAsTheTableSays) {
  const command_case& c = GetParam();
  unit::outcome result = unit::run_zalx(c.arguments);
  EXPECT_EQ(result.out, banner() + c.after_banner);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.ended, c.ended);
}

// Two words are checked in order, command first, so "Q" with "arc" complains of the command
// although the archive is missing as well. An accepted letter passes that check and the run then
// stops at the missing archive.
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
  // The archive is named after a command letter, so a run that took the single word for the
  // command x could not give this listing.
  unit::write_archive("X.ZAL", unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5));
  unit::outcome result = unit::run_zalx({"x"});
  // With no entries both sizes are zero and the ratio shows as 0.000. The date in the totals row
  // is the archive's creation stamp with a two-digit year.
  EXPECT_EQ(result.out, banner() +
                            "Processing archive: X.ZAL\n"
                            "Archive created: 2001-02-03 04:05:06\n"
                            "------------ ---------- ---------- ----- -----------------\n"
                            "     0 files          0          0 0.000 01-02-03 04:05:06\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.ended);
}

class EmptyArchiveRun : public testing::TestWithParam<const char*> {};

// The commands t, e and X, the last a capital, must give the same text here, as there is no entry
// on which they could differ.
TEST_P(EmptyArchiveRun, CountsNoFiles) {
  unit::temp_dir dir;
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
  // Not the checksum of "abc". The single argument asks for a listing, which shows this value as
  // stored and reports no error.
  entry.header.data_crc = 0x01020304;
  entry.plain = zalw::to_bytes("abc");
  archive.entries.push_back(entry);
  unit::write_archive("ARC.ZAL", archive);
  unit::outcome result = unit::run_zalx({"arc"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(
      result.out.find(
          "\nA.TXT                 3          3 1.000 01-02-03 04:05:06 01020304 A--W B 0   \n"),
      std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, AbsolutePathUpperCased) {
  unit::temp_dir dir;
  std::filesystem::create_directory("Docs");
  // The typed name becomes a.ZAL, which is not the a.zal on disk, so this path too is found by the
  // match that ignores case, beginning at an absolute directory.
  unit::write_archive("Docs/a.zal", unit::empty_archive(stamp(2002, 2, 2, 0, 0, 0), 0, 5));
  std::string path = (dir.path() / "Docs" / "a").string();
  std::string upper = path;
  // Letters a to z alone are raised, the rule upper_case follows, so the expected text also holds
  // for a temporary directory with other characters in its path.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  unit::outcome result = unit::run_zalx({"t", path});
  EXPECT_EQ(result.out, banner() + "Processing archive: " + upper + ".ZAL\n" +
                            "Archive created: 2002-02-02 00:00:00\n    0 file(s)\n");
  EXPECT_EQ(result.status, 0);
}

TEST(CommandLineRun, ADirectoryIsNoArchive) {
  unit::temp_dir dir;
  // An entry with exactly the right name exists, so the refusal has to come from its being a
  // directory. Linux lets one be opened for reading and fails the read instead.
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
    // Neither entry has this CRC, so both are counted as errors while still being counted as
    // files.
    entry.header.data_crc = 0x12345678u;  // not theirs
    archive.entries.push_back(entry);
  }
  unit::write_archive("ARC.ZAL", archive);
  unit::outcome result = unit::run_zalx({"t", "arc"});
  const std::string ending = "    2 file(s)\n\nFound     2 error(s)!\n";
  // Guards the subtraction in the next check, which would wrap for an output shorter than the
  // ending and make substr throw.
  ASSERT_GE(result.out.size(), ending.size());
  EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending) << result.out;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.ended);
}

// --- opening the archive ignoring letter case -------------------------------

TEST(ArchiveOpen, MatchesTheNameIgnoringCase) {
  unit::temp_dir dir;
  // Neither backup.ZAL, the name as typed, nor BACKUP.ZAL, the normalised one, exists, so the
  // match that ignores case has to find this file.
  unit::write_archive("Backup.Zal", unit::empty_archive(stamp(2001, 1, 1, 0, 0, 0), 0, 5));
  unit::outcome result = unit::run_zalx({"l", "backup"});
  EXPECT_EQ(result.status, 0) << result.out;
  // The name is printed in its normalised form, not as found on disk.
  EXPECT_NE(
      result.out.find("Processing archive: BACKUP.ZAL\nArchive created: 2001-01-01 00:00:00\n"),
      std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, MatchesEveryComponentIgnoringCase) {
  unit::temp_dir dir;
  std::filesystem::create_directory("Sub");
  unit::write_archive("Sub/arc.zal", unit::empty_archive(stamp(2002, 2, 2, 0, 0, 0), 0, 5));
  // Both parts differ in case from the disk, Sub and arc.zal, so the directory has to be matched
  // before the file inside it can be.
  unit::outcome result = unit::run_zalx({"l", "sub/ARC"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(
      result.out.find("Processing archive: SUB/ARC.ZAL\nArchive created: 2002-02-02 00:00:00\n"),
      std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, TakesTheFirstVariantInByteOrder) {
  unit::temp_dir dir;
  // Byte order: "BacKup.zal" < "Backup.Zal" < "backup.ZAL"; none is exact,
  // neither as typed (bACKUP.ZAL) nor normalised (BACKUP.ZAL).
  const std::uint32_t first = stamp(2003, 3, 3, 3, 3, 2);
  // The files are written in the reverse of the order expected, so taking the oldest file would
  // give the wrong one. The differing stamps show in the output which archive was opened.
  unit::write_archive("backup.ZAL", unit::empty_archive(stamp(2005, 5, 5, 5, 5, 4), 0, 5));
  unit::write_archive("Backup.Zal", unit::empty_archive(stamp(2004, 4, 4, 4, 4, 4), 0, 5));
  unit::write_archive("BacKup.zal", unit::empty_archive(first, 0, 5));
  unit::outcome result = unit::run_zalx({"bACKUP"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("Archive created: 2003-03-03 03:03:02\n"), std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, PrefersTheExactName) {
  unit::temp_dir dir;
  const std::uint32_t exact = stamp(2010, 10, 10, 10, 10, 10);
  // This is the normalised name exactly. The name as typed, backup.ZAL, does not exist, and the
  // 2010 stamp tells this archive from the variant.
  unit::write_archive("BACKUP.ZAL", unit::empty_archive(exact, 0, 5));
  unit::write_archive("Backup.zal", unit::empty_archive(stamp(2004, 4, 4, 4, 4, 4), 0, 5));
  unit::outcome result = unit::run_zalx({"backup"});
  EXPECT_NE(result.out.find("Archive created: 2010-10-10 10:10:10\n"), std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, NoVariantIsCantOpen) {
  unit::temp_dir dir;
  // One letter more than the name asked for: the match covers the whole name, so a longer one does
  // not count.
  unit::write_archive("backups.zal", unit::empty_archive(0, 0, 5));
  unit::outcome result = unit::run_zalx({"l", "backup"});
  EXPECT_EQ(result.out, banner() + framed("Can't open BACKUP.ZAL"));
  EXPECT_EQ(result.status, 1);
}

// --- output files where the file system has no unnamed files ----------------
//
// The hidden name in the target directory that stands in for an unnamed
// file must be gone on every way out: the entry done, a fatal ending inside
// it, a name that appeared meanwhile, and the signals that end a run.

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  // readdir is not called when the directory could not be opened; the result is then an empty
  // list.
  while (const dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
    std::string name = entry->d_name;
    // Just the two standard entries are left out. Other names with a leading dot stay in the list,
    // so a hidden name left behind makes a comparison fail.
    if (name != "." && name != "..") names.push_back(name);
  }
  if (listing != nullptr) closedir(listing);
  // readdir gives no particular order, and the tests compare against lists written in sorted
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened gives an empty string, which fails a comparison with any expected
// text that is not empty.
std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The switch is a global of the program, so it is set before a test and put back after it;
// otherwise later tests in this process would also run without unnamed files.
class HiddenNames : public testing::Test {
 protected:
  void SetUp() override { zalx::use_unnamed_files = false; }
  void TearDown() override { zalx::use_unnamed_files = true; }
  unit::temp_dir dir_;
};

// The default attribute value 0x20 is the DOS archive bit; 0x21 adds the read-only bit.
zalw::entry_plan stored_entry(const std::string& name, const std::string& data,
                              std::uint16_t attributes = 0x20) {
  zalw::entry_plan entry;
  entry.header.name = name;
  entry.header.date_time = stamp(2001, 2, 3, 4, 5, 6);
  entry.header.attributes = attributes;
  entry.plain = zalw::to_bytes(data);
  return entry;
}

TEST_F(HiddenNames, FinishedEntriesLeaveNoneBehind) {
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  archive.entries = {stored_entry("A.TXT", "alpha\n"), stored_entry("B.BIN", "beta", 0x21)};
  unit::write_archive("ARC.ZAL", archive);
  unit::outcome result = unit::run_zalx({"x", "arc"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("    2 file(s)\n"), std::string::npos) << result.out;
  // The exact list proves two things at once: both entries got their final names, and no hidden
  // name is left.
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"A.TXT", "ARC.ZAL", "B.BIN"}));
  EXPECT_EQ(file_text("A.TXT"), "alpha\n");
  EXPECT_EQ(file_text("B.BIN"), "beta");
  struct stat info {};
  ASSERT_EQ(stat("B.BIN", &info), 0);
  // The read-only bit in 0x21 must end as a file without write permission for owner, group or
  // others.
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST_F(HiddenNames, FatalInsideAnEntryLinksWhatWasWritten) {
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  archive.entries = {stored_entry("CUT.BIN", std::string(20000, 'c'))};
  zalw::bytes bytes = zalw::build_archive(archive);
  // The archive loses its last 8000 bytes, so the entry promises 20000 bytes that the file no
  // longer holds and the run ends inside its data.
  bytes.resize(bytes.size() - 8000);  // the end marker and some data gone
  zalw::write_file("ARC.ZAL", bytes);
  unit::outcome result = unit::run_zalx({"x", "arc"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.ended);
  // The partial file has its final name and the hidden one is gone, although the run ended in the
  // middle of the entry.
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"ARC.ZAL", "CUT.BIN"}));
  // Whole pieces only; the first ends at a multiple of 4096 in the archive.
  const std::string written = file_text("CUT.BIN");
  // The length is left open and the content is not: whatever was written must be the entry's own
  // bytes.
  EXPECT_EQ(written, std::string(written.size(), 'c'));
  EXPECT_GT(written.size(), 4096u);
  // At most the 20000 bytes of the entry less the 8000 cut off.
  EXPECT_LE(written.size(), 12000u);
}

// A run in a child process with standard output on a one-page pipe, held
// inside BIG.BIN's data once the test stops reading.
class HeldRun {
 public:
  // Forks a child that runs the extraction with its output on the pipe. The parent keeps the
  // reading end and so controls the child's pace: once the pipe is full, the child blocks in its
  // next write until the test reads again.
  HeldRun() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // A Linux pipe usually holds 64 KiB, which would let the child run far ahead. One page holds
    // about 682 progress ticks of six bytes.
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    // Text still buffered here would be copied by fork and written a second time by the child.
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
      // While the child held a reading end of its own, closing the parent's would not break the
      // pipe and SIGPIPE would not come.
      close(fds[0]);
      dup2(fds[1], STDOUT_FILENO);
      // An ignored SIGPIPE is inherited across fork, and the write would then fail with an error
      // instead of ending the child.
      signal(SIGPIPE, SIG_DFL);
      // Set in the child itself, so a test that uses HeldRun without the HiddenNames fixture gets
      // the hidden names too.
      zalx::use_unnamed_files = false;
      int status = 1;
      // The exception must be caught here, or it would unwind into the test runner's frames inside
      // the child.
      try {
        char* argv[] = {const_cast<char*>("zalx"), const_cast<char*>("x"),
                        const_cast<char*>("arc"), nullptr};
        zalx::reset_run_state();
        status = zalx::run_main(3, argv);
      } catch (const zalx::process_ended& ending) {
        status = ending.status;
      }
      std::fflush(stdout);
      // _exit ends the child without the exit handlers it shares with the test runner. It does not
      // flush stdio either, hence the fflush before it.
      _exit(status);
    }
    // If the parent kept this end open, reading would not reach the end of the output after the
    // child is gone.
    close(fds[1]);
    out_fd_ = fds[0];
  }
  // Ends a child that no one has waited for, such as after a failed check. The test on pid_
  // matters: kill with -1 would signal every process this user may signal. Waiting afterwards
  // leaves no zombie.
  ~HeldRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_status();
    }
    close_output();
  }
  // A copy would own the same child and descriptor and would kill and close them a second time.
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Reads until `needle` has come `count` times, or the output ends.
  bool read_until(const std::string& needle, std::size_t count = 1) {
    for (;;) {
      // Counts again over all the text on each pass, so a needle split between two reads is found
      // once its second half arrives.
      std::size_t seen = 0;
      for (std::size_t at = out_.find(needle); at != std::string::npos;
           at = out_.find(needle, at + 1))
        ++seen;
      if (seen >= count) return true;
      pollfd fd{out_fd_, POLLIN, 0};
      // Gives up after ten seconds without output, so a child that hangs fails the test instead of
      // blocking it. A closed pipe also wakes poll, and the read below then returns 0.
      if (out_fd_ < 0 || poll(&fd, 1, 10000) <= 0) return false;
      char buffer[4096];
      ssize_t got = read(out_fd_, buffer, sizeof buffer);
      if (got <= 0) return false;
      out_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Asks for a text the run does not print, so read_until keeps reading until the output ends or
  // the wait times out. Draining the pipe is also what lets a held child carry on.
  void read_to_end() {
    while (read_until("\x01never\x01")) {
    }
  }
  void close_output() {
    if (out_fd_ >= 0) close(out_fd_);
    // The -1 makes a second call harmless; the destructor calls this again after a test has
    // already closed the output.
    out_fd_ = -1;
  }
  void send(int signal_number) const { kill(pid_, signal_number); }
  int wait_status() {
    int status = 0;
    // A signal that arrives in the parent can interrupt the wait, which is then repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as collected, so the destructor does not kill a process number the system
    // may have given to another process.
    pid_ = -1;
    return status;
  }
  const std::string& out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  // All output read so far. It is not cut down between calls, so read_until also counts text that
  // came before the call.
  std::string out_;
};

// names_in has already dropped "." and "..", so a leading dot here means a real hidden file.
bool has_hidden_name(const std::string& directory) {
  for (const std::string& name : names_in(directory))
    if (name[0] == '.') return true;
  return false;
}

void write_big_archive() {
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  // SMALL.TXT is complete before BIG.BIN starts, so the tests can also check that a finished entry
  // survives. The 16 MiB of BIG.BIN keep the child busy long enough to be held.
  archive.entries = {stored_entry("SMALL.TXT", "small\n"),
                     stored_entry("BIG.BIN", std::string(16u << 20, 'b'))};
  unit::write_archive("ARC.ZAL", archive);
}

// Waits for the entry's message, then for twelve ticks in the output as a whole, and then leaves
// the child to block on the full pipe. It returns void because ASSERT leaves the function with a
// plain return.
void hold_inside_big(HeldRun& run) {
  ASSERT_TRUE(run.read_until("Extracting BIG.BIN")) << run.out();
  // Each of the four progress characters is followed by these same bytes, so the needle counts
  // ticks whatever character they show.
  ASSERT_TRUE(run.read_until(")\b\b\b", 12)) << run.out();
  ASSERT_TRUE(has_hidden_name(".")) << "no hidden name: the test would prove nothing";
}

class HiddenNameSignal : public testing::TestWithParam<int> {
 protected:
  unit::temp_dir dir_;
};

TEST_P(HiddenNameSignal, RemovesTheHiddenName) {
  const int signal_number = GetParam();
  write_big_archive();
  HeldRun run;
  hold_inside_big(run);
  // SIGPIPE comes from the run's own next write once the reader is gone.
  if (signal_number == SIGPIPE)
    run.close_output();
  else
    run.send(signal_number);
  const int status = run.wait_status();
  // The child must die of the signal itself, not exit with a status that stands for it, so a
  // calling program sees the true cause.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), signal_number);
  // BIG.BIN is absent as well: a signal discards the partial data, whereas a fatal ending inside
  // an entry keeps it under the final name. SMALL.TXT was done and stays.
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"ARC.ZAL", "SMALL.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, HiddenNameSignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const testing::TestParamInfo<int>& p) {
                           // Gives INT, TERM, HUP or PIPE as the test's suffix; GoogleTest accepts
                           // letters, digits and underscores there.
                           return std::string(sigabbrev_np(p.param));
                         });

TEST_F(HiddenNames, NameThatAppearsMidEntryIsKept) {
  write_big_archive();
  HeldRun run;
  hold_inside_big(run);
  {
    // The inner block closes the file, and so writes its text to disk, while the child is still
    // held and before reading lets it go on.
    std::ofstream theirs("BIG.BIN", std::ios::binary);
    theirs << "theirs\n";
  }
  run.read_to_end();
  const int status = run.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // BIG.BIN counts as an error and not as a file, so one file and one error remain, and the run
  // exits with status 1.
  const std::string ending = "Can't open BIG.BIN\n    1 file(s)\n\nFound     1 error(s)!\n";
  ASSERT_GE(run.out().size(), ending.size());
  EXPECT_EQ(run.out().substr(run.out().size() - ending.size()), ending);
  EXPECT_EQ(file_text("BIG.BIN"), "theirs\n");
  // The hidden name is removed even though it could not be turned into BIG.BIN, and the file that
  // took the name keeps its own text.
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"ARC.ZAL", "BIG.BIN", "SMALL.TXT"}));
}

}  // namespace
