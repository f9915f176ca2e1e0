// Hostile entry names under E and X: absolute paths, drives, '..' in every
// position and with either separator, names that are empty once the
// directory part is gone or bit 7 is cleared, names of 511 characters and
// more, and names that meet a dangling link, a linked directory, a
// directory or a read-only file. Each is written inside the working
// directory, refused with "Can't open %s", or skipped as existing, and
// counted; a good entry after it must still extract.
//
// The run directory sits in a private base directory next to outside/,
// which holds one file; absolute names and links point into outside/, so
// anything written or changed outside the run directory shows there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "e2e/e2e_support.h"

namespace {

using e2e::pad;

enum class verdict { written, refused, exists };

struct setup {
  std::vector<std::string> dirs;                           // made in run/, in order
  std::vector<std::pair<std::string, std::string>> links;  // name in run/, target
  std::vector<std::string> read_only;                      // files in run/, mode 0444
};

struct hostile_case {
  const char* label;
  const char* command;
  std::string stored;  // "{base}" stands for the base directory
  int host;
  int flags;
  int name_pos;  // -1: as the writer derives it
  setup before;
  verdict outcome;
  std::string shown;  // the host path the entry's line shows
  std::string lands;  // where the file must be, relative to run/ (written)
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.label; }

std::string with_base(std::string text, const std::string& base) {
  for (std::size_t at; (at = text.find("{base}")) != std::string::npos;) text.replace(at, 6, base);
  return text;
}

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Five directories of 100 characters, then a file name of 6 characters:
// exactly 511, the most a stored name keeps. The stored name goes on for 89
// characters more, which are dropped.
std::string long_dirs(int count) {
  std::string path;
  for (int i = 0; i < count; ++i)
    path += (i ? "/" : "") + std::string(100, static_cast<char>('a' + i));
  return path;
}
const std::string PATH_511 = long_dirs(5) + "/ffffff";

std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}
const std::string STORED_600 = backslashed(PATH_511) + std::string(89, 'g');

class HostileName : public testing::TestWithParam<hostile_case> {};

TEST_P(HostileName, IsWrittenInsideRefusedOrSkipped) {
  const hostile_case& c = GetParam();
  e2e::temp_dir dir;
  const std::string outside = dir.base() + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  e2e::write_bytes(outside + "/keep.txt", "keep\n");
  for (const std::string& d : c.before.dirs) ASSERT_EQ(::mkdir(dir.at(d).c_str(), 0755), 0) << d;
  for (const auto& [name, target] : c.before.links)
    ASSERT_EQ(::symlink(with_base(target, dir.base()).c_str(), dir.at(name).c_str()), 0) << name;
  for (const std::string& name : c.before.read_only) {
    e2e::write_bytes(dir.at(name), "old\n");
    ASSERT_EQ(::chmod(dir.at(name).c_str(), 0444), 0);
  }

  auto hostile = e2e::make_entry(with_base(c.stored, dir.base()), "hostile\n", 0, 1, c.host);
  hostile.header.entry_flags = static_cast<std::uint8_t>(c.flags);
  if (c.name_pos >= 0) hostile.header.name_pos = static_cast<std::uint16_t>(c.name_pos);
  zalw::archive_plan arc =
      e2e::archive_of({hostile, e2e::make_entry("AFTER.TXT", "after\n", 0, 1)});
  e2e::write_archive(dir.at("A.ZAL"), arc);

  const std::string shown = with_base(c.shown, dir.base());
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  std::string line;
  switch (c.outcome) {
    case verdict::written:
      line = "Extracting " + pad(shown) + "  " +
             e2e::progress(e2e::stored_ticks(offsets[0], 8), spinner) + "CRC OK\n";
      break;
    case verdict::refused: line = "Can't open " + shown + "\n"; break;
    case verdict::exists: line = pad(shown) + " exists, Skipped " + shown + "\n"; break;
  }
  const bool failed = c.outcome != verdict::written;
  const std::string after = "Extracting " + pad("AFTER.TXT") + "  " +
                            e2e::progress(e2e::stored_ticks(offsets[1], 6), spinner) + "CRC OK\n";
  const e2e::run_result r = e2e::run_zalx(dir.run(), {c.command, "a"});
  EXPECT_EQ(r.out, e2e::archive_lines("A.ZAL", e2e::ARCHIVE_DATES) + line + after +
                       (failed ? "    1 file(s)\n\nFound     1 error(s)!\n" : "    2 file(s)\n"));
  EXPECT_EQ(r.status, failed ? 1 : 0);

  // Nothing outside run/ changed.
  EXPECT_EQ(e2e::list_dir(dir.base()), (std::vector<std::string>{"outside", "run"}));
  EXPECT_EQ(e2e::list_dir(outside), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(e2e::read_bytes(outside + "/keep.txt"), "keep\n");
  // Inside it: what was there, the archive, AFTER.TXT and the written file.
  std::vector<std::string> names{"A.ZAL", "AFTER.TXT"};
  if (!c.before.dirs.empty()) names.push_back(c.before.dirs.front());
  for (const auto& link : c.before.links) names.push_back(link.first);
  for (const std::string& name : c.before.read_only) names.push_back(name);
  if (c.outcome == verdict::written) {
    names.push_back(c.lands.substr(0, c.lands.find('/')));
    EXPECT_EQ(e2e::read_bytes(dir.at(c.lands)), "hostile\n");
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), names);
  for (const std::string& name : c.before.read_only) {
    EXPECT_EQ(e2e::read_bytes(dir.at(name)), "old\n");
    EXPECT_EQ(e2e::mode_of(dir.at(name)), 0444u);
  }
}

const setup NONE{};
const setup DIR_A{{"a"}, {}, {}};

INSTANTIATE_TEST_SUITE_P(
    Names, HostileName,
    testing::Values(
        // Absolute paths: X refuses them; E keeps only the name part.
        hostile_case{"AbsoluteIntoTheBase", "x", "{base}\\outside\\abs.txt", 0, 0, -1, NONE,
                     verdict::refused, "{base}/outside/abs.txt", ""},
        hostile_case{"AbsoluteUnderE", "e", "{base}\\outside\\abs.txt", 0, 0, -1, NONE,
                     verdict::written, "abs.txt", "abs.txt"},
        // Drives.
        hostile_case{"DriveRelativeUnderE", "e", "C:x.txt", 0, 0, -1, NONE, verdict::refused,
                     "C:x.txt", ""},
        hostile_case{"DriveRootUnderE", "e", "C:\\x.txt", 0, 0, -1, NONE, verdict::written, "x.txt",
                     "x.txt"},
        hostile_case{"DriveRootUnderX", "x", "C:\\x.txt", 0, 0, -1, NONE, verdict::refused,
                     "C:/x.txt", ""},
        hostile_case{"ColonFromAHighByte", "x",
                     "a\xba"
                     "b",
                     1, 0, -1, NONE, verdict::refused, "a:b", ""},
        // '..' last, alone, with a separator after it, between mixed
        // separators, and climbing out of run/.
        hostile_case{"DotDotLast", "x", "a\\..", 0, 0, -1, NONE, verdict::refused, "a/..", ""},
        hostile_case{"DotDotAlone", "x", "..", 0, 0, -1, NONE, verdict::exists, "..", ""},
        hostile_case{"DotDotThenSeparator", "x", "..\\", 0, 0, -1, NONE, verdict::exists, "../",
                     ""},
        hostile_case{"DotDotBetweenMixedSeparators", "x", "a\\../b", 0, 0, -1, DIR_A,
                     verdict::refused, "a/../b", ""},
        hostile_case{"DotDotOutOfTheRun", "x", "a\\..\\..\\outside\\new.txt", 0, 0, -1, DIR_A,
                     verdict::refused, "a/../../outside/new.txt", ""},
        hostile_case{"DotDotOntoAFileOutside", "x", "a\\..\\..\\outside\\keep.txt", 0, 0, -1, DIR_A,
                     verdict::exists, "a/../../outside/keep.txt", ""},
        hostile_case{"DotDotWithSlashesOutOfTheRun", "x", "sub/../../outside/new.txt", 0, 0x10, -1,
                     setup{{"sub"}, {}, {}}, verdict::refused, "sub/../../outside/new.txt", ""},
        hostile_case{"DotDotAloneFromHighBytes", "x", "\xae\xae", 1, 0, -1, NONE, verdict::exists,
                     "..", ""},
        hostile_case{"DotDotUnderE", "e", "..\\x.txt", 0, 0, -1, NONE, verdict::written, "x.txt",
                     "x.txt"},
        hostile_case{"ThreeDotsAreAName", "x", "...", 0, 0, -1, NONE, verdict::written, "...",
                     "..."},
        hostile_case{"DotComponent", "x", ".\\x.txt", 0, 0, -1, NONE, verdict::written, "./x.txt",
                     "x.txt"},
        hostile_case{"Dot", "x", ".", 0, 0, -1, NONE, verdict::exists, ".", ""},
        // Names with nothing left to open.
        hostile_case{"EmptyAfterTheDirectoryUnderE", "e", "dir\\", 0, 0, -1, NONE, verdict::refused,
                     "", ""},
        hostile_case{"EmptyAfterTheDirectoryUnderX", "x", "dir\\", 0, 0, -1, NONE, verdict::refused,
                     "dir/", ""},
        hostile_case{"DirectoryPartNamesADirectory", "x", "dir\\", 0, 0, -1, setup{{"dir"}, {}, {}},
                     verdict::exists, "dir/", ""},
        hostile_case{"EmptyOnceBit7IsCleared", "x", "\x80name.txt", 1, 0, -1, NONE,
                     verdict::refused, "", ""},
        hostile_case{"NamePartEmptyOnceBit7IsCleared", "e", "dir\\\x80x", 1, 0, -1, NONE,
                     verdict::refused, "", ""},
        hostile_case{"EmptyStoredName", "x", "", 0, 0, -1, NONE, verdict::refused, "", ""},
        // 511 characters and more.
        hostile_case{
            "LongNameCutTo511", "x", STORED_600, 0, 0, -1,
            setup{{long_dirs(1), long_dirs(2), long_dirs(3), long_dirs(4), long_dirs(5)}, {}, {}},
            verdict::written, PATH_511, PATH_511},
        hostile_case{"LongSingleComponent", "x", std::string(600, 'n'), 0, 0, -1, NONE,
                     verdict::refused, std::string(511, 'n'), ""},
        // 90 DOS characters are 270 bytes in UTF-8: too long a name for the
        // file system, refused before the entry's line as any failed open.
        hostile_case{"DosNameTooLongInUtf8", "x", std::string(90, '\xb0'), 0, 0, -1, NONE,
                     verdict::refused, repeated("\xe2\x96\x91", 90), ""},
        hostile_case{"NamePosPastTheCut", "e", std::string(550, 'd') + "\\f.txt", 0, 0, 551, NONE,
                     verdict::refused, "", ""},
        // Links, a directory and a read-only file in the way.
        hostile_case{"DanglingLinkToOutside", "x", "link.txt", 0, 0, -1,
                     setup{{}, {{"link.txt", "{base}/outside/new.txt"}}, {}}, verdict::exists,
                     "link.txt", ""},
        hostile_case{"LinkedDirectoryOnThePath", "x", "ldir\\f.txt", 0, 0, -1,
                     setup{{}, {{"ldir", "{base}/outside"}}, {}}, verdict::refused, "ldir/f.txt",
                     ""},
        hostile_case{"LinkedDirectoryOntoAFile", "x", "ldir\\keep.txt", 0, 0, -1,
                     setup{{}, {{"ldir", "{base}/outside"}}, {}}, verdict::exists, "ldir/keep.txt",
                     ""},
        hostile_case{"DirectoryInTheWay", "x", "sub\\d.txt", 0, 0, -1,
                     setup{{"sub", "sub/d.txt"}, {}, {}}, verdict::exists, "sub/d.txt", ""},
        hostile_case{"ReadOnlyFileInTheWay", "e", "dir\\ro.txt", 0, 0, -1,
                     setup{{}, {}, {"ro.txt"}}, verdict::exists, "ro.txt", ""}),
    [](const testing::TestParamInfo<hostile_case>& param_info) { return param_info.param.label; });

// A file that the archive itself made read-only is not overwritten by a
// later entry of the same name.
TEST(HostileNameReadOnly, FileMadeReadOnlyByAnEarlierEntryStays) {
  auto first = e2e::make_entry("RO.TXT", "first\n", 0, 1);
  first.header.attributes = 0x21;
  zalw::archive_plan arc = e2e::archive_of({first, e2e::make_entry("RO.TXT", "second\n", 0, 1)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("R.ZAL"), arc);

  int spinner = 0;
  const int ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 6);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "r"});
  EXPECT_EQ(r.out, e2e::archive_lines("R.ZAL", e2e::ARCHIVE_DATES) + "Extracting " + pad("RO.TXT") +
                       "  " + e2e::progress(ticks, spinner) + "CRC OK\n" + pad("RO.TXT") +
                       " exists, Skipped RO.TXT\n    1 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::read_bytes(dir.at("RO.TXT")), "first\n");
  EXPECT_EQ(e2e::mode_of(dir.at("RO.TXT")), 0444u);
  EXPECT_EQ(e2e::list_dir(dir.base()), std::vector<std::string>{"run"});
}

}  // namespace
