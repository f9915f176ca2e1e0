// What every fuzz target shares: one quiet, private working directory, the
// whole program run in-process on a list of words, and a start state equal
// to a fresh process's.
//
// fatal throws process_ended in this build (zalx_exit_throw), so a run that
// ends through fatal ends only the iteration; reset_run_state then closes
// the streams and frees the buffers that the ending left behind. Anything
// the product must never do (a status other than 0 or 1, a file outside the
// working directory) aborts, and libFuzzer reports it as a crash.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "decode/decode.h"
#include "driver/driver.h"
#include "temp_dir.h"

namespace fuzz {

inline void fail(const char* why) {
  std::fprintf(stderr, "zalx fuzz: %s\n", why);
  std::abort();
}

// The product prints everything to stdout; a terminal or a pipe would only
// slow the runs down.
inline void quiet_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence stdout");
}

// A fresh directory (zalw::temp_dir) in which the runs happen. The
// fuzzer's own directory is the current one between runs, so that relative
// corpus and artifact paths keep working. libFuzzer ends the process
// without running destructors, so whoever starts it removes the directory
// (smoke.sh points TMPDIR at a directory of its own).
class private_directory {
 public:
  private_directory() {
    work_ = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    home_ = open(".", O_RDONLY | O_DIRECTORY);
    if (work_ < 0 || home_ < 0) fail("cannot open the working directories");
  }
  private_directory(const private_directory&) = delete;
  private_directory& operator=(const private_directory&) = delete;
  void enter() const {
    if (fchdir(work_) != 0) fail("cannot enter the working directory");
  }
  void leave() const {
    if (fchdir(home_) != 0) fail("cannot go back to the fuzzer's directory");
  }

 private:
  zalw::temp_dir dir_{"fuzz"};
  int work_ = -1;
  int home_ = -1;
};

// The decoders' module-level tables start as zeros in a new process and
// carry over between entries; clearing them makes every input replay
// exactly as a run of its own.
inline void fresh_decoder_state() {
  zalx::reset_decoder_state();
  std::memset(zalx::header_buffer, 0, sizeof zalx::header_buffer);
}

// Runs the program on `words` (after its name) and gives its status.
inline int run_words(std::vector<std::string> words) {
  words.insert(words.begin(), "zalx");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int status = 0;
  try {
    status = zalx::run_main(static_cast<int>(words.size()), argv.data());
  } catch (const zalx::process_ended& ending) {
    status = ending.status;
  }
  std::fflush(stdout);
  zalx::reset_run_state();
  if (status != 0 && status != 1) fail("exit status other than 0 or 1");
  return status;
}

inline void write_whole_file(const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) fail("cannot write the input file");
  if (size != 0 && std::fwrite(data, 1, size, file) != size) fail("cannot write the input file");
  if (std::fclose(file) != 0) fail("cannot write the input file");
}

// Names in `directory` other than "." and "..".
inline std::vector<std::string> list_directory(const char* directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory);
  if (dir == nullptr) fail("cannot list a directory");
  while (const dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Extraction may only have made regular files in `directory` itself (it
// creates no directories and no links); they are removed for the next run.
inline void empty_extraction_directory(const char* directory) {
  for (const std::string& name : list_directory(directory)) {
    std::string path = std::string(directory) + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      fail("extraction made something other than a regular file");
    if (unlink(path.c_str()) != 0) fail("cannot remove an extracted file");
  }
}

// The whole program over `data` as an archive, inside `where`: L and T,
// then X and E inside its subdirectory "out". Afterwards the directory must
// hold nothing but the archive and "out".
inline void run_archive_commands(const private_directory& where, const std::uint8_t* data,
                                 std::size_t size, bool decode) {
  where.enter();
  static const bool ready = [] {
    if (mkdir("out", 0700) != 0) fail("cannot make the extraction directory");
    return true;
  }();
  (void)ready;
  write_whole_file("IN.ZAL", data, size);
  fresh_decoder_state();
  run_words({"l", "IN.ZAL"});
  if (decode) {
    fresh_decoder_state();
    run_words({"t", "IN.ZAL"});
    if (chdir("out") != 0) fail("cannot enter the extraction directory");
    for (const char* letter : {"x", "e"}) {
      fresh_decoder_state();
      run_words({letter, "../IN.ZAL"});
      empty_extraction_directory(".");
    }
    if (chdir("..") != 0) fail("cannot leave the extraction directory");
    if (list_directory(".").size() != 2) fail("a file appeared outside the extraction directory");
  }
  where.leave();
}

// Reads a little-endian 32-bit number; the caller checks the size.
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace fuzz
