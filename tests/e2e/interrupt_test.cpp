// An output file appears whole or not at all: a run killed in the middle
// of a large entry leaves nothing under the entry's name, so the next run
// extracts it; a name that appears while the entry is decoded is never
// replaced, nor does the entry's date or mode land on it; a fatal ending
// inside an entry still leaves the bytes written so far under the name.
//
// The run is held mid-entry by its own output: standard output is a small
// pipe that the test stops reading once the entry's line has begun, and
// the entry prints far more progress characters than the pipe holds.
//
// The unit suite holds a run the same way (HeldRun in
// tests/unit/base/output_file_test.cpp), on purpose at another layer: a
// forked test process calls the library's run_main and sets its state
// directly. Here the child is the built zalx, exec'd as a user runs it,
// with its own start-up, signal dispositions and the naming shim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "e2e/e2e_support.h"
#include "e2e/spawn_support.h"

namespace {

using e2e::pad;
using e2e::progress;

// 16 MiB: 4097 progress characters of 6 bytes, several times what the pipe
// and the stream buffer hold together.
constexpr std::size_t BIG_SIZE = 16u << 20;
const std::uint32_t BIG_STAMP = zalw::dos_stamp(2001, 2, 3, 4, 5, 6);

const std::string& big_data() {
  static const std::string data = [] {
    std::string d(BIG_SIZE, '\0');
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 131 % 251);
    return d;
  }();
  return data;
}

zalw::archive_plan big_archive(std::uint16_t attributes = 0x20) {
  zalw::entry_plan big = e2e::make_entry("BIG.BIN", big_data());
  big.header.date_time = BIG_STAMP;
  big.header.attributes = attributes;
  return e2e::archive_of({e2e::make_entry("SMALL.TXT", "small\n", 0, 1), big});
}

// Reads until BIG.BIN's line has shown a few progress characters; from
// then on the test reads nothing, and the run stops inside the entry.
void hold_inside_big_entry(e2e::zalx_child& child, const zalw::archive_plan& arc) {
  const int small_ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 6);
  ASSERT_TRUE(child.read_until("Extracting " + pad("BIG.BIN") + "  ")) << child.out();
  ASSERT_TRUE(child.read_until(")\b\b\b", small_ticks + 8)) << child.out();
  ASSERT_EQ(child.out().find("BIG.BIN  CRC"), std::string::npos);
}

class KilledRun : public testing::TestWithParam<int> {};

TEST_P(KilledRun, LeavesNothingUnderTheNameAndTheNextRunExtracts) {
  const int signal_number = GetParam();
  const zalw::archive_plan arc = big_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("I.ZAL"), arc);
  {
    e2e::zalx_child child(dir.run(), {"x", "i"});
    hold_inside_big_entry(child, arc);
    child.send(signal_number);
    EXPECT_EQ(child.wait(), -signal_number);
    EXPECT_EQ(child.err(), "");
  }
  // Not the cut file, nor a hidden one beside it.
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"I.ZAL", "SMALL.TXT"}));

  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  const e2e::run_result again = e2e::run_zalx(dir.run(), {"x", "i"});
  EXPECT_EQ(again.out, e2e::archive_lines("I.ZAL", e2e::ARCHIVE_DATES) + pad("SMALL.TXT") +
                           " exists, Skipped SMALL.TXT\nExtracting " + pad("BIG.BIN") + "  " +
                           progress(e2e::stored_ticks(offsets[1], BIG_SIZE), spinner) +
                           "CRC OK\n    1 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_TRUE(e2e::read_bytes(dir.at("BIG.BIN")) == big_data());
  EXPECT_EQ(e2e::mtime_of(dir.at("BIG.BIN")), e2e::dos_local_time(BIG_STAMP));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRun, testing::Values(SIGKILL, SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(sigabbrev_np(p.param));
                         });

// Without unnamed files the entry is written under a hidden name beside
// its final one, the name of the only dot file in the run's directory.
std::string hidden_name_in(const std::string& directory) {
  for (const std::string& name : e2e::list_dir(directory))
    if (name[0] == '.') return name;
  return "";
}

// Every catchable signal whose default action ends the process removes the
// hidden name first, and the process then ends as that signal ends it.
struct signal_case {
  int number;
  const char* name;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

class KilledRunWithoutUnnamedFiles : public testing::TestWithParam<signal_case> {
 protected:
  void SetUp() override {
    if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
    // Signals that dump core must leave no core file in the directory.
    rlimit none{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &none), 0);
  }
};

TEST_P(KilledRunWithoutUnnamedFiles, LeavesNoHiddenName) {
  const int signal_number = GetParam().number;
  const zalw::archive_plan arc = big_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("I.ZAL"), arc);
  {
    e2e::naming_shim shim("no-tmpfile");
    e2e::zalx_child child(dir.run(), {"x", "i"});
    hold_inside_big_entry(child, arc);
    ASSERT_NE(hidden_name_in(dir.run()), "") << "no hidden name: the test would prove nothing";
    child.send(signal_number);
    EXPECT_EQ(child.wait(), -signal_number);
    EXPECT_EQ(child.err(), "");
  }
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"I.ZAL", "SMALL.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, KilledRunWithoutUnnamedFiles,
    testing::Values(signal_case{SIGHUP, "HUP"}, signal_case{SIGINT, "INT"},
                    signal_case{SIGQUIT, "QUIT"}, signal_case{SIGTERM, "TERM"},
                    signal_case{SIGPIPE, "PIPE"}, signal_case{SIGALRM, "ALRM"},
                    signal_case{SIGUSR1, "USR1"}, signal_case{SIGUSR2, "USR2"},
                    signal_case{SIGXCPU, "XCPU"}, signal_case{SIGVTALRM, "VTALRM"},
                    signal_case{SIGPROF, "PROF"}, signal_case{SIGIO, "IO"},
                    signal_case{SIGPWR, "PWR"}, signal_case{SIGSYS, "SYS"},
                    signal_case{SIGABRT, "ABRT"}, signal_case{SIGSEGV, "SEGV"},
                    signal_case{SIGRTMIN, "RTMIN"}, signal_case{SIGRTMAX, "RTMAX"}),
    [](const testing::TestParamInfo<signal_case>& p) { return std::string(p.param.name); });

// The signals are guarded once per run, not once per entry: the handler
// calls that a run of 40 entries makes under hidden names are those of a
// run of 2.
long handler_calls(int entries) {
  std::vector<zalw::entry_plan> plans;
  for (int i = 0; i < entries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%d.TXT", i);
    plans.push_back(e2e::make_entry(name, "tiny\n", 0, 1));
  }
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("G.ZAL"), e2e::archive_of(plans));
  const std::string log = dir.base() + "/calls";
  std::vector<std::string> words{"/usr/bin/env",       "strace", "-qq", "-e",
                                 "trace=rt_sigaction", "-o",     log};
  for (const std::string& word : e2e::zalx_words({"x", "g"})) words.push_back(word);
  const e2e::run_result r = e2e::run_program(dir.run(), words, nullptr, 30000);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(e2e::list_dir(dir.run()).size(), static_cast<std::size_t>(entries) + 1);
  const std::string calls = e2e::read_bytes(log);
  return static_cast<long>(std::count(calls.begin(), calls.end(), '\n'));
}

TEST(HiddenNameSignals, AreGuardedOncePerRun) {
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot run here";
  e2e::naming_shim shim("no-tmpfile");
  const long few = handler_calls(2);
  EXPECT_GT(few, 0);
  EXPECT_EQ(handler_calls(40), few);
}

// While BIG.BIN decodes, someone who can write the directory moves the
// hidden file away and puts a symbolic link to a file of theirs under the
// hidden name. What gets named is the file written, never the link: linked
// from its descriptor, or, where it would be renamed, refused as no longer
// the file written. The other file is not touched either way.
struct swap_case {
  const char* label;
  const char* shim;
  bool named;  // BIG.BIN holds the entry; else the entry fails
};

void PrintTo(const swap_case& c, std::ostream* os) { *os << c.label; }

// A file of someone else's beside the run's directory, which no run may
// write to: made with known bytes, mode and time.
struct victim_file {
  std::string path;
  std::time_t time = 0;
};

void make_victim(const e2e::temp_dir& dir, victim_file* victim) {
  victim->path = dir.base() + "/victim";
  e2e::write_bytes(victim->path, "victim\n");
  ASSERT_EQ(::chmod(victim->path.c_str(), 0644), 0);
  victim->time = e2e::mtime_of(victim->path);
}

void expect_untouched(const victim_file& victim) {
  EXPECT_EQ(e2e::read_bytes(victim.path), "victim\n");
  EXPECT_EQ(e2e::mode_of(victim.path), 0644u);
  EXPECT_EQ(e2e::mtime_of(victim.path), victim.time);
}

class HiddenNameSwapped : public testing::TestWithParam<swap_case> {};

TEST_P(HiddenNameSwapped, NamesOnlyTheFileWritten) {
  const swap_case& c = GetParam();
  if (!e2e::naming_shim::available()) GTEST_SKIP() << "naming shim not built in this build";
  const zalw::archive_plan arc = big_archive(0x21);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("I.ZAL"), arc);
  victim_file victim;
  ASSERT_NO_FATAL_FAILURE(make_victim(dir, &victim));

  e2e::naming_shim shim(c.shim);
  e2e::zalx_child child(dir.run(), {"x", "i"});
  hold_inside_big_entry(child, arc);
  const std::string hidden = hidden_name_in(dir.run());
  ASSERT_NE(hidden, "");
  ASSERT_EQ(::rename(dir.at(hidden).c_str(), (dir.base() + "/moved").c_str()), 0);
  ASSERT_EQ(::symlink(victim.path.c_str(), dir.at(hidden).c_str()), 0);
  child.finish();

  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  const std::string small = "Extracting " + pad("SMALL.TXT") + "  " +
                            progress(e2e::stored_ticks(offsets[0], 6), spinner) + "CRC OK\n";
  const std::string big = "Extracting " + pad("BIG.BIN") + "  " +
                          progress(e2e::stored_ticks(offsets[1], BIG_SIZE), spinner);
  const std::string head = e2e::archive_lines("I.ZAL", e2e::ARCHIVE_DATES) + small + big;
  std::vector<std::string> left{"I.ZAL", "SMALL.TXT"};
  if (c.named) {
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(child.out() == head + "CRC OK\n    2 file(s)\n");
    EXPECT_FALSE(e2e::is_symlink(dir.at("BIG.BIN")));
    EXPECT_TRUE(e2e::read_bytes(dir.at("BIG.BIN")) == big_data());
    left.push_back("BIG.BIN");
  } else {
    EXPECT_EQ(child.wait(), 1);
    EXPECT_TRUE(child.out() ==
                head + "Can't open BIG.BIN\n    1 file(s)\n\nFound     1 error(s)!\n");
  }
  // Nor is the link left under the hidden name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), left);
  expect_untouched(victim);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HiddenNameSwapped,
    testing::Values(swap_case{"Linked", "no-tmpfile", true},
                    swap_case{"Renamed", "no-tmpfile,no-link", false},
                    swap_case{"RenamedWithoutNoReplace", "no-tmpfile,no-link,no-noreplace", false}),
    [](const testing::TestParamInfo<swap_case>& p) { return std::string(p.param.label); });

// Someone with write access to the directory puts a hard link to a file of
// theirs under the entry's name while the entry is decoded. The entry must
// not replace it, and its date and read-only bit must not reach that file.
TEST(NameAppearsMidEntry, IsNotReplacedNorTouched) {
  const zalw::archive_plan arc = big_archive(0x21);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("I.ZAL"), arc);
  victim_file victim;
  ASSERT_NO_FATAL_FAILURE(make_victim(dir, &victim));

  e2e::zalx_child child(dir.run(), {"x", "i"});
  hold_inside_big_entry(child, arc);
  ::unlink(dir.at("BIG.BIN").c_str());  // whatever stands there now
  ASSERT_EQ(::link(victim.path.c_str(), dir.at("BIG.BIN").c_str()), 0);
  child.finish();
  EXPECT_EQ(child.wait(), 1);

  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  const std::string small = "Extracting " + pad("SMALL.TXT") + "  " +
                            progress(e2e::stored_ticks(offsets[0], 6), spinner) + "CRC OK\n";
  EXPECT_TRUE(child.out() == e2e::archive_lines("I.ZAL", e2e::ARCHIVE_DATES) + small +
                                 "Extracting " + pad("BIG.BIN") + "  " +
                                 progress(e2e::stored_ticks(offsets[1], BIG_SIZE), spinner) +
                                 "Can't open BIG.BIN\n    1 file(s)\n\nFound     1 error(s)!\n");
  expect_untouched(victim);
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"BIG.BIN", "I.ZAL", "SMALL.TXT"}));
}

// A stored entry cut short ends the run with the pieces before the cut on
// disk, under the entry's name: the first piece reaches the next multiple
// of 4096, every later one is 4096 bytes, and a piece the file cannot fill
// is not written.
struct cut_case {
  std::int64_t past_first;  // data bytes kept, counted from the first piece's end
  int whole_pieces;         // pieces of CUT.BIN on disk
  int ticks;                // progress characters before the message
};

void PrintTo(const cut_case& c, std::ostream* os) {
  *os << "kept " << c.past_first << " past the first piece";
}

class FatalInsideAnEntry : public testing::TestWithParam<cut_case> {};

TEST_P(FatalInsideAnEntry, LeavesTheBytesWrittenSoFar) {
  const cut_case& c = GetParam();
  const std::string data = big_data().substr(0, 40000);
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("CUT.BIN", data)});
  const std::int64_t offset = e2e::data_offsets(arc)[0];
  const std::int64_t first_piece = 4096 - offset % 4096;
  const std::int64_t written = c.whole_pieces == 0 ? 0 : first_piece + (c.whole_pieces - 1) * 4096;
  zalw::bytes archive = zalw::build_archive(arc);
  archive.resize(static_cast<std::size_t>(offset + first_piece + c.past_first));
  e2e::temp_dir dir;
  zalw::write_file(dir.at("C.ZAL"), archive);
  int spinner = 0;
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "c"});
  EXPECT_EQ(r.out, e2e::archive_lines("C.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       pad("CUT.BIN") + "  " + progress(c.ticks, spinner) +
                       "\nCan't read file or unexpected end of file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"C.ZAL", "CUT.BIN"}));
  EXPECT_TRUE(e2e::read_bytes(dir.at("CUT.BIN")) ==
              data.substr(0, static_cast<std::size_t>(written)));
}

INSTANTIATE_TEST_SUITE_P(Cuts, FatalInsideAnEntry,
                         testing::Values(cut_case{3 * 4096 + 100, 4, 5}, cut_case{4096, 2, 3},
                                         cut_case{-1, 0, 1}));

}  // namespace
