// Output files on file systems that lack what naming a finished file
// usually takes: unnamed files (O_TMPFILE), hard links (FAT has neither),
// RENAME_NOREPLACE, or the room that a new name needs. The naming shim
// takes each away on whatever file system the tests run on; a FAT image
// mounted through FUSE and a tmpfs out of inodes are the real thing.
//
// Wherever the file is named, it is named whole with its date, a fatal
// ending inside an entry keeps the part written, no hidden name is left,
// and a full disk at naming ends the run as a full disk does anywhere. A
// second writer acting at the very step of a rename (played by the shim),
// or a second run into the same FAT directory, never gets a name that zalx
// reported "CRC OK" for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "e2e/e2e_support.h"
#include "e2e/spawn_support.h"

namespace {

using e2e::pad;
using e2e::progress;

struct planned {
  const char* name;
  int method;
  int type;
  std::uint16_t attributes;
  std::uint32_t stamp;
};

// Names fit 8.3 so that FAT keeps them as they are; the stamps have even
// seconds, which FAT keeps.
const planned PLANNED[] = {
    {"STORED.TXT", 0, 1, 0x20, zalw::dos_stamp(2001, 2, 3, 4, 5, 6)},
    {"LZ.BIN", 1, 0, 0x21, zalw::dos_stamp(1999, 12, 31, 23, 59, 58)},
    {"FAST.BIN", 4, 0, 0x20, zalw::dos_stamp(2010, 7, 8, 9, 10, 12)},
};

std::string plain_of(const planned& p) {
  std::string text;
  for (int i = 0; text.size() < 70000; ++i)
    text += std::string(p.name) + " line " + std::to_string(i * 7 % 1000) + "\n";
  return text;
}

zalw::archive_plan three_methods() {
  zalw::archive_plan arc;
  arc.main = e2e::main_header();
  for (const planned& p : PLANNED) {
    zalw::entry_plan entry = e2e::make_entry(p.name, plain_of(p), p.method, p.type);
    entry.header.attributes = p.attributes;
    entry.header.date_time = p.stamp;
    arc.entries.push_back(entry);
  }
  return arc;
}

std::string extracting_lines(const zalw::archive_plan& arc) {
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  std::string text = e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES);
  for (std::size_t i = 0; i < std::size(PLANNED); ++i) {
    const auto size = static_cast<std::int64_t>(plain_of(PLANNED[i]).size());
    const int ticks =
        PLANNED[i].method == 0 ? e2e::stored_ticks(offsets[i], size) : e2e::window_ticks(size);
    text += "Extracting " + pad(PLANNED[i].name) + "  " + progress(ticks, spinner) + "CRC OK\n";
  }
  return text + "    3 file(s)\n";
}

std::string skipping_lines() {
  std::string text = e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES);
  for (const planned& p : PLANNED)
    text += pad(p.name) + " exists, Skipped " + std::string(p.name) + "\n";
  return text + "    0 file(s)\n\nFound     3 error(s)!\n";
}

std::vector<std::string> archive_and(std::vector<std::string> names) {
  names.push_back("F.ZAL");
  std::sort(names.begin(), names.end());
  return names;
}

// `zalx x f` in `where`, started by the words of `before` (none: as it is).
e2e::run_result extract_f(const std::string& where, const std::vector<std::string>& before) {
  std::vector<std::string> words = before;
  for (const std::string& word : e2e::zalx_words({"x", "f"})) words.push_back(word);
  return e2e::run_program(where, words, nullptr, 30000);
}

// Extracts three_methods() in `where` twice: every file whole with its
// date (and, where the file system can take it, its read-only bit), no
// hidden name left; then each entry exists and is skipped.
void extract_twice(const std::string& where, bool modes,
                   const std::vector<std::string>& before = {}) {
  const zalw::archive_plan arc = three_methods();
  e2e::write_archive(where + "/F.ZAL", arc);
  const e2e::run_result r = extract_f(where, before);
  EXPECT_EQ(r.out, extracting_lines(arc));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> names;
  for (const planned& p : PLANNED) {
    SCOPED_TRACE(p.name);
    names.push_back(p.name);
    const std::string path = where + "/" + p.name;
    EXPECT_TRUE(e2e::read_bytes(path) == plain_of(p));
    EXPECT_EQ(e2e::mtime_of(path), e2e::dos_local_time(p.stamp));
    if (modes) {
      EXPECT_EQ(e2e::mode_of(path), (p.attributes & 1) != 0 ? 0444u : 0644u);
    }
  }
  EXPECT_EQ(e2e::list_dir(where), archive_and(names));

  const e2e::run_result again = extract_f(where, before);
  EXPECT_EQ(again.out, skipping_lines());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(e2e::list_dir(where), archive_and(names));
}

// A stored entry cut short inside its second piece: the run ends with the
// whole pieces before the cut under the entry's name.
void cut_inside_an_entry(const std::string& where) {
  std::string data(40000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("CUT.BIN", data)});
  const std::int64_t offset = e2e::data_offsets(arc)[0];
  const std::int64_t kept = 4096 - offset % 4096 + 4096;
  zalw::bytes archive = zalw::build_archive(arc);
  archive.resize(static_cast<std::size_t>(offset + kept + 100));
  zalw::write_file(where + "/F.ZAL", archive);
  int spinner = 0;
  const e2e::run_result r = e2e::run_zalx(where, {"x", "f"});
  EXPECT_EQ(r.out, e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       pad("CUT.BIN") + "  " + progress(3, spinner) +
                       "\nCan't read file or unexpected end of file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::list_dir(where), archive_and({"CUT.BIN"}));
  EXPECT_TRUE(e2e::read_bytes(where + "/CUT.BIN") ==
              data.substr(0, static_cast<std::size_t>(kept)));
}

// --- every naming step, through the shim ---------------------------------------

struct naming_case {
  const char* label;
  const char* shim;  // what the shim turns off
};

void PrintTo(const naming_case& c, std::ostream* os) { *os << c.label; }

class NamingSteps : public testing::TestWithParam<naming_case> {
 protected:
  void SetUp() override {
    if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  }
  e2e::temp_dir dir_;
};

TEST_P(NamingSteps, WriteEveryFileWholeWithItsDateAndMode) {
  e2e::naming_shim shim(GetParam().shim);
  extract_twice(dir_.run(), true);
}

TEST_P(NamingSteps, FatalInsideAnEntryKeepsThePart) {
  e2e::naming_shim shim(GetParam().shim);
  cut_inside_an_entry(dir_.run());
}

INSTANTIATE_TEST_SUITE_P(Steps, NamingSteps,
                         testing::Values(naming_case{"Unnamed", ""},
                                         naming_case{"HiddenNameLinked", "no-tmpfile"},
                                         naming_case{"HiddenNameRenamed", "no-tmpfile,no-link"},
                                         naming_case{"HiddenNameRenamedWithoutNoReplace",
                                                     "no-tmpfile,no-link,no-noreplace"}),
                         [](const testing::TestParamInfo<naming_case>& p) {
                           return std::string(p.param.label);
                         });

// --- a second writer at the exact step of a rename ---------------------------

// The shim plays someone who can write the directory, at the moment a
// hidden name is renamed to the final one: an exclusive create of the final
// name just before a plain rename (which it must lose: the name is zalx's
// by then), the hidden name swapped for a link to a file outside just
// before the rename, or the final name replaced just after it. An entry
// whose final name does not hold the file written fails on its line, and
// nothing that holds a name then is removed or written.
enum class second_writer { claims, swaps_hidden, swaps_final };

struct race_case {
  const char* label;
  const char* shim;
  second_writer what;
};

void PrintTo(const race_case& c, std::ostream* os) { *os << c.label; }

class SecondWriterAtRename : public testing::TestWithParam<race_case> {
 protected:
  void SetUp() override {
    if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  }
  void TearDown() override {
    ::unsetenv("ZALX_SHIM_LOG");
    ::unsetenv("ZALX_SHIM_OUTSIDE");
  }
};

TEST_P(SecondWriterAtRename, NoNameHoldsAnotherFileAfterCrcOk) {
  const race_case& c = GetParam();
  const std::vector<std::pair<std::string, std::string>> files{
      {"A.TXT", "alpha\n"}, {"B.TXT", "beta\n"}, {"C.TXT", "gamma\n"}};
  std::vector<zalw::entry_plan> entries;
  for (const auto& [name, data] : files) entries.push_back(e2e::make_entry(name, data, 0, 1));
  const zalw::archive_plan arc = e2e::archive_of(entries);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("F.ZAL"), arc);
  const std::string outside = dir.base() + "/outside";
  e2e::write_bytes(outside, "outside\n");
  ::setenv("ZALX_SHIM_LOG", (dir.base() + "/claims").c_str(), 1);
  ::setenv("ZALX_SHIM_OUTSIDE", outside.c_str(), 1);
  e2e::naming_shim shim(c.shim);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "f"});

  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  std::string expected = e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES);
  int spinner = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto size = static_cast<std::int64_t>(files[i].second.size());
    expected +=
        "Extracting " + pad(files[i].first) + "  " +
        progress(e2e::stored_ticks(offsets[i], size), spinner) +
        (c.what == second_writer::claims ? "CRC OK\n" : "Can't open " + files[i].first + "\n");
  }
  expected += c.what == second_writer::claims ? "    3 file(s)\n"
                                              : "    0 file(s)\n\nFound     3 error(s)!\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, c.what == second_writer::claims ? 0 : 1);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    names.push_back(name);
    const std::string path = dir.at(name);
    switch (c.what) {
      case second_writer::claims: EXPECT_EQ(e2e::read_bytes(path), data); break;
      case second_writer::swaps_hidden: EXPECT_TRUE(e2e::is_symlink(path)); break;
      case second_writer::swaps_final: EXPECT_EQ(e2e::read_bytes(path), "swapped\n"); break;
    }
  }
  // The second writer never won a name that zalx reported.
  EXPECT_FALSE(e2e::path_exists(dir.base() + "/claims"));
  EXPECT_EQ(e2e::read_bytes(outside), "outside\n");
  EXPECT_EQ(e2e::list_dir(dir.run()), archive_and(names));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SecondWriterAtRename,
    testing::Values(
        race_case{"ClaimBeforePlainRename", "no-tmpfile,no-link,no-noreplace,claim-at-rename",
                  second_writer::claims},
        race_case{"HiddenSwappedAtRename", "no-tmpfile,no-link,swap-at-rename",
                  second_writer::swaps_hidden},
        race_case{"HiddenSwappedAtPlainRename", "no-tmpfile,no-link,no-noreplace,swap-at-rename",
                  second_writer::swaps_hidden},
        race_case{"FinalSwappedAfterRename", "no-tmpfile,no-link,swap-after-rename",
                  second_writer::swaps_final},
        race_case{"FinalSwappedAfterPlainRename",
                  "no-tmpfile,no-link,no-noreplace,swap-after-rename", second_writer::swaps_final}),
    [](const testing::TestParamInfo<race_case>& p) { return std::string(p.param.label); });

// --- what an entry costs the file system --------------------------------------

// The calls a `zalx x` of `entries` tiny entries, in two directories in
// turn, makes, as strace logs them.
std::string traced_extraction(int entries) {
  std::vector<zalw::entry_plan> plans;
  for (int i = 0; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "D%d\\F%d.TXT", i % 2, i);
    plans.push_back(e2e::make_entry(name, "tiny\n", 0, 1));
  }
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("G.ZAL"), e2e::archive_of(plans));
  for (const char* sub : {"D0", "D1"}) EXPECT_EQ(::mkdir(dir.at(sub).c_str(), 0755), 0);
  const std::string log = dir.base() + "/calls";
  std::vector<std::string> words{"/usr/bin/env", "strace", "-qq", "-o", log};
  for (const std::string& word : e2e::zalx_words({"x", "g"})) words.push_back(word);
  const e2e::run_result r = e2e::run_program(dir.run(), words, nullptr, 30000);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return e2e::read_bytes(log);
}

// Lines of `log` that hold `needle` and not `unless`.
long lines_with(const std::string& log, const std::string& needle, const std::string& unless = "") {
  std::istringstream lines(log);
  long count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(needle) != std::string::npos &&
        (unless.empty() || line.find(unless) == std::string::npos))
      ++count;
  return count;
}

// Each target directory is walked and its file system asked once per run,
// the zone file read once, and each entry's name tested once: a run of 40
// entries makes the calls of a run of 2, and one existence test for each
// entry more.
TEST(FileSystemCalls, AreMadeOncePerRunOrOncePerEntry) {
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "zalx is not run as it is in this build";
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot run here";
  const std::string few = traced_extraction(2);
  const std::string many = traced_extraction(40);
  for (const char* once : {"O_DIRECTORY", "fstatfs(", "statfs(", "localtime", "getpid("}) {
    SCOPED_TRACE(once);
    EXPECT_EQ(lines_with(many, once), lines_with(few, once));
  }
  EXPECT_GT(lines_with(few, "O_DIRECTORY"), 0);
  EXPECT_EQ(lines_with(many, "stat", "localtime") - lines_with(few, "stat", "localtime"), 38);
}

// --- neither /proc nor the right to link a descriptor ------------------------

// A chroot, or a sandbox on a kernel that wants CAP_DAC_READ_SEARCH for a
// link by descriptor: a mount namespace with an empty /proc where one can
// be made (else the shim turns away links through /proc), and the shim
// refusing AT_EMPTY_PATH links. With unnamed files or without, every entry
// is written whole, dated and named, and no hidden name is left.
std::vector<std::string> empty_proc_words() {
  const std::vector<std::string> words{
      "/usr/bin/env", "unshare", "-m", "--propagation",
      "private",      "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
  std::vector<std::string> probe = words;
  for (const char* word : {"/bin/sh", "-c", "! test -e /proc/self"}) probe.push_back(word);
  const e2e::run_result r = e2e::run_program("/", probe, nullptr, 10000);
  return r.status == 0 ? words : std::vector<std::string>{};
}

class NoProcSandbox : public testing::TestWithParam<naming_case> {};

TEST_P(NoProcSandbox, NamesEveryEntry) {
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  const std::vector<std::string> before = empty_proc_words();
  std::string words = GetParam().shim;
  words += words.empty() ? "no-empty-path" : ",no-empty-path";
  if (before.empty()) {
    std::printf("note: no mount namespace here: /proc is taken away by the shim\n");
    words += ",no-proc";
  }
  e2e::temp_dir dir;
  e2e::naming_shim shim(words);
  extract_twice(dir.run(), true, before);
}

INSTANTIATE_TEST_SUITE_P(Steps, NoProcSandbox,
                         testing::Values(naming_case{"Unnamed", ""},
                                         naming_case{"HiddenName", "no-tmpfile"}),
                         [](const testing::TestParamInfo<naming_case>& p) {
                           return std::string(p.param.label);
                         });

// --- a full disk when the name is made -----------------------------------------

// The first entry cannot be named: the run ends there as on a full disk,
// with nothing under the name and no hidden name left.
std::string disk_full_lines(const zalw::archive_plan& arc) {
  int spinner = 0;
  return e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES) + "Extracting " + pad("A.TXT") + "  " +
         progress(e2e::stored_ticks(e2e::data_offsets(arc)[0], 6), spinner) +
         "\nCan't write file. Disk full?\n";
}

zalw::archive_plan two_small_entries() {
  zalw::archive_plan arc = e2e::archive_of(
      {e2e::make_entry("A.TXT", "alpha\n", 0, 1), e2e::make_entry("B.TXT", "beta\n", 0, 1)});
  return arc;
}

class DiskFullAtNaming : public testing::TestWithParam<naming_case> {};

TEST_P(DiskFullAtNaming, EndsTheRunAndLeavesNothing) {
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  const zalw::archive_plan arc = two_small_entries();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("F.ZAL"), arc);
  e2e::naming_shim shim(GetParam().shim);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "f"});
  EXPECT_EQ(r.out, disk_full_lines(arc));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{"F.ZAL"});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DiskFullAtNaming,
    testing::Values(naming_case{"UnnamedLink", "full-link"},
                    naming_case{"HiddenNameLink", "no-tmpfile,full-link"},
                    naming_case{"HiddenNameRename", "no-tmpfile,no-link,full-rename"},
                    naming_case{"HiddenNamePlainRename",
                                "no-tmpfile,no-link,no-noreplace,full-rename"}),
    [](const testing::TestParamInfo<naming_case>& p) { return std::string(p.param.label); });

// The rename over the placeholder fails for lack of room, and someone has
// put a file of theirs under the final name just before: the run ends as on
// a full disk, and their file stays, since only the empty placeholder that
// zalx made would be removed.
TEST(PlaceholderTakenMeanwhile, IsLeftToWhoeverTookIt) {
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  const zalw::archive_plan arc = two_small_entries();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("F.ZAL"), arc);
  e2e::naming_shim shim("no-tmpfile,no-link,no-noreplace,full-rename,swap-target-at-rename");
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "f"});
  EXPECT_EQ(r.out, disk_full_lines(arc));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"A.TXT", "F.ZAL"}));
  EXPECT_EQ(e2e::read_bytes(dir.at("A.TXT")), "swapped\n");
}

// A file system mounted for one test, unmounted however the test ends.
class mounted {
 public:
  // `fuse`: unmounted by fusermount, else (or when that fails) by umount.
  explicit mounted(std::string point, bool fuse = false) : point_(std::move(point)), fuse_(fuse) {}
  ~mounted() {
    if (!active_) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (unmount()) return;
      ::usleep(100000);
    }
    ::umount2(point_.c_str(), MNT_DETACH);
  }
  mounted(const mounted&) = delete;
  mounted& operator=(const mounted&) = delete;
  void set_active() { active_ = true; }
  const std::string& point() const { return point_; }

 private:
  bool unmount() const {
    if (fuse_) {
      const std::string command =
          "{ fusermount -u '" + point_ + "' || fusermount3 -u '" + point_ + "'; } >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) return true;
    }
    return ::umount(point_.c_str()) == 0;
  }

  std::string point_;
  bool fuse_;
  bool active_ = false;
};

// FAT's way of naming (no unnamed file, no hard link, no RENAME_NOREPLACE,
// played by the shim) on a real tmpfs, which keeps a file's mode: the
// read-only bit is checked there whatever the FAT driver can do.
TEST(FatNamingOnTmpfs, ExtractWritesEveryFileWholeWithItsDateAndMode) {
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  e2e::temp_dir dir;
  mounted fs(dir.run());
  if (::mount("tmpfs", fs.point().c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  fs.set_active();
  e2e::naming_shim shim("no-tmpfile,no-link,no-noreplace");
  extract_twice(dir.run(), true);
}

// A real tmpfs with one inode left once the archive is in place: a hidden
// name takes it, and a hard link to a named file needs one more, while an
// unnamed file's link takes none.
struct tmpfs_case {
  const char* label;
  const char* shim;
  bool disk_full;
};

void PrintTo(const tmpfs_case& c, std::ostream* os) { *os << c.label; }

class TmpfsOutOfInodes : public testing::TestWithParam<tmpfs_case> {};

TEST_P(TmpfsOutOfInodes, NamingNeedsAnInode) {
  const tmpfs_case& c = GetParam();
  if (c.shim[0] != '\0' && !e2e::naming_shim::available())
    GTEST_SKIP() << "naming shim not built in this build";
  e2e::temp_dir dir;
  mounted fs(dir.run());
  if (::mount("tmpfs", fs.point().c_str(), "tmpfs", 0, "nr_inodes=64,size=1m,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  fs.set_active();
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("A.TXT", "alpha\n", 0, 1)});
  e2e::write_archive(dir.at("F.ZAL"), arc);
  // Take every inode, then give one back.
  int fill = 0;
  for (;; ++fill) {
    const int fd = ::open(dir.at("fill" + std::to_string(fill)).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ::close(fd);
  }
  ASSERT_GT(fill, 0);
  --fill;
  ASSERT_EQ(::unlink(dir.at("fill" + std::to_string(fill)).c_str()), 0);
  std::vector<std::string> left{"F.ZAL"};
  for (int i = 0; i < fill; ++i) left.push_back("fill" + std::to_string(i));

  e2e::naming_shim shim(c.shim);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "f"});
  int spinner = 0;
  const std::string line = "Extracting " + pad("A.TXT") + "  " +
                           progress(e2e::stored_ticks(e2e::data_offsets(arc)[0], 6), spinner);
  if (c.disk_full) {
    EXPECT_EQ(r.out, e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES) + line +
                         "\nCan't write file. Disk full?\n");
    EXPECT_EQ(r.status, 1);
  } else {
    EXPECT_EQ(r.out,
              e2e::archive_lines("F.ZAL", e2e::ARCHIVE_DATES) + line + "CRC OK\n    1 file(s)\n");
    EXPECT_EQ(r.status, 0);
    left.push_back("A.TXT");
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), left);
}

INSTANTIATE_TEST_SUITE_P(Paths, TmpfsOutOfInodes,
                         testing::Values(tmpfs_case{"Unnamed", "", false},
                                         tmpfs_case{"HiddenName", "no-tmpfile", true}),
                         [](const testing::TestParamInfo<tmpfs_case>& p) {
                           return std::string(p.param.label);
                         });

// --- a real FAT file system ------------------------------------------------------

constexpr long FUSE_MAGIC = 0x65735546;

// A 16 MiB FAT image made by mkfs.fat and mounted through FUSE, since the
// kernel here may have no FAT driver of its own.
class fat_mount : public mounted {
 public:
  explicit fat_mount(const std::string& base)
      : mounted(base + "/run", true), image_(base + "/fat.img") {}
  // False with `why` set where it cannot be mounted.
  bool mount(std::string& why) {
    const std::string make =
        "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C '" + image_ + "' 16384 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      why = "mkfs.fat failed (dosfstools installed?)";
      return false;
    }
    const std::string fuse = "fusefat -o rw+ '" + image_ + "' '" + point() + "' >/dev/null 2>&1";
    if (std::system(fuse.c_str()) != 0) {
      why = "fusefat failed (fusefat installed?)";
      return false;
    }
    set_active();
    struct statfs info {};
    if (::statfs(point().c_str(), &info) != 0 || info.f_type != FUSE_MAGIC) {
      why = "fusefat mounted nothing";
      return false;
    }
    return true;
  }

 private:
  std::string image_;
};

bool fuse_can_be_opened() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Whether the mounted driver can take a file's write bits away at all.
bool takes_chmod(const std::string& where) {
  const std::string probe = where + "/PROBE";
  e2e::write_bytes(probe, "");
  const bool taken = ::chmod(probe.c_str(), 0444) == 0 && (e2e::mode_of(probe) & 0222) == 0;
  ::unlink(probe.c_str());
  return taken;
}

class FatFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    if (!fuse_can_be_opened()) GTEST_SKIP() << "/dev/fuse cannot be opened: FAT tests skipped";
    std::string why;
    ASSERT_TRUE(fat_.mount(why)) << why;
  }
  e2e::temp_dir dir_;
  fat_mount fat_{dir_.base()};
};

TEST_F(FatFileSystem, ExtractWritesEveryFileWhole) { extract_twice(fat_.point(), false); }

// Where the FAT driver keeps no mode, FatNamingOnTmpfs checks the bit on
// FAT's way of naming.
TEST_F(FatFileSystem, ExtractKeepsTheReadOnlyBit) {
  if (!takes_chmod(fat_.point()))
    GTEST_SKIP() << "this FAT driver cannot change a mode: read-only bit not checked on FAT";
  extract_twice(fat_.point(), true);
}

TEST_F(FatFileSystem, FatalInsideAnEntryKeepsThePart) { cut_inside_an_entry(fat_.point()); }

// Two runs of archives with the same 200 names into one directory at once:
// no name is reported "CRC OK" by both, and each name that one reports
// holds that archive's data.
TEST_F(FatFileSystem, TwoRunsIntoOneDirectoryNeverNameOneFileTwice) {
  constexpr int NAMES = 200;
  const std::string runs[2] = {"A", "B"};
  for (const std::string& run : runs) {
    std::vector<zalw::entry_plan> entries;
    for (int i = 0; i < NAMES; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      entries.push_back(e2e::make_entry(name, run + " " + name + "\n", 0, 1));
    }
    e2e::write_archive(dir_.at("../" + run + ".ZAL"), e2e::archive_of(entries));
  }
  std::vector<std::unique_ptr<e2e::zalx_child>> children;
  for (const std::string& run : runs) {
    e2e::spawn_setup setup;
    setup.out = e2e::out_kind::file;
    setup.out_path = dir_.base() + "/" + run + ".out";
    children.push_back(std::make_unique<e2e::zalx_child>(
        fat_.point(), std::vector<std::string>{"x", "../" + run}, setup));
  }
  std::map<std::string, std::vector<std::string>> reported;  // name: the runs that said CRC OK
  for (int k = 0; k < 2; ++k) {
    children[static_cast<std::size_t>(k)]->wait();
    std::istringstream out(e2e::read_bytes(dir_.base() + "/" + runs[k] + ".out"));
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("Extracting ", 0) != 0 || line.size() < 36 ||
          line.substr(line.size() - 6) != "CRC OK")
        continue;
      std::string name = line.substr(11, 25);
      name.erase(name.find(' '));
      reported[name].push_back(runs[k]);
    }
  }
  EXPECT_FALSE(reported.empty());
  for (const auto& [name, by] : reported) {
    SCOPED_TRACE(name);
    ASSERT_EQ(by.size(), 1u) << "reported CRC OK by both runs";
    EXPECT_EQ(e2e::read_bytes(fat_.point() + "/" + name), by[0] + " " + name + "\n");
  }
  // And nothing else is left: neither a hidden name nor a placeholder.
  for (const std::string& name : e2e::list_dir(fat_.point()))
    EXPECT_EQ(reported.count(name), 1u) << name;
}

}  // namespace
