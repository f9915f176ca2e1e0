// The hand-wired zalx child of spawn_support.h: fork, set up the standard
// descriptors as asked, exec; the parent reads the output with poll.
#include "e2e/spawn_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "e2e/e2e_support.h"

namespace e2e {

namespace {

// Must be called straight after the failing call: the text comes from errno, which a later library
// call may overwrite.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The smallest pipe the kernel gives: one page.
constexpr int SMALL_PIPE = 4096;

// Counts matches that don't overlap, since the search resumes after each one: "aa" in "aaaa" gives
// 2. The needle must not be empty, or the search would never move on.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace

// Whatever can be prepared before the fork is, so that a failure there throws in the test; after
// the fork the child can report trouble only by its exit status, 126 for chdir and 127 for exec.
zalx_child::zalx_child(const std::string& cwd, const std::vector<std::string>& args,
                       const spawn_setup& setup) {
  std::vector<std::string> words = zalx_words(args);
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must stay unchanged until the exec.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char err_pattern[] = "/tmp/zalx-e2e-err-XXXXXX";
  const int err_fd = ::mkstemp(err_pattern);
  if (err_fd < 0) fail("mkstemp");
  err_path_ = err_pattern;

  int pipe_fds[2] = {-1, -1};
  int pty_master = -1;
  int pty_slave = -1;
  if (setup.out == out_kind::pipe || setup.out == out_kind::dead_pipe) {
    // Close-on-exec drops the original descriptors in the new program; the copy dup2 puts on
    // descriptor 1 does not inherit the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("pipe2");
    if (::fcntl(pipe_fds[1], F_SETPIPE_SZ, SMALL_PIPE) < 0) fail("F_SETPIPE_SZ");
    // With the read end gone before the fork, no process holds a reader, so even the child's first
    // write finds the pipe broken.
    if (setup.out == out_kind::dead_pipe) {
      ::close(pipe_fds[0]);
      pipe_fds[0] = -1;
    }
    out_fd_ = pipe_fds[0];
  } else if (setup.out == out_kind::pty) {
    if (::openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
    termios raw{};
    if (::tcgetattr(pty_slave, &raw) != 0) fail("tcgetattr");
    ::cfmakeraw(&raw);  // bytes as written: no CR before LF
    if (::tcsetattr(pty_slave, TCSANOW, &raw) != 0) fail("tcsetattr");
    ::fcntl(pty_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty_slave, F_SETFD, FD_CLOEXEC);
    out_fd_ = pty_master;
  }

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out_fd = -1;
    switch (setup.out) {
      case out_kind::pipe:
      case out_kind::dead_pipe: out_fd = pipe_fds[1]; break;
      case out_kind::pty: out_fd = pty_slave; break;
      case out_kind::file:
        out_fd = ::open(setup.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        break;
      case out_kind::closed: break;
    }
    // An ignored signal stays ignored across exec, so the write returns EPIPE instead of killing
    // the child.
    if (setup.out == out_kind::dead_pipe) ::signal(SIGPIPE, SIG_IGN);
    // Descriptors 0 to 2 are closed only after the opens above, so none of those can land on a
    // freed number.
    if (setup.close_stdin)
      ::close(0);
    else
      ::dup2(null_fd, 0);
    if (out_fd >= 0)
      ::dup2(out_fd, 1);
    else
      ::close(1);
    if (setup.close_stderr)
      ::close(2);
    else
      ::dup2(err_fd, 2);
    ::umask(022);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err_fd);
  // While the parent held a write end, reading would never reach the end of the output.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (pty_slave >= 0) ::close(pty_slave);
}

zalx_child::~zalx_child() {
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  ::unlink(err_path_.c_str());
}

// True means go on, after data or an interrupted call. False means a timeout, which leaves out_fd_
// open for a later call, or the end, which sets it to -1.
bool zalx_child::read_some(int timeout_ms) {
  if (out_fd_ < 0) return false;
  pollfd fd{out_fd_, POLLIN, 0};
  int ready = ::poll(&fd, 1, timeout_ms);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char buffer[8192];
  ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
  if (got > 0) {
    out_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && errno == EINTR) return true;
  // The end of a pipe, or EIO once a terminal's last writer is gone.
  ::close(out_fd_);
  out_fd_ = -1;
  return false;
}

// Counts over all output since the start, not since the last call: to await a second match after a
// first, pass 2. The timeout covers the whole call, each poll getting only what is left.
bool zalx_child::read_until(const std::string& needle, int count, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto enough = [&] { return occurrences(out_, needle) >= static_cast<std::size_t>(count); };
  while (!enough()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return enough();
  }
  return true;
}

// Draining the output lets a child blocked on a full pipe run on. Without a descriptor to read,
// the loop is skipped and the wait has no time limit.
void zalx_child::finish(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid_, SIGKILL);
      break;
    }
    read_some(static_cast<int>(left.count()));
  }
  wait();
}

void zalx_child::send(int signal_number) const { ::kill(pid_, signal_number); }

// The child is reaped once and its status kept for later calls. Nothing is read here, so a child
// blocked on a full pipe would not end; finish() drains it first.
int zalx_child::wait() {
  if (waited_) return status_;
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  waited_ = true;
  // Exit status 1 gives 1, death by SIGKILL gives -9.
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
  return status_;
}

// Read afresh at each call, so the text is complete only once the child has ended.
std::string zalx_child::err() const { return read_bytes(err_path_); }

}  // namespace e2e
