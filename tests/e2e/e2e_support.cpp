// Child-process runner, temporary directories and file probes for the
// end-to-end tests. See e2e_support.h for why they are shaped this way.
#include "e2e/e2e_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace e2e {

namespace {

// Reads errno when it is called, so call it straight after the failing system call, before
// anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void drain(int out_fd, int err_fd, run_result& result,
           std::chrono::steady_clock::time_point deadline) {
  // A closed stream's entry gets fd -1, which poll ignores, so the other stream can still be
  // awaited. Polling both together keeps the child from blocking on one full pipe while the parent
  // waits on the other.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    // Recomputed on each pass, so output that keeps trickling in cannot extend the deadline. The
    // cast drops fractions: with 0.9 ms left the count is 0 and the run is timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      return;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed write end may show as POLLHUP alone, and
      // the read below then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        // Appends by length, so zero bytes in the output are kept.
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of file, or a read error other than EINTR, ends this stream. After EINTR the entry
        // stays open and the next poll retries it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

std::vector<std::string> zalx_words(const std::vector<std::string>& args) {
  std::vector<std::string> words{ZALX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

run_result run_program(const std::string& cwd, std::vector<std::string> words,
                       const std::vector<std::string>* environment, int timeout_ms) {
  // Everything the child needs is prepared before fork.
  std::vector<char*> argv;
  // argv and envp point into the strings of words and env_words, so neither vector may change from
  // here until the fork.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words =
      environment != nullptr ? *environment : std::vector<std::string>{};
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  // A null environment inherits this process's variables, while an empty vector starts the child
  // with none at all.
  char** child_environment = environment != nullptr ? envp.data() : environ;

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec drops the original pipe ends in the new program. Its descriptors 1 and 2 remain
  // open, because dup2 does not copy that flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe2");

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // Status 126 means the setup failed and 127 that execve did. _exit skips the exit handlers and
    // stdio buffers copied from the parent.
    if (null_fd < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::umask(022);
    ::execve(argv[0], argv.data(), child_environment);
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  run_result result;
  // The parent's write ends must already be closed here, or drain would never see end of file.
  drain(out_pipe[0], err_pipe[0], result,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms));
  // Has to come before waitpid, which would otherwise wait for a hung child. The child is then
  // reaped as usual, normally with status -9.
  if (result.timed_out) ::kill(pid, SIGKILL);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = -WTERMSIG(wait_status);
  }
  return result;
}

run_result run_zalx(const std::string& cwd, const std::vector<std::string>& args, int timeout_ms) {
  return run_program(cwd, zalx_words(args), nullptr, timeout_ms);
}

// base_ is declared before run_, so it is already constructed when its path is used here.
temp_dir::temp_dir() : run_(base_.at("run")) {
  if (::mkdir(run_.c_str(), 0755) != 0) fail("mkdir " + run_);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) fail("opendir " + path);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting lets tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

// Any lstat failure counts as absent, including a parent directory that cannot be searched.
bool path_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Flushing here turns a late write error into an exception; the destructor would swallow it.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

// Follows symlinks, unlike path_exists and is_symlink.
std::time_t mtime_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) fail("stat " + path);
  return st.st_mtime;
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) fail("stat " + path);
  return static_cast<unsigned>(st.st_mode) & 0777u;
}

std::time_t dos_local_time(std::uint32_t stamp) {
  std::tm t{};
  // DOS years count from 1980 and tm_year from 1900. For 2023-11-05 14:30:10 the fields hold year
  // 43, month 11 and seconds 5, giving tm_year 123, tm_mon 10 and tm_sec 10.
  t.tm_year = static_cast<int>(stamp >> 25) + 80;
  t.tm_mon = static_cast<int>((stamp >> 21) & 0xF) - 1;
  t.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  t.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  t.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  t.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  // Lets mktime work out whether daylight saving time applied on that date.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::vector<std::int64_t> data_offsets(const zalw::archive_plan& arc) {
  std::vector<std::int64_t> offsets;
  std::int64_t at = static_cast<std::int64_t>(arc.leading.size()) +
                    static_cast<std::int64_t>(zalw::header_block(arc.main).size());
  for (const zalw::entry_plan& entry : arc.entries) {
    // entry_data gets a copy because arc is const, and header_block then measures that same copy,
    // so keep this order.
    zalw::header_plan header = entry.header;
    const zalw::bytes data = zalw::entry_data(entry, header);
    at += static_cast<std::int64_t>(zalw::header_block(header).size());
    offsets.push_back(at);
    at += static_cast<std::int64_t>(data.size());
  }
  return offsets;
}

int stored_ticks(std::int64_t offset, std::int64_t size) {
  int ticks = 1;
  // At offset 100 with size 5000 the pieces are 3996 and 1004, so the result is 3. An aligned
  // offset gives a full 4096 first piece, and size 0 returns 1.
  std::int64_t piece = std::min<std::int64_t>(4096 - offset % 4096, size);
  while (size > 0) {
    ++ticks;
    size -= piece;
    piece = std::min<std::int64_t>(size, 4096);
  }
  return ticks;
}

// 26623 bytes give 1, 26624 give 2 and 70000 give 3.
int window_ticks(std::int64_t original_size) { return 1 + static_cast<int>(original_size / 26624); }

std::string golden(const std::string& name) {
  const std::string raw = read_bytes(std::string(ZALX_GOLDEN_DIR) + "/" + name);
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      text += raw[i];
      continue;
    }
    // A backslash as the last byte yields '\0' here and so is rejected as stray.
    const char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
    if (next == 'b') {
      text += '\b';
    } else if (next == '\\') {
      text += '\\';
    } else {
      throw std::runtime_error("golden " + name + ": stray backslash at byte " + std::to_string(i));
    }
    // Skips the escape's second character, so the second half of a double backslash does not start
    // a new escape.
    ++i;
  }
  return text;
}

std::string archive_lines(const std::string& archive_name, const std::string& dates) {
  return "ZALX unpack program V1.00\nProcessing archive: " + archive_name +
         "\nArchive created: " + dates + "\n";
}

std::string pad(const std::string& text, std::size_t width) {
  // Longer text is returned uncut; the test also keeps the unsigned subtraction from wrapping.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

zalw::header_plan main_header() {
  zalw::header_plan main;
  main.writer_version = 6;
  main.entry_type = 2;
  main.date_time = zalw::dos_stamp(2023, 11, 5, 14, 30, 10);
  // In the main header this field carries the modified date. Both stamps must agree with
  // ARCHIVE_DATES, and their seconds must be even because DOS stamps count in twos.
  main.compressed_size = zalw::dos_stamp(2024, 1, 2, 3, 4, 58);
  main.name = "BACKUP.ZAL";
  return main;
}

zalw::archive_plan archive_of(std::vector<zalw::entry_plan> entries) {
  zalw::archive_plan arc;
  arc.main = main_header();
  arc.entries = std::move(entries);
  return arc;
}

zalw::entry_plan make_entry(const std::string& name, const std::string& plain, int method, int type,
                            int host) {
  zalw::entry_plan entry;
  entry.header.name = name;
  entry.header.method = static_cast<std::uint8_t>(method);
  entry.header.entry_type = static_cast<std::uint8_t>(type);
  entry.header.host_system = static_cast<std::uint8_t>(host);
  entry.header.date_time = zalw::dos_stamp(2022, 6, 15, 13, 45, 30);
  entry.plain = zalw::to_bytes(plain);
  return entry;
}

void write_archive(const std::string& path, const zalw::archive_plan& arc) {
  zalw::write_file(path, zalw::build_archive(arc));
}

// Changes this process's own environment, so only children run with a null environment inherit it.
// Without the shim built in it does nothing, hence the need to ask available() first.
naming_shim::naming_shim(const std::string& words) {
#if defined(ZALX_NAMING_SHIM)
  ::setenv("LD_PRELOAD", ZALX_NAMING_SHIM, 1);
  ::setenv("ZALX_NAMING_SHIM", words.c_str(), 1);
#else
  (void)words;
#endif
}

// Removes both variables instead of restoring earlier values, so two shims should not overlap.
naming_shim::~naming_shim() {
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("ZALX_NAMING_SHIM");
}

bool naming_shim::available() {
#if defined(ZALX_NAMING_SHIM)
  return true;
#else
  return false;
#endif
}

}  // namespace e2e
