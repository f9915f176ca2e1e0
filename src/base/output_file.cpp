// The output file of the entry being extracted, from its creation to its
// name. It is written as an unnamed file in its target directory (walked
// without following a symbolic link), so that a signal leaves nothing under
// the entry's name; it gets the DOS stamp as local modification and access
// time and the read-only attribute as the loss of every write permission
// through its own descriptor, and is then named from that descriptor, never
// replacing a name that appeared meanwhile. Where the file system has no
// unnamed files a hidden name stands in, removed on every way out (signals
// included); where it has no hard links either (FAT), that name is renamed
// once it is checked to be still the file written. fatal names the file as
// it stands, so that what was written stays on disk.
//
// It lives at the bottom of the program because fatal needs it, and every
// decoded byte reaches it through write_output_file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/base.h"
#include "base/messages.h"

namespace zalx {

output_file_state output_state = {nullptr, -1, -1, {}, {}};
bool use_unnamed_files = true;

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
// Whole windows go out in few, large writes; 128 KiB keeps the peak memory
// of an extraction well under 2 MiB. One file is open at a time.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 128 * 1024;
char output_buffer[OUTPUT_BUFFER_SIZE];
// Hidden names tried in turn before the open gives up.
constexpr int HIDDEN_NAME_TRIES = 100;

// Set while output_state holds a hidden name that a signal must remove.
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

void forget_output_file() {
  hidden_name_set = 0;
  if (output_state.directory >= 0 && output_state.directory != AT_FDCWD)
    close(output_state.directory);
  output_state.fd = -1;
  output_state.directory = -1;
  output_state.name[0] = '\0';
  output_state.temp_name[0] = '\0';
}

// A hard link to the written file itself, made from its descriptor: through
// its /proc entry, else (no /proc) by the descriptor. 0, or the errno.
int link_descriptor() {
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", output_state.fd);
  if (linkat(AT_FDCWD, proc_path, output_state.directory, output_state.name, AT_SYMLINK_FOLLOW) ==
      0)
    return 0;
  int error = errno;
  if (error != EEXIST &&
      linkat(output_state.fd, "", output_state.directory, output_state.name, AT_EMPTY_PATH) == 0)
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
  return fstatat(output_state.directory, output_state.temp_name, &named, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         fstat(output_state.fd, &written) == 0 && named.st_dev == written.st_dev &&
         named.st_ino == written.st_ino;
}

// Where there are no hard links the hidden name itself becomes the final
// name, never over one that exists. 0, or the errno.
int rename_hidden_name() {
  if (!hidden_name_is_written_file()) return ESTALE;
  if (renameat2(output_state.directory, output_state.temp_name, output_state.directory,
                output_state.name, RENAME_NOREPLACE) == 0)
    return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // Without RENAME_NOREPLACE: checked first, then a plain rename.
  struct stat existing {};
  if (fstatat(output_state.directory, output_state.name, &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return EEXIST;
  if (!hidden_name_is_written_file()) return ESTALE;
  return renameat(output_state.directory, output_state.temp_name, output_state.directory,
                  output_state.name) == 0
             ? 0
             : errno;
}

// Removes the hidden name on every signal that would end the process (HUP,
// INT, QUIT, TERM, PIPE, ALRM, USR1, XCPU and the like) before the signal
// ends it, once hidden_name_set says there is one; signals that were
// ignored stay ignored.
void guard_hidden_names() {
  // Asked for each file: only a run without unnamed files comes here, and
  // what the signals do may have changed since the last one.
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

// Names the file under its final name from its descriptor, never replacing
// a file, and forgets it (the descriptor stays open); a hidden name is gone
// afterwards in every outcome. Where the file system has no hard links the
// hidden name is renamed, after checking that it still names the file
// written; `renamed` tells that this was done. 0, or the errno of the
// failure (ENOSPC or EDQUOT: the disk is full).
int name_output_file(bool* renamed) {
  bool was_renamed = false;
  int result = 0;
  if (output_state.fd >= 0) result = link_descriptor();
  if (output_state.fd >= 0 && output_state.temp_name[0] != '\0') {
    // ENOENT: neither /proc nor the right to link a descriptor.
    if (no_hard_links(result) || result == ENOENT) {
      result = rename_hidden_name();
      was_renamed = result == 0;
    }
    // Gone in every outcome: renamed, linked, or dropped after a failure.
    if (was_renamed) {
      hidden_name_set = 0;
    } else {
      remove_hidden_name();
    }
  }
  if (output_state.fd >= 0) forget_output_file();
  if (renamed != nullptr) *renamed = was_renamed;
  return result;
}

// Forgets the file without a name for it (its hidden name removed).
void drop_output_file() {
  if (output_state.temp_name[0] != '\0') remove_hidden_name();
  forget_output_file();
}

// Opens the directory that holds the last component of `path`, relative to
// the working directory, walking it one component at a time without
// following a link. Gives the descriptor (or -1) and, in `last`, where the
// last component starts.
int open_parent_without_links(const char* path, const char** last) {
  char component[UTF8_NAME_SIZE];
  int directory = openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* rest = path;
  while (directory >= 0) {
    std::size_t length = std::strcspn(rest, "/");
    if (rest[length] == '\0') {
      *last = rest;
      return directory;
    }
    if (length >= sizeof component) break;
    std::memcpy(component, rest, length);
    component[length] = '\0';
    rest += length + 1;
    if (length == 0) continue;  // a doubled separator
    int next = openat(directory, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(directory);
    directory = next;
  }
  if (directory >= 0) close(directory);
  return -1;
}

bool unnamed_file_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Creates a hidden file in `directory`, recorded in output_state before
// it exists, so that a signal at any moment finds the name to remove.
int create_hidden_file(int directory) {
  output_state.directory = directory;
  guard_hidden_names();
  for (int attempt = 0; attempt < HIDDEN_NAME_TRIES; ++attempt) {
    std::snprintf(output_state.temp_name, sizeof output_state.temp_name, ".zalx-%ld-%d.part",
                  static_cast<long>(getpid()), attempt);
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

}  // namespace

int file_exists(const char* path) {
  // Any directory entry counts, a dangling link included.
  struct stat info {};
  return lstat(path, &info) == 0 ? 1 : 0;
}

std::FILE* create_output_file(const char* path, bool text) {
  const char* name = nullptr;
  int directory = open_parent_without_links(path, &name);
  if (directory < 0) return nullptr;
  // What a create under the final name would refuse is refused here, before
  // the entry's line: an unnamed file would open all the same.
  struct stat info {};
  long longest = fpathconf(directory, _PC_NAME_MAX);
  std::size_t length = std::strlen(name);
  if (length == 0 || length >= sizeof output_state.name ||
      (longest > 0 && length > static_cast<std::size_t>(longest)) ||
      fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    close(directory);
    return nullptr;
  }
  int fd = -1;
  if (use_unnamed_files)
    fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0 && (!use_unnamed_files || unnamed_file_unsupported(errno)))
    fd = create_hidden_file(directory);
  if (fd < 0) {
    close(directory);
    return nullptr;
  }
  output_state.fd = fd;
  output_state.directory = directory;
  std::memcpy(output_state.name, name, length + 1);
  // Text and binary are written alike on this host.
  std::FILE* stream = fdopen(fd, text ? "w" : "wb");
  if (stream == nullptr) {
    drop_output_file();
    close(fd);
    return nullptr;
  }
  std::setvbuf(stream, output_buffer, _IOFBF, sizeof output_buffer);
  return stream;
}

namespace {

// Sets the date-time and the read-only bit through the written file's own
// descriptor.
int set_time_and_mode(int fd, std::uint32_t date_time, std::uint16_t attributes,
                      std::uint8_t host_system) {
  // The stamp is local time; fields out of range are normalised by mktime
  // rather than refused, so no stamp can fail the extraction.
  const dos_date_time stamp = unpack_date_time(date_time);
  std::tm local{};
  local.tm_year = static_cast<int>(stamp.year) - 1900;
  local.tm_mon = static_cast<int>(stamp.month) - 1;
  local.tm_mday = static_cast<int>(stamp.day);
  local.tm_hour = static_cast<int>(stamp.hour);
  local.tm_min = static_cast<int>(stamp.minute);
  local.tm_sec = static_cast<int>(stamp.second);
  local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  int result = -1;
  if (when != static_cast<std::time_t>(-1)) {
    timespec times[2] = {{when, 0}, {when, 0}};
    result = futimens(fd, times) == 0 ? 0 : -1;
  }
  // Hidden, system and archive have no counterpart here.
  if (host_system == 0 && (attributes & ATTRIBUTE_MASK & ATTRIBUTE_READ_ONLY) != 0) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || fchmod(fd, info.st_mode & 07777 & ~WRITE_BITS) != 0) return -1;
  }
  return result;
}

}  // namespace

int finish_output_file(std::uint32_t date_time, std::uint16_t attributes,
                       std::uint8_t host_system) {
  // Buffered bytes that cannot be written show only here; a file cut short
  // must not be reported as extracted.
  if (std::fflush(output_file) != 0 || std::ferror(output_file) != 0) fatal(CANT_WRITE, "");
  const int fd = output_state.fd;
  set_time_and_mode(fd, date_time, attributes, host_system);
  bool renamed = false;
  int result = name_output_file(&renamed);
  // A rename may reset the time (FAT through FUSE does): set it again.
  if (renamed) set_time_and_mode(fd, date_time, attributes, host_system);
  std::fclose(output_file);
  output_file = nullptr;
  if (result == ENOSPC || result == EDQUOT) fatal(CANT_WRITE, "");
  return result;
}

void write_output_file(const std::uint8_t* bytes, std::size_t count) {
  if (std::fwrite(bytes, 1, count, output_file) != count) fatal(CANT_WRITE, "");
}

void keep_output_file() {
  if (output_file != nullptr) std::fflush(output_file);
  name_output_file(nullptr);
}

void discard_output_file() {
  drop_output_file();
  if (output_file != nullptr) std::fclose(output_file);
  output_file = nullptr;
}

}  // namespace zalx
