// The run state shared by every subsystem; the driver resets it before the
// archive is opened. Also what the whole run owes standard output and the
// output file being written: descriptors 0-2 held open from the start, the
// status that a failed console write turns into, and the unnamed file that
// gets its name only when it is finished (or when the run ends in fatal).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/base.h"

namespace zalx {

char command = 'L';
std::int32_t error_count = 0;
std::uint16_t spinner_index = 0;
std::FILE* archive_file = nullptr;
std::FILE* output_file = nullptr;
bool test_mode = false;
pending_file pending_output = {-1, -1, {}, {}};

namespace {

// Standard output was closed when the run began.
bool stdout_was_closed = false;
// -1: not yet known whether standard output is a terminal.
int stdout_terminal = -1;

// Set while pending_output holds a hidden name that a signal must remove.
volatile sig_atomic_t hidden_name_set = 0;

// Signals whose default action does not end the process; every other one
// that can be caught is guarded.
bool ends_process_by_default(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

void remove_hidden_name_and_raise(int signal_number) {
  if (hidden_name_set != 0) {
    hidden_name_set = 0;
    unlinkat(pending_output.directory, pending_output.temp_name, 0);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void forget_pending_output() {
  hidden_name_set = 0;
  if (pending_output.directory >= 0 && pending_output.directory != AT_FDCWD)
    close(pending_output.directory);
  pending_output.fd = -1;
  pending_output.directory = -1;
  pending_output.name[0] = '\0';
  pending_output.temp_name[0] = '\0';
}

// A hard link to the written file itself, made from its descriptor: through
// its /proc entry, else (no /proc) by the descriptor. 0, or the errno.
int link_descriptor() {
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", pending_output.fd);
  if (linkat(AT_FDCWD, proc_path, pending_output.directory, pending_output.name,
             AT_SYMLINK_FOLLOW) == 0)
    return 0;
  int error = errno;
  if (error != EEXIST && linkat(pending_output.fd, "", pending_output.directory,
                                pending_output.name, AT_EMPTY_PATH) == 0)
    return 0;
  return error;
}

bool no_hard_links(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

// Whether the hidden name still names the file written, not a link or
// another file put in its place.
bool hidden_name_is_written_file() {
  struct stat named {};
  struct stat written {};
  return fstatat(pending_output.directory, pending_output.temp_name, &named,
                 AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(pending_output.fd, &written) == 0 && named.st_dev == written.st_dev &&
         named.st_ino == written.st_ino;
}

// Where there are no hard links the hidden name itself becomes the final
// name, never over one that exists. 0, or the errno.
int rename_hidden_name() {
  if (!hidden_name_is_written_file()) return ESTALE;
  if (renameat2(pending_output.directory, pending_output.temp_name, pending_output.directory,
                pending_output.name, RENAME_NOREPLACE) == 0)
    return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // Without RENAME_NOREPLACE: checked first, then a plain rename.
  struct stat existing {};
  if (fstatat(pending_output.directory, pending_output.name, &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return EEXIST;
  if (!hidden_name_is_written_file()) return ESTALE;
  return renameat(pending_output.directory, pending_output.temp_name, pending_output.directory,
                  pending_output.name) == 0
             ? 0
             : errno;
}

}  // namespace

void guard_hidden_names() {
  hidden_name_set = pending_output.temp_name[0] != '\0' ? 1 : 0;
  // Asked each time: only a run without unnamed files comes here.
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (!ends_process_by_default(signal_number)) continue;
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN ||
        previous.sa_handler == remove_hidden_name_and_raise)
      continue;
    struct sigaction action {};
    action.sa_handler = remove_hidden_name_and_raise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

int link_pending_output(bool* renamed) {
  bool was_renamed = false;
  int result = 0;
  if (pending_output.fd >= 0) result = link_descriptor();
  if (pending_output.fd >= 0 && pending_output.temp_name[0] != '\0') {
    // ENOENT: neither /proc nor the right to link a descriptor.
    if (no_hard_links(result) || result == ENOENT) {
      result = rename_hidden_name();
      was_renamed = result == 0;
    }
    // Gone in every outcome: renamed, linked, or dropped after a failure.
    hidden_name_set = 0;
    if (!was_renamed) unlinkat(pending_output.directory, pending_output.temp_name, 0);
  }
  if (pending_output.fd >= 0) forget_pending_output();
  if (renamed != nullptr) *renamed = was_renamed;
  return result;
}

void drop_pending_output() {
  if (pending_output.temp_name[0] != '\0') {
    hidden_name_set = 0;
    unlinkat(pending_output.directory, pending_output.temp_name, 0);
  }
  forget_pending_output();
}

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
