// End-to-end runs about names: output paths under E and X (existing names,
// unsafe names, name_pos, letter case from other hosts) and how the archive
// itself is found and opened.
//
// Each run happens in a directory run/ inside a private base directory, so
// that a file written outside run/ (through "..", a symlink or an absolute
// path) shows up in the base's listing or at the absolute path itself.
// Where an entry fails, a good entry follows it: a wrongly skipped data size
// then shows as a broken next header.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "e2e/e2e_support.h"

namespace {

using e2e::pad;
using e2e::progress;

// Expected text for one entry extracted without trouble. progress() takes the spinner by reference
// and moves it on, so a call must be made once per entry and in archive order; the spinner state
// left by one entry is the start of the next.
std::string extracting_line(const std::string& path, int ticks, int& spinner) {
  return "Extracting " + pad(path) + "  " + progress(ticks, spinner) + "CRC OK\n";
}

// Makes the directories one level at a time with mkdir, which creates no parents, so a list must
// name "DIR" before "DIR/SUB". A failed ASSERT leaves only this helper; the calling test runs on.
void make_dirs(const e2e::temp_dir& dir, const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) ASSERT_EQ(::mkdir(dir.at(d).c_str(), 0755), 0) << d;
}

// Takes its argument by value so that callers can pass a braced list and keep their own vector as
// it was. The order is byte order, upper case before lower, to match what list_dir is compared
// with.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// --- an output name that is already taken ---

enum class occupant { file, directory, dangling_link, other_case };

// One archive entry and the thing standing in its way. `stored` is the name inside the archive,
// with backslashes; `host_path` is the path relative to run/ that the command turns it into, which
// is also the path the messages show.
struct exists_case {
  const char* label;
  const char* command;
  const char* stored;
  const char* host_path;
  occupant what;
};

// GoogleTest finds PrintTo by argument lookup, so it has to stay in the namespace of the type it
// prints. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const exists_case& c, std::ostream* os) { *os << c.label; }

class ExistingName : public testing::TestWithParam<exists_case> {};

// Runs E or X over two entries, the first of which meets an occupant. The occupant must come
// through untouched, the entry must count as one error, and the second entry must still be
// extracted.
TEST_P(ExistingName, IsNeverOverwritten) {
  const exists_case& c = GetParam();
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry(c.stored, "new content\n", 0, 1),
                                            e2e::make_entry("AFTER.TXT", "after\n", 0, 1)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("A.ZAL"), arc);
  // Made for the E cases too: a file that E wrongly wrote below its stored directory would have a
  // place to land, and the listing of sub/ taken before and after the run would then differ.
  make_dirs(dir, {"sub"});
  const std::string taken = dir.at(c.host_path);
  switch (c.what) {
    case occupant::file: e2e::write_bytes(taken, "keep"); break;
    case occupant::directory: ASSERT_EQ(::mkdir(taken.c_str(), 0755), 0); break;
    case occupant::dangling_link: ASSERT_EQ(::symlink("target", taken.c_str()), 0); break;
    // Here `taken` itself stays free: the name on disk is sub/old.txt and the entry goes to
    // sub/OLD.TXT. This needs a file system that tells letter case apart; elsewhere both would be
    // one file.
    case occupant::other_case: e2e::write_bytes(dir.at("sub/old.txt"), "keep"); break;
  }
  // Taken after the occupant is in place, so that under X the occupant belongs to the expected
  // listing. Under E it is an empty list.
  const std::vector<std::string> sub_before = e2e::list_dir(dir.at("sub"));

  int spinner = 0;
  // The tick count depends on where the data starts in the archive as well as on its length,
  // because stored data is read in pieces that end at multiples of 4096 in the file. 12 and 6 are
  // the lengths of "new content\n" and "after\n". first_ticks is of use only where the first entry
  // is really written.
  const int first_ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 12);
  const int after_ticks = e2e::stored_ticks(e2e::data_offsets(arc)[1], 6);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {c.command, "a"});
  if (c.what == occupant::other_case) {
    // Letter case matters to the existence test.
    // Operands of + are unsequenced: make the lines in spinner order first.
    const std::string first = extracting_line(c.host_path, first_ticks, spinner);
    const std::string after = extracting_line("AFTER.TXT", after_ticks, spinner);
    EXPECT_EQ(r.out,
              e2e::archive_lines("A.ZAL", e2e::ARCHIVE_DATES) + first + after + "    2 file(s)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::read_bytes(taken), "new content\n");
    EXPECT_EQ(e2e::read_bytes(dir.at("sub/old.txt")), "keep");
    return;
  }
  // A skipped entry shows no progress, so the spinner is still 0 when AFTER.TXT begins. Only one
  // operand here moves the spinner, which makes the single expression free of the ordering trouble
  // met above. One error is enough to turn the exit status to 1.
  EXPECT_EQ(r.out, e2e::archive_lines("A.ZAL", e2e::ARCHIVE_DATES) + pad(c.host_path) +
                       " exists, Skipped " + c.host_path + "\n" +
                       extracting_line("AFTER.TXT", after_ticks, spinner) +
                       "    1 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::list_dir(dir.at("sub")), sub_before);
  switch (c.what) {
    case occupant::file: EXPECT_EQ(e2e::read_bytes(taken), "keep"); break;
    case occupant::directory: EXPECT_EQ(e2e::list_dir(taken), std::vector<std::string>{}); break;
    // The link must still be a link, neither replaced by a file nor removed. That its target was
    // not created shows in a listing: the one of run/ for a link made there, the one of sub/ for a
    // link made in sub/.
    case occupant::dangling_link: EXPECT_TRUE(e2e::is_symlink(taken)); break;
    case occupant::other_case: break;
  }
  std::vector<std::string> names{"A.ZAL", "AFTER.TXT", "sub"};
  // A path without a slash puts the occupant directly into run/, so it belongs in this listing.
  // One with a slash was already covered by the comparison of sub/.
  if (std::string(c.host_path).find('/') == std::string::npos) names.push_back(c.host_path);
  EXPECT_EQ(e2e::list_dir(dir.run()), sorted(names));
}

INSTANTIATE_TEST_SUITE_P(
    Occupants, ExistingName,
    testing::Values(
        exists_case{"FileUnderE", "e", "sub\\OLD.TXT", "OLD.TXT", occupant::file},
        exists_case{"DirectoryUnderE", "e", "OLD.TXT", "OLD.TXT", occupant::directory},
        exists_case{"DanglingLinkUnderE", "e", "OLD.TXT", "OLD.TXT", occupant::dangling_link},
        exists_case{"FileUnderX", "x", "sub\\OLD.TXT", "sub/OLD.TXT", occupant::file},
        exists_case{"DanglingLinkUnderX", "x", "sub\\OLD.TXT", "sub/OLD.TXT",
                    occupant::dangling_link},
        exists_case{"OtherCaseIsFree", "x", "sub\\OLD.TXT", "sub/OLD.TXT", occupant::other_case}),
    [](const testing::TestParamInfo<exists_case>& p) { return p.param.label; });

// The run directory's link points at a name in it; a dangling link must not
// be followed to create that name.
TEST(ExistingNameLinks, DanglingLinkTargetIsNotCreated) {
  zalw::archive_plan arc =
      e2e::archive_of({e2e::make_entry("LINK.TXT", "through the link\n", 0, 1)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("L.ZAL"), arc);
  // A relative link is resolved from the directory that holds it, here run/, so following it would
  // create outside.txt in the base directory. The listing of the base at the end would show that
  // file.
  ASSERT_EQ(::symlink("../outside.txt", dir.at("LINK.TXT").c_str()), 0);

  const e2e::run_result r = e2e::run_zalx(dir.run(), {"e", "l"});
  EXPECT_EQ(r.out, e2e::archive_lines("L.ZAL", e2e::ARCHIVE_DATES) + pad("LINK.TXT") +
                       " exists, Skipped LINK.TXT\n"
                       "    0 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::list_dir(dir.base()), std::vector<std::string>{"run"});
}

// E writes the first of two entries whose name parts agree.
TEST(ExistingNameFlat, SecondEntryWithTheSameNamePartIsSkipped) {
  // Both names come down to SAME.TXT under E, so the file written for the first entry is what
  // blocks the second. The rule for existing names therefore holds for files made in the same run.
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("one\\SAME.TXT", "first\n", 0, 1),
                                            e2e::make_entry("two\\SAME.TXT", "second\n", 0, 1)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("S.ZAL"), arc);

  int spinner = 0;
  // One count is enough: the second entry is skipped before any progress is shown.
  const int ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 6);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"e", "s"});
  EXPECT_EQ(r.out, e2e::archive_lines("S.ZAL", e2e::ARCHIVE_DATES) +
                       extracting_line("SAME.TXT", ticks, spinner) + pad("SAME.TXT") +
                       " exists, Skipped SAME.TXT\n"
                       "    1 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);
  // The two bodies differ, so this tells a kept first file from one that was overwritten or
  // appended to.
  EXPECT_EQ(e2e::read_bytes(dir.at("SAME.TXT")), "first\n");
}

// --- names that X must not open ---

struct refused_case {
  // `flags` and `host` go straight into the entry header, and both affect how the stored name
  // becomes a host path. `shown` is the name after that conversion, with '/' between its parts
  // even where the archive stores a backslash.
  const char* label;
  std::string stored;
  int flags;
  int host;
  std::vector<std::string> dirs;  // made in run/ first
  const char* shown;              // the host path in "Can't open %s"
  const char* absolute;           // a path that must not appear, if any
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.label; }

class RefusedName : public testing::TestWithParam<refused_case> {};

// Runs X on a name that it must refuse, then looks at every place where the file could have
// landed: run/, the prepared directories, the base and, for a rooted name, the absolute path
// itself.
TEST_P(RefusedName, CountsAnErrorAndWritesNothing) {
  const refused_case& c = GetParam();
  // Removes what an earlier failed run may have left, or the check at the end would blame this run
  // for it. Usually there is nothing to remove, so the result is ignored.
  if (c.absolute) ::unlink(c.absolute);
  auto refused = e2e::make_entry(c.stored, "must not land\n", 0, 1, c.host);
  refused.header.entry_flags = static_cast<std::uint8_t>(c.flags);
  zalw::archive_plan arc =
      e2e::archive_of({refused, e2e::make_entry("AFTER.TXT", "after\n", 0, 1)});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("R.ZAL"), arc);
  // With "a" in place, a/../b would resolve to run/b and could be created. The refusal then has to
  // come from the name, not from a directory that is missing.
  make_dirs(dir, c.dirs);

  int spinner = 0;
  // Index 1 is AFTER.TXT. The refused entry shows no progress, so the spinner starts at 0 for this
  // one.
  const int after_ticks = e2e::stored_ticks(e2e::data_offsets(arc)[1], 6);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "r"});
  EXPECT_EQ(r.out, e2e::archive_lines("R.ZAL", e2e::ARCHIVE_DATES) + "Can't open " + c.shown +
                       "\n" + extracting_line("AFTER.TXT", after_ticks, spinner) +
                       "    1 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);

  // The names allowed in run/ are the archive, the good entry and the directories prepared above.
  // In the missing-directory cases this also proves that X makes no directories of its own.
  std::vector<std::string> expected{"R.ZAL", "AFTER.TXT"};
  expected.insert(expected.end(), c.dirs.begin(), c.dirs.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), sorted(expected));
  // The prepared directories must stay empty. For DIR\SUB\FILE.TXT with only DIR present, a SUB
  // created on the way would show here.
  for (const std::string& d : c.dirs)
    EXPECT_EQ(e2e::list_dir(dir.at(d)), std::vector<std::string>{});
  // A name such as ..\x would land beside run/, in the base directory, which this listing catches.
  EXPECT_EQ(e2e::list_dir(dir.base()), std::vector<std::string>{"run"});
  if (c.absolute) {
    // The file is unlinked after the check as well, so that a failing run leaves nothing at the
    // root for the next one.
    EXPECT_FALSE(e2e::path_exists(c.absolute));
    ::unlink(c.absolute);
  }
}

// C:x is an ordinary file name on a POSIX host, so its refusal is a rule of the program and not an
// error from the system. The ".." cases concern a whole path component; WrittenName has the
// counterpart a\..b, which is accepted.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    testing::Values(
        refused_case{
            "MissingDirectory", "DIR\\SUB\\FILE.TXT", 0, 0, {}, "DIR/SUB/FILE.TXT", nullptr},
        refused_case{"MissingSubdirectory",
                     "DIR\\SUB\\FILE.TXT",
                     0,
                     0,
                     {"DIR"},
                     "DIR/SUB/FILE.TXT",
                     nullptr},
        refused_case{"LeadingBackslash",
                     "\\zalx-e2e-absolute.txt",
                     0,
                     0,
                     {},
                     "/zalx-e2e-absolute.txt",
                     "/zalx-e2e-absolute.txt"},
        refused_case{"LeadingSlash",
                     "/zalx-e2e-slash.txt",
                     0,
                     0,
                     {},
                     "/zalx-e2e-slash.txt",
                     "/zalx-e2e-slash.txt"},
        refused_case{"Drive", "C:x", 0, 0, {}, "C:x", nullptr},
        refused_case{"ColonInside", "sub\\C:x", 0, 0, {"sub"}, "sub/C:x", nullptr},
        refused_case{"DotDotInside", "a\\..\\b", 0, 0, {"a"}, "a/../b", nullptr},
        refused_case{"DotDotFirst", "..\\x", 0, 0, {}, "../x", nullptr},
        refused_case{"DotDotWithSlashes", "a/../b", 0x10, 0, {"a"}, "a/../b", nullptr},
        // Bit 7 goes before the check: 0xAE is '.' from another host.
        refused_case{"DotDotFromHighBits", "\xae\xae\\x", 0, 1, {}, "../x", nullptr}),
    [](const testing::TestParamInfo<refused_case>& p) { return p.param.label; });

// --- output names written ---

struct written_case {
  // One entry that must be written. `dirs` lists what has to exist beforehand, parents first,
  // since the program does not create directories.
  const char* label;
  const char* command;
  std::string stored;
  int name_pos;  // -1: as the writer derives it
  int flags;
  int host;
  int type;
  std::vector<std::string> dirs;
  const char* path;  // the host path shown and written
};

void PrintTo(const written_case& c, std::ostream* os) { *os << c.label; }

class WrittenName : public testing::TestWithParam<written_case> {};

// Extracts a single entry and checks the path in the output line, the file's content and its
// modification time, all at the same `path`.
TEST_P(WrittenName, LandsWhereTheNameSays) {
  const written_case& c = GetParam();
  auto entry = e2e::make_entry(c.stored, "body\n", 0, c.type, c.host);
  entry.header.entry_flags = static_cast<std::uint8_t>(c.flags);
  // Done after make_entry so that it replaces the derived value. -1 can serve as the sign for
  // "leave it" because the header field is an unsigned 16-bit number; 0xFFFF, by contrast, is a
  // real value to store.
  if (c.name_pos >= 0) entry.header.name_pos = static_cast<std::uint16_t>(c.name_pos);
  zalw::archive_plan arc = e2e::archive_of({entry});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("W.ZAL"), arc);
  make_dirs(dir, c.dirs);

  int spinner = 0;
  const int ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 5);
  // The note appears when both conditions hold: the entry comes from another host and is of type
  // 0. Among the cases below only OtherHostKeepsCaseFlat, with host 3 and type 0, gets it.
  const std::string note = c.host != 0 && c.type == 0 ? "  Binary file!" : "";
  const e2e::run_result r = e2e::run_zalx(dir.run(), {c.command, "w"});
  EXPECT_EQ(r.out, e2e::archive_lines("W.ZAL", e2e::ARCHIVE_DATES) + "Extracting " + pad(c.path) +
                       note + "  " + progress(ticks, spinner) + "CRC OK\n    1 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_bytes(dir.at(c.path)), "body\n");
  EXPECT_EQ(e2e::mtime_of(dir.at(c.path)), e2e::dos_local_time(entry.header.date_time));
}

// name_pos is the offset at which E starts reading the stored name. In DIR\SUB\FILE.TXT the last
// part starts at 8; a stored 4 skips only "DIR\" and leaves SUB\FILE.TXT, so even E then needs a
// directory. 0xFFFF taken as a signed 16-bit number is -1, and the whole name is used.
INSTANTIATE_TEST_SUITE_P(
    Names, WrittenName,
    testing::Values(
        written_case{
            "FlatTakesTheNamePart", "e", "DIR\\SUB\\FILE.TXT", -1, 0, 0, 1, {}, "FILE.TXT"},
        written_case{"FlatFollowsStoredNamePos",
                     "e",
                     "DIR\\SUB\\FILE.TXT",
                     4,
                     0,
                     0,
                     1,
                     {"SUB"},
                     "SUB/FILE.TXT"},
        written_case{
            "NegativeNamePosGivesWholeName", "e", "D\\F.TXT", 0xFFFF, 0, 0, 1, {"D"}, "D/F.TXT"},
        written_case{"PathsKeepTheDirectories",
                     "x",
                     "DIR\\SUB\\FILE.TXT",
                     -1,
                     0,
                     0,
                     1,
                     {"DIR", "DIR/SUB"},
                     "DIR/SUB/FILE.TXT"},
        written_case{"SlashesFlag", "x", "dir/f.txt", -1, 0x10, 0, 1, {"dir"}, "dir/f.txt"},
        written_case{"TwoDotsInsideAName", "x", "a\\..b", -1, 0, 0, 1, {"a"}, "a/..b"},
        // Names from another host keep their letter case on this host.
        written_case{
            "OtherHostKeepsCase", "x", "dir\\Makefile", -1, 0, 1, 1, {"dir"}, "dir/Makefile"},
        written_case{"OtherHostKeepsCaseFlat", "e", "src\\main.c", -1, 0, 3, 0, {}, "main.c"},
        // 0xAF loses bit 7 to '/', which the flag then turns into '\'.
        written_case{"OtherHostHighSlash",
                     "x",
                     "dir\xaf"
                     "Make",
                     -1,
                     0x10,
                     2,
                     1,
                     {"dir"},
                     "dir/Make"}),
    [](const testing::TestParamInfo<written_case>& p) { return p.param.label; });

// A name_pos past the stored name leaves the empty name, which cannot be
// opened.
TEST(WrittenNameEdge, NamePosPastTheNameLeavesNothingToOpen) {
  auto entry = e2e::make_entry("F.TXT", "body\n", 0, 1);
  // F.TXT is five bytes long, so 300 lies far past its end. The offset must be checked against the
  // length before it is used to index the name.
  entry.header.name_pos = 300;
  zalw::archive_plan arc = e2e::archive_of({entry});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("N.ZAL"), arc);

  const e2e::run_result r = e2e::run_zalx(dir.run(), {"e", "n"});
  // Nothing stands between the space and the line break because the name in the message is empty.
  // The run still reaches its summary, so this is an error of the entry and not the end of the
  // run.
  EXPECT_EQ(r.out, e2e::archive_lines("N.ZAL", e2e::ARCHIVE_DATES) +
                       "Can't open \n    0 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{"N.ZAL"});
}

// --- finding and opening the archive ---

const char* const EMPTY_LISTING_TAIL =
    "------------ ---------- ---------- ----- -----------------\n"
    "     0 files          0          0 0.000 24-01-02 03:04:58\n";

// A valid archive without entries. Tests can tell from its dates and zero count that this file was
// opened and not a neighbour.
zalw::bytes empty_archive() {
  zalw::archive_plan arc;
  arc.main = e2e::main_header();
  return zalw::build_archive(arc);
}

// A directory to set up and a command line to run in it. `files` may hold any bytes, and `out` has
// to match everything printed after the first line.
struct open_case {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> dirs;
  std::vector<std::string> args;
  std::string out;  // after the banner
  int status;
};

void PrintTo(const open_case& c, std::ostream* os) { *os << c.label; }

class OpenArchive : public testing::TestWithParam<open_case> {};

// Directories are made before the files, since a file such as Sub/arc.zal needs its parent. The
// error messages are expected on standard output, so standard error has to be empty in every case,
// failures included.
TEST_P(OpenArchive, FindsTheRightFile) {
  const open_case& c = GetParam();
  e2e::temp_dir dir;
  make_dirs(dir, c.dirs);
  for (const auto& [name, data] : c.files) e2e::write_bytes(dir.at(name), data);
  const e2e::run_result r = e2e::run_zalx(dir.run(), c.args);
  EXPECT_EQ(r.out, "ZALX unpack program V1.00\n" + c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
}

// Builds the string from iterators, so zero bytes inside the archive are kept; going through a C
// string would cut it at the first one.
std::string as_text(const zalw::bytes& b) { return std::string(b.begin(), b.end()); }

// Content that opens but fails as an archive. Put under the name that must lose, it turns a wrong
// choice into a different message and exit status.
const std::string JUNK = "this is no archive at all\n";

// The typed name is put in upper case, and .ZAL is added when it has no extension. That exact name
// wins; otherwise the first match in byte order does: "Backup.zal" comes before "bACKUP.ZAL"
// because 'B' is 0x42 and 'b' is 0x62. Messages show the upper-case name, not the spelling on
// disk. "Processing archive" appears once the file is open, so it precedes "is not an ZAL archive"
// but is absent after "Can't open".
INSTANTIATE_TEST_SUITE_P(
    Archives, OpenArchive,
    testing::Values(
        open_case{"CaseIgnored",
                  {{"Backup.Zal", as_text(empty_archive())}},
                  {},
                  {"l", "backup"},
                  "Processing archive: BACKUP.ZAL\nArchive created: 2023-11-05 14:30:10, "
                  "modified: 2024-01-02 03:04:58\n" +
                      std::string(EMPTY_LISTING_TAIL),
                  0},
        open_case{"ExactNameFirst",
                  {{"backup.zal", JUNK}, {"BACKUP.ZAL", as_text(empty_archive())}},
                  {},
                  {"t", "backup"},
                  "Processing archive: BACKUP.ZAL\nArchive created: 2023-11-05 14:30:10, "
                  "modified: 2024-01-02 03:04:58\n    0 file(s)\n",
                  0},
        open_case{"FirstInByteOrder",
                  {{"bACKUP.ZAL", JUNK}, {"Backup.zal", as_text(empty_archive())}},
                  {},
                  {"t", "backup"},
                  "Processing archive: BACKUP.ZAL\nArchive created: 2023-11-05 14:30:10, "
                  "modified: 2024-01-02 03:04:58\n    0 file(s)\n",
                  0},
        open_case{"DirectoryComponents",
                  {{"Sub/arc.zal", as_text(empty_archive())}},
                  {"Sub"},
                  {"t", "sub/arc"},
                  "Processing archive: SUB/ARC.ZAL\nArchive created: 2023-11-05 14:30:10, "
                  "modified: 2024-01-02 03:04:58\n    0 file(s)\n",
                  0},
        open_case{"TrailingDotMeansNoExtension",
                  {{"arc", as_text(empty_archive())}},
                  {},
                  {"t", "arc."},
                  "Processing archive: ARC\nArchive created: 2023-11-05 14:30:10, "
                  "modified: 2024-01-02 03:04:58\n    0 file(s)\n",
                  0},
        open_case{"NothingMatches",
                  {{"BACKUP.ZIP", as_text(empty_archive())}},
                  {},
                  {"l", "backup"},
                  "\nCan't open BACKUP.ZAL\n",
                  1},
        // Never cut: the whole name is refused and printed.
        open_case{"LongNameIsKeptWhole",
                  {},
                  {},
                  {"l", std::string(600, 'a')},
                  "\nCan't open " + std::string(600, 'A') + ".ZAL\n",
                  1},
        open_case{"LongerThanTheHostAllows",
                  {},
                  {},
                  {"l", "sub/" + std::string(5000, 'a')},
                  "\nCan't open SUB/" + std::string(5000, 'A') + ".ZAL\n",
                  1},
        open_case{
            "DirectoryIsNoArchive", {}, {"ARC.ZAL"}, {"t", "arc"}, "\nCan't open ARC.ZAL\n", 1},
        open_case{"NotAnArchive",
                  {{"JUNK.ZAL", JUNK}},
                  {},
                  {"t", "junk"},
                  "Processing archive: JUNK.ZAL\n\nJUNK.ZAL is not an ZAL archive\n",
                  1},
        open_case{"EmptyFile",
                  {{"NIL.ZAL", ""}},
                  {},
                  {"l", "nil"},
                  "Processing archive: NIL.ZAL\n\nNIL.ZAL is not an ZAL archive\n",
                  1},
        open_case{"BadCommand",
                  {{"A.ZAL", as_text(empty_archive())}},
                  {},
                  {"q", "a"},
                  "\nBad ZALX command: q\n",
                  1},
        open_case{"NoArguments", {}, {}, {}, "", 0},
        open_case{
            "ThreeArguments", {{"A.ZAL", as_text(empty_archive())}}, {}, {"l", "a", "b"}, "", 1}),
    [](const testing::TestParamInfo<open_case>& p) { return p.param.label; });

// An archive path of 600 bytes, and beside it a file under the first 511
// bytes of that path with the extension: the archive named is opened, or
// refused under its whole name when it is not there, never the other one.
struct long_path_case {
  // Whether the named archive exists. The decoy is written in both cases.
  const char* label;
  bool archive_there;
};

void PrintTo(const long_path_case& c, std::ostream* os) { *os << c.label; }

class LongArchivePath : public testing::TestWithParam<long_path_case> {};

// Builds the path one directory at a time, because mkdir makes only the last component and a
// single component of this length would exceed the usual limit of 255 bytes.
TEST_P(LongArchivePath, OpensWhatWasNamed) {
  e2e::temp_dir dir;
  std::string path;
  for (int i = 0; i < 5; ++i) {
    path += std::string(99, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(dir.at(path).c_str(), 0755), 0);
    path += "/";
  }
  // Five components of 99 letters, each with its slash, make 500 bytes; 89 more make 589, and
  // "/backup.zal" adds 11 to reach 600.
  path += std::string(89, 'f');
  ASSERT_EQ(::mkdir(dir.at(path).c_str(), 0755), 0);
  path += "/backup.zal";
  ASSERT_EQ(path.size(), 600u);
  const zalw::archive_plan real = e2e::archive_of({e2e::make_entry("REAL.TXT", "real\n", 0, 1)});
  if (GetParam().archive_there) e2e::write_archive(dir.at(path), real);
  // The first 511 bytes end 11 letters into the 'f' component, so the decoy is a file named by
  // eleven f's and .ZAL, next to the directory of 89. A path cut at 511 bytes before the extension
  // is added would find it.
  e2e::write_archive(dir.at(path.substr(0, 511) + ".ZAL"),
                     e2e::archive_of({e2e::make_entry("DECOY.TXT", "decoy\n", 0, 1)}));
  std::string shown = path;
  // The program prints the path in upper case while the directories on disk are in lower case, so
  // the run also depends on the search that ignores case. toupper is defined only for unsigned
  // char values and EOF, hence the inner cast.
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"t", path});
  int spinner = 0;
  if (GetParam().archive_there) {
    EXPECT_EQ(r.out, e2e::archive_lines(shown, e2e::ARCHIVE_DATES) + "Testing    " +
                         pad("REAL.TXT") + "  " +
                         progress(e2e::stored_ticks(e2e::data_offsets(real)[0], 5), spinner) +
                         "CRC OK\n    1 file(s)\n");
    EXPECT_EQ(r.status, 0);
  } else {
    // With the archive missing, the decoy is the only file a shortened path could reach; opening
    // it would print a "Processing archive" line instead of this refusal.
    EXPECT_EQ(r.out, "ZALX unpack program V1.00\n\nCan't open " + shown + "\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Archives, LongArchivePath,
                         testing::Values(long_path_case{"There", true},
                                         long_path_case{"Missing", false}),
                         [](const testing::TestParamInfo<long_path_case>& p) {
                           return std::string(p.param.label);
                         });

// The main header followed at once by the end marker, under L and T, for a
// main header without (5) and with (6) its modification stamp.
struct shape_case {
  // `dates` is the text expected after the archive name in the opening lines, with the
  // modification part when there is one. `summary_date` closes the listing, with a two-digit year.
  int writer_version;
  const char* dates;
  const char* summary_date;
};

void PrintTo(const shape_case& c, std::ostream* os) {
  *os << "writer version " << c.writer_version;
}

class EmptyArchiveShape : public testing::TestWithParam<shape_case> {};

TEST_P(EmptyArchiveShape, ListsAndTestsNoEntries) {
  const shape_case& s = GetParam();
  zalw::archive_plan arc;
  arc.main = e2e::main_header();
  arc.main.writer_version = static_cast<std::uint8_t>(s.writer_version);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("E.ZAL"), arc);

  const e2e::run_result l = e2e::run_zalx(dir.run(), {"l", "e"});
  EXPECT_EQ(l.out, e2e::archive_lines("E.ZAL", s.dates) +
                       "------------ ---------- ---------- ----- -----------------\n"
                       "     0 files          0          0 0.000 " +
                       s.summary_date + "\n");
  EXPECT_EQ(l.status, 0);
  const e2e::run_result t = e2e::run_zalx(dir.run(), {"t", "e"});
  EXPECT_EQ(t.out, e2e::archive_lines("E.ZAL", s.dates) + "    0 file(s)\n");
  EXPECT_EQ(t.status, 0);
}

// Without a modification stamp the totals line falls back to the creation date, as version 5
// shows; version 6 uses the modification date.
INSTANTIATE_TEST_SUITE_P(
    Versions, EmptyArchiveShape,
    testing::Values(shape_case{5, "2023-11-05 14:30:10", "23-11-05 14:30:10"},
                    shape_case{6, "2023-11-05 14:30:10, modified: 2024-01-02 03:04:58",
                               "24-01-02 03:04:58"}));

// Bytes before the main header are passed over and bytes after the end
// marker are never read, even when they look like another header.
TEST(OpenArchiveShapes, BytesAroundTheArchiveAreIgnored) {
  zalw::archive_plan arc;
  // The two bytes at the end stand directly before the main header, so the search has to get past
  // a first mark byte that is not followed by the second without losing the real start.
  arc.leading = zalw::to_bytes(std::string(300, 'j') + "\x60\x60");  // not a mark pair
  arc.main = e2e::main_header();
  arc.entries = {e2e::make_entry("IN.TXT", "inside\n", 0, 1)};
  zalw::entry_plan stray = e2e::make_entry("STRAY.TXT", "outside\n");
  zalw::archive_plan stray_arc;
  stray_arc.main = e2e::main_header();
  stray_arc.entries = {stray};
  arc.trailing = zalw::build_archive(stray_arc);  // a whole second archive
  // If the program read on past the end marker, it would meet either another entry or a broken
  // end, and both would change the output or the exit status. The listing below would also show a
  // STRAY.TXT.
  arc.trailing.resize(arc.trailing.size() - 10);  // cut short as well

  e2e::temp_dir dir;
  e2e::write_archive(dir.at("B.ZAL"), arc);
  int spinner = 0;
  const int ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 7);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "b"});
  EXPECT_EQ(r.out, e2e::archive_lines("B.ZAL", e2e::ARCHIVE_DATES) +
                       extracting_line("IN.TXT", ticks, spinner) + "    1 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::list_dir(dir.run()), sorted({"B.ZAL", "IN.TXT"}));
}

// Only a regular file is an archive. Whatever else stands under the name
// is refused as a directory is, at once: a FIFO without a writer must not
// hold the run in its open, nor a device feed it for ever.
struct not_a_file_case {
  // `make` is a plain function pointer, which the lambdas below can convert to because they
  // capture nothing. They return void, as the ASSERT macros require, and a failed ASSERT leaves
  // only the lambda.
  const char* label;
  // Makes the thing named F.ZAL in `dir`.
  void (*make)(const std::string& path);
};

void PrintTo(const not_a_file_case& c, std::ostream* os) { *os << c.label; }

class ArchiveNotAFile : public testing::TestWithParam<std::tuple<not_a_file_case, std::string>> {};

// Tries each kind of file under each command. The expected text has no "Processing archive" line,
// so the refusal must come before anything is read as an archive.
TEST_P(ArchiveNotAFile, IsCantOpenWithoutWaiting) {
  const auto& [kind, command] = GetParam();
  e2e::temp_dir dir;
  kind.make(dir.at("F.ZAL"));
  // The limit of 3000 keeps a blocked open or an endless read from hanging the whole suite; such a
  // run fails on timed_out instead.
  const e2e::run_result r = e2e::run_zalx(dir.run(), {command, "f"}, 3000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "ZALX unpack program V1.00\n\nCan't open F.ZAL\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArchiveNotAFile,
    testing::Combine(
        testing::Values(not_a_file_case{"Fifo",
                                        [](const std::string& path) {
                                          ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                                        }},
                        not_a_file_case{
                            "Socket",
                            [](const std::string& path) {
                              const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                              ASSERT_GE(fd, 0);
                              sockaddr_un address{};
                              address.sun_family = AF_UNIX;
                              // sun_path is a small fixed array, and the copy below includes the
                              // terminating zero, so the length must be strictly less than its
                              // size. A long temporary directory would fail here and not overrun
                              // the array.
                              ASSERT_LT(path.size(), sizeof address.sun_path);
                              std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
                              // Binding is what creates the name in the file system; the socket
                              // never has to listen.
                              ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                               sizeof address),
                                        0);
                              ::close(fd);  // the name stays
                            }},
                        not_a_file_case{"DevNull",
                                        [](const std::string& path) {
                                          // /dev/null ends at once, like an empty file. If it were
                                          // opened, the message would be "is not an ZAL archive",
                                          // so the expected text tells the two apart.
                                          ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
                                        }},
                        not_a_file_case{"DevZero",
                                        [](const std::string& path) {
                                          // /dev/zero never reaches an end, so a search for the
                                          // main header in it would go on until the time limit.
                                          ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
                                        }}),
        testing::Values(std::string("l"), std::string("t"), std::string("x"))),
    [](const testing::TestParamInfo<std::tuple<not_a_file_case, std::string>>& p) {
      // Joins kind and command, as in Fifo_l, because the label alone would repeat for the three
      // commands and test names must be unique.
      return std::string(std::get<0>(p.param).label) + "_" + std::get<1>(p.param);
    });

}  // namespace
