// Helpers for the end-to-end tests: run the built zalx in a fresh temporary
// directory and look at what it printed and left behind.
//
// The binary runs as a child process (fork/exec) with stdin on /dev/null, a
// fixed umask and a timeout, so a hang or a crash shows as a failed case and
// not as a stuck suite. Expected outputs are written in the tests; only the
// progress characters and the piece arithmetic of stored data have helpers,
// because they follow a fixed rule that would be noise if spelled out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/progress_text.h"
#include "support/temp_dir.h"
#include "support/zal_writer.h"

namespace e2e {

struct run_result {
  std::string out;  // everything written to stdout, byte for byte
  std::string err;  // stderr, which zalx must leave empty
  int status = -1;  // exit status, or -signal when the child was killed
  bool timed_out = false;
};

// The words that start zalx with `args` (argv[1..]), as run_zalx runs it.
std::vector<std::string> zalx_words(const std::vector<std::string>& args);

// Runs zalx with `args` (argv[1..]) in directory `cwd`. The child gets
// umask 022, so a file created with the usual mode 0666 ends as 0644.
run_result run_zalx(const std::string& cwd, const std::vector<std::string>& args,
                    int timeout_ms = 10000);

// Runs `words` (argv; words[0] is the program's path) in `cwd`, with
// `environment` (NAME=value words) or this process's own when it is null;
// the same umask and /dev/null input as run_zalx.
run_result run_program(const std::string& cwd, std::vector<std::string> words,
                       const std::vector<std::string>* environment, int timeout_ms);

// Reads a child's stdout and stderr pipes into `result` until both close,
// or sets result.timed_out when the deadline passes first.
void drain(int out_fd, int err_fd, run_result& result,
           std::chrono::steady_clock::time_point deadline);

// A scratch directory (see support/temp_dir.h). Tests run zalx in its
// subdirectory run(), so that anything written beside that directory can be
// seen.
class temp_dir {
 public:
  temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& base() const { return base_.path(); }
  const std::string& run() const { return run_; }
  // A path inside run().
  std::string at(const std::string& relative) const { return run_ + "/" + relative; }

 private:
  zalw::temp_dir base_{"e2e"};
  std::string run_;
};

// The names in a directory, sorted; "." and ".." left out.
std::vector<std::string> list_dir(const std::string& path);
// lstat-based: a dangling symlink exists.
bool path_exists(const std::string& path);
bool is_symlink(const std::string& path);
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& data);
std::time_t mtime_of(const std::string& path);
// Permission bits (mode & 0777).
unsigned mode_of(const std::string& path);

// A packed DOS date-time read as local time, as the extracted file's mtime
// must be.
std::time_t dos_local_time(std::uint32_t stamp);

// `count` progress indicators, continuing the spinner from `spinner`
// (0-3), which is advanced.
inline std::string progress(int count, int& spinner) {
  std::string text = zalw::progress_text(count, spinner);
  spinner = (spinner + count) & 3;
  return text;
}

// Offset of each entry's data in build_archive(arc), from the writer's own
// header blocks.
std::vector<std::int64_t> data_offsets(const zalw::archive_plan& arc);
// Progress indicators a stored entry prints: one at the start and one per
// piece, the first piece ending at the next multiple of 4096.
int stored_ticks(std::int64_t offset, std::int64_t size);
// Progress indicators an LZ entry prints: one at the start and one per full
// 26624-byte window.
int window_ticks(std::int64_t original_size);

// A golden text from tests/golden. "\b" stands for a backspace and "\\" for
// one backslash; any other backslash sequence is an error in the file.
std::string golden(const std::string& name);

// The banner and the two archive lines every run over an archive prints.
std::string archive_lines(const std::string& archive_name, const std::string& dates);

// `text` padded with spaces to `width`, as "%-25s" prints it.
std::string pad(const std::string& text, std::size_t width = 25);

// Most fixtures share one main header; ARCHIVE_DATES is what it prints.
inline constexpr const char* ARCHIVE_DATES = "2023-11-05 14:30:10, modified: 2024-01-02 03:04:58";
zalw::header_plan main_header();
// The usual main header over `entries`.
zalw::archive_plan archive_of(std::vector<zalw::entry_plan> entries);
// An entry with the usual header fields; data made from plain by `method`.
zalw::entry_plan make_entry(const std::string& name, const std::string& plain, int method = 0,
                            int type = 0, int host = 0);
// Builds the archive and writes it to `path`.
void write_archive(const std::string& path, const zalw::archive_plan& arc);

// While it lives, every zalx started is preloaded with the naming shim
// (tests/support/naming_shim.cpp) and `words` turn off what they name.
// available() is false where the shim is not built (a sanitizer build, an
// emulated zalx, another architecture); a test then skips.
class naming_shim {
 public:
  explicit naming_shim(const std::string& words);
  ~naming_shim();
  naming_shim(const naming_shim&) = delete;
  naming_shim& operator=(const naming_shim&) = delete;
  static bool available();
};

}  // namespace e2e
