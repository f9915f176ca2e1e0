// What the run owes standard output: descriptors 0-2 held open from the
// start, so that no file opened later takes their place, and the exit
// status that a failed console write turns into.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/base.h"

namespace zalx {

namespace {

// Standard output was closed when the run began.
bool stdout_was_closed = false;
// -1: not yet known whether standard output is a terminal.
int stdout_terminal = -1;

}  // namespace

void open_standard_descriptors() {
  stdout_was_closed = false;
  stdout_terminal = -1;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_was_closed = true;
    // The lowest free descriptor is this one.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) end_process(1);
  }
  std::clearerr(stdout);
}

int settle_exit_status(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || stdout_was_closed) return 1;
  return status;
}

bool stdout_is_terminal() {
  if (stdout_terminal < 0) stdout_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  return stdout_terminal == 1;
}

}  // namespace zalx
