// Output files where the file system has no unnamed files.
//
// The hidden name in the target directory that stands in for an unnamed
// file must be gone on every way out: the entry done, a fatal ending inside
// it, a name that appeared meanwhile, and the signals that end a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base.h"
#include "commands/commands.h"
#include "driver/driver.h"
#include "unit/unit_support.h"

namespace {

using unit::stamp;

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  while (const dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (listing != nullptr) closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class HiddenNames : public testing::Test {
 protected:
  void SetUp() override { zalx::use_unnamed_files = false; }
  void TearDown() override { zalx::use_unnamed_files = true; }
  unit::temp_dir dir_;
};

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
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"A.TXT", "ARC.ZAL", "B.BIN"}));
  EXPECT_EQ(file_text("A.TXT"), "alpha\n");
  EXPECT_EQ(file_text("B.BIN"), "beta");
  struct stat info {};
  ASSERT_EQ(stat("B.BIN", &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST_F(HiddenNames, FatalInsideAnEntryLinksWhatWasWritten) {
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  archive.entries = {stored_entry("CUT.BIN", std::string(20000, 'c'))};
  zalw::bytes bytes = zalw::build_archive(archive);
  bytes.resize(bytes.size() - 8000);  // the end marker and some data gone
  zalw::write_file("ARC.ZAL", bytes);
  unit::outcome result = unit::run_zalx({"x", "arc"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"ARC.ZAL", "CUT.BIN"}));
  // Whole pieces only; the first ends at a multiple of 4096 in the archive.
  const std::string written = file_text("CUT.BIN");
  EXPECT_EQ(written, std::string(written.size(), 'c'));
  EXPECT_GT(written.size(), 4096u);
  EXPECT_LE(written.size(), 12000u);
}

// A run in a child process with standard output on a one-page pipe, held
// inside BIG.BIN's data once the test stops reading. The end-to-end suite
// holds the built zalx the same way (zalx_child, tests/e2e/spawn_support.h);
// this one forks the test process and calls run_main, so that the
// library's state can be set directly.
class HeldRun {
 public:
  HeldRun() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      dup2(fds[1], STDOUT_FILENO);
      signal(SIGPIPE, SIG_DFL);
      zalx::use_unnamed_files = false;
      int status = 1;
      try {
        char* argv[] = {const_cast<char*>("zalx"), const_cast<char*>("x"), const_cast<char*>("arc"),
                        nullptr};
        zalx::reset_run_state();
        status = zalx::run_main(3, argv);
      } catch (const zalx::process_ended& ending) {
        status = ending.status;
      }
      std::fflush(stdout);
      _exit(status);
    }
    close(fds[1]);
    out_fd_ = fds[0];
  }
  ~HeldRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_status();
    }
    close_output();
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Reads until `needle` has come `count` times, or the output ends.
  bool read_until(const std::string& needle, std::size_t count = 1) {
    for (;;) {
      std::size_t seen = 0;
      for (std::size_t at = out_.find(needle); at != std::string::npos;
           at = out_.find(needle, at + 1))
        ++seen;
      if (seen >= count) return true;
      pollfd fd{out_fd_, POLLIN, 0};
      if (out_fd_ < 0 || poll(&fd, 1, 10000) <= 0) return false;
      char buffer[4096];
      ssize_t got = read(out_fd_, buffer, sizeof buffer);
      if (got <= 0) return false;
      out_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  void read_to_end() {
    while (read_until("\x01never\x01")) {
    }
  }
  void close_output() {
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
  }
  void send(int signal_number) const { kill(pid_, signal_number); }
  int wait_status() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }
  const std::string& out() const { return out_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
};

bool has_hidden_name(const std::string& directory) {
  for (const std::string& name : names_in(directory))
    if (name[0] == '.') return true;
  return false;
}

void write_big_archive() {
  zalw::archive_plan archive = unit::empty_archive(stamp(2001, 2, 3, 4, 5, 6), 0, 5);
  archive.entries = {stored_entry("SMALL.TXT", "small\n"),
                     stored_entry("BIG.BIN", std::string(16u << 20, 'b'))};
  unit::write_archive("ARC.ZAL", archive);
}

void hold_inside_big(HeldRun& run) {
  ASSERT_TRUE(run.read_until("Extracting BIG.BIN")) << run.out();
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
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), signal_number);
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"ARC.ZAL", "SMALL.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, HiddenNameSignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(sigabbrev_np(p.param));
                         });

TEST_F(HiddenNames, NameThatAppearsMidEntryIsKept) {
  write_big_archive();
  HeldRun run;
  hold_inside_big(run);
  {
    std::ofstream theirs("BIG.BIN", std::ios::binary);
    theirs << "theirs\n";
  }
  run.read_to_end();
  const int status = run.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string ending = "Can't open BIG.BIN\n    1 file(s)\n\nFound     1 error(s)!\n";
  ASSERT_GE(run.out().size(), ending.size());
  EXPECT_EQ(run.out().substr(run.out().size() - ending.size()), ending);
  EXPECT_EQ(file_text("BIG.BIN"), "theirs\n");
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"ARC.ZAL", "BIG.BIN", "SMALL.TXT"}));
}

}  // namespace
