// A zalx child whose standard descriptors a test sets up by hand: closed,
// on a file such as /dev/full, on a pipe the test reads slowly or not at
// all, on a pipe whose reader is gone, or on a pseudo-terminal. The test
// reads the output as it comes, so that it can act at a chosen moment of
// the run (send a signal, put a file in the way) and then let it go on.
//
// A pipe is made as small as the system allows: a run that prints more
// than the pipe and the stream buffer hold stops in its first write once
// the test stops reading, so a signal sent then lands mid-entry. The unit
// suite's HeldRun does this for a forked run_main, inside the library; this
// child is the built program itself (interrupt_test.cpp says why both).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

enum class out_kind {
  pipe,       // read by the test
  dead_pipe,  // the read end closed before the run; SIGPIPE ignored
  file,       // the path in out_path
  pty,        // a pseudo-terminal in raw mode, read by the test
  closed,     // descriptor 1 closed
};

struct spawn_setup {
  out_kind out = out_kind::pipe;
  std::string out_path;  // for out_kind::file
  bool close_stdin = false;
  bool close_stderr = false;  // else stderr goes to a file the test reads
};

class zalx_child {
 public:
  zalx_child(const std::string& cwd, const std::vector<std::string>& args,
             const spawn_setup& setup = {});
  ~zalx_child();
  zalx_child(const zalx_child&) = delete;
  zalx_child& operator=(const zalx_child&) = delete;

  // Reads until the output so far holds `count` occurrences of `needle`;
  // false on end of output or after the timeout.
  bool read_until(const std::string& needle, int count = 1, int timeout_ms = 10000);
  // Reads to the end of the output (or the timeout) and waits for the end.
  void finish(int timeout_ms = 20000);
  void send(int signal_number) const;
  // Waits for the child's end: its exit status, or -signal.
  int wait();

  const std::string& out() const { return out_; }
  // What zalx wrote to standard error (nothing, ever).
  std::string err() const;
  pid_t pid() const { return pid_; }

 private:
  bool read_some(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string err_path_;
  std::string out_;
  int status_ = 0;
  bool waited_ = false;
};

}  // namespace e2e
