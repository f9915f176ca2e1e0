// The output file's naming: it is named from its own descriptor once it is
// written, never replacing a name that appeared meanwhile. Where the file
// system has no unnamed files, or an unnamed file cannot be linked (no
// /proc and no right to link a descriptor), a hidden name stands in,
// removed on every way out (signals included: the signal guard is here);
// where there are no hard links either (FAT), that name is renamed once it
// is checked to be still the file written, never over a name that someone
// else holds, and the final name is checked again after the rename.
//
// The steps: create (a hidden file, for output_file.cpp), keep (under the
// final name) and discard (without one); both end by clearing output_state.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/base.h"
#include "base/output_naming.h"

namespace zalx {

namespace {

// Hidden names tried in turn before the create gives up.
constexpr int HIDDEN_NAME_TRIES = 100;

// Set while output_state holds a hidden name that a signal must remove.
volatile sig_atomic_t hidden_name_set = 0;
// This run's signals already remove a hidden name.
bool signals_guarded = false;
// This process's id, for hidden names; 0 until the first one.
long process_id = 0;
// Whether linking by descriptor (AT_EMPTY_PATH) is still worth a try this
// run: most callers lack the right to it, and the first refusal says so for
// the whole run.
bool empty_path_links = true;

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
    case SIGTTOU: return false;
    default: return true;
  }
}

// Removes the hidden name; the flag goes first, so that a signal arriving
// meanwhile does not remove it again.
void remove_hidden_name() {
  hidden_name_set = 0;
  unlinkat(output_state.directory, output_state.temp_name, 0);
}

void remove_hidden_name_and_raise(int signal_number) {
  if (hidden_name_set != 0) remove_hidden_name();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The directory descriptor stays open: it is this run's (output_file.cpp).
void clear_output_state() {
  hidden_name_set = 0;
  output_state.fd = -1;
  output_state.directory = -1;
  output_state.name[0] = '\0';
  output_state.temp_name[0] = '\0';
}

// A hard link to the written file itself, made from its descriptor: by the
// descriptor where that is allowed (no path to look up), else through its
// /proc entry. 0, or the errno.
int link_descriptor() {
  if (empty_path_links) {
    if (linkat(output_state.fd, "", output_state.directory, output_state.name, AT_EMPTY_PATH) == 0)
      return 0;
    const int error = errno;
    if (error != ENOENT && error != EPERM && error != EINVAL) return error;
    empty_path_links = false;
  }
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", output_state.fd);
  if (linkat(AT_FDCWD, proc_path, output_state.directory, output_state.name, AT_SYMLINK_FOLLOW) ==
      0)
    return 0;
  return errno;
}

bool no_hard_links(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

// The errors of a link by descriptor that say an unnamed file cannot be
// named here at all: no /proc and no right to link a descriptor, or a file
// system that takes no link.
bool unnamed_file_unlinkable(int error) {
  return error == ENOENT || error == EPERM || error == EOPNOTSUPP;
}

// Whether `name` in the output directory is `written` (the written file's
// own fstat), not a link or another file put in its place.
bool names_written_file(const char* name, const struct stat& written) {
  struct stat named {};
  return fstatat(output_state.directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == written.st_dev && named.st_ino == written.st_ino;
}

// Removes the final name only while it is still the empty placeholder made
// as `made`: whatever else holds the name by now is someone else's.
void remove_placeholder(const struct stat& made) {
  struct stat now {};
  if (fstatat(output_state.directory, output_state.name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == made.st_dev && now.st_ino == made.st_ino && now.st_size == 0)
    unlinkat(output_state.directory, output_state.name, 0);
}

// Where there are no hard links the hidden name itself becomes the final
// name, never over a name that someone else holds: with RENAME_NOREPLACE,
// else over an empty placeholder made exclusively under the final name
// first. `moved` tells that the hidden name is gone. 0 once the final name
// is checked to be the file written; else the errno (ESTALE: another file
// stands under a name, and nothing is touched).
int rename_hidden_name(bool* moved) {
  *moved = false;
  struct stat written {};
  if (fstat(output_state.fd, &written) != 0) return errno;
  if (!names_written_file(output_state.temp_name, written)) return ESTALE;
  const int directory = output_state.directory;
  if (renameat2(directory, output_state.temp_name, directory, output_state.name,
                RENAME_NOREPLACE) == 0) {
    *moved = true;
    return names_written_file(output_state.name, written) ? 0 : ESTALE;
  }
  int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  const int placeholder =
      openat(directory, output_state.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             NEW_FILE_MODE);
  if (placeholder < 0) return errno;
  struct stat made {};
  const bool known = fstat(placeholder, &made) == 0;
  close(placeholder);
  if (!known) return EIO;
  if (!names_written_file(output_state.temp_name, written)) {
    error = ESTALE;
  } else if (renameat(directory, output_state.temp_name, directory, output_state.name) != 0) {
    error = errno;
  } else {
    *moved = true;
    return names_written_file(output_state.name, written) ? 0 : ESTALE;
  }
  remove_placeholder(made);
  return error;
}

// Removes the hidden name on every signal that would end the process (HUP,
// INT, QUIT, TERM, PIPE, ALRM, USR1, XCPU and the like) before the signal
// ends it, once hidden_name_set says there is one; signals that were
// ignored stay ignored.
void guard_hidden_names() {
  // Once per run: nothing in a run changes what the signals do after this.
  if (signals_guarded) return;
  signals_guarded = true;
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

// The data of the unnamed file, which cannot be linked, copied into a new
// hidden-name file, which then stands in for it: its descriptor, or -1.
int copy_to_hidden_file() {
  const int unnamed = output_state.fd;
  const int directory = output_state.directory;
  const int copy = create_hidden_file(directory);
  if (copy < 0) {
    output_state.directory = directory;
    return -1;
  }
  off_t from = 0;
  for (;;) {
    const ssize_t moved = copy_file_range(unnamed, &from, copy, nullptr, OUTPUT_BUFFER_SIZE, 0);
    if (moved == 0) return copy;
    if (moved < 0) break;
  }
  // No copy in the kernel (across file systems, or not offered): by hand,
  // through the output buffer, which the stream no longer needs.
  if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    for (;;) {
      const ssize_t got = pread(unnamed, output_buffer, sizeof output_buffer, from);
      if (got == 0) return copy;
      if (got < 0 || write(copy, output_buffer, static_cast<std::size_t>(got)) != got) break;
      from += got;
    }
  }
  const int error = errno;
  remove_hidden_name();
  output_state.temp_name[0] = '\0';
  close(copy);
  errno = error;
  return -1;
}

}  // namespace

int create_hidden_file(int directory) {
  output_state.directory = directory;
  guard_hidden_names();
  if (process_id == 0) process_id = static_cast<long>(getpid());
  for (int attempt = 0; attempt < HIDDEN_NAME_TRIES; ++attempt) {
    std::snprintf(output_state.temp_name, sizeof output_state.temp_name, ".zalx-%ld-%d.part",
                  process_id, attempt);
    hidden_name_set = 1;
    int fd = openat(directory, output_state.temp_name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
    if (fd >= 0) return fd;
    int error = errno;
    hidden_name_set = 0;
    output_state.temp_name[0] = '\0';
    if (error != EEXIST) break;
  }
  output_state.directory = -1;
  return -1;
}

int keep_file(bool* renamed, int* copy, bool* no_unnamed_files) {
  bool was_renamed = false;
  *copy = -1;
  if (renamed != nullptr) *renamed = false;
  if (output_state.fd < 0) return 0;
  int result = link_descriptor();
  if (output_state.temp_name[0] == '\0' && unnamed_file_unlinkable(result)) {
    if (no_unnamed_files != nullptr) *no_unnamed_files = true;
    *copy = copy_to_hidden_file();
    if (*copy < 0) {
      result = errno;
    } else {
      output_state.fd = *copy;
      result = link_descriptor();
    }
  }
  if (output_state.temp_name[0] != '\0') {
    // ENOENT: neither /proc nor the right to link a descriptor.
    bool moved = false;
    if (no_hard_links(result) || result == ENOENT) {
      result = rename_hidden_name(&moved);
      was_renamed = result == 0;
    }
    // Gone in every outcome: renamed, linked, or removed after a failure.
    if (moved) {
      hidden_name_set = 0;
    } else {
      remove_hidden_name();
    }
  }
  clear_output_state();
  if (renamed != nullptr) *renamed = was_renamed;
  return result;
}

void discard_file() {
  if (output_state.temp_name[0] != '\0') remove_hidden_name();
  clear_output_state();
}

void reset_naming() {
  signals_guarded = false;
  empty_path_links = true;
  process_id = 0;
}

}  // namespace zalx
