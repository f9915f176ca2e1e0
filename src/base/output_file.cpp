// The output file of the entry being extracted, from its creation to its
// name. It is written as an unnamed file in its target directory (walked
// without following a symbolic link), so that a signal leaves nothing under
// the entry's name; it gets the DOS stamp as local modification and access
// time and the read-only attribute as the loss of every write permission
// through its own descriptor, and is then named from that descriptor, never
// replacing a name that appeared meanwhile. Where the file system has no
// unnamed files, or an unnamed file cannot be linked (no /proc and no right
// to link a descriptor), a hidden name stands in, removed on every way out
// (signals included); where there are no hard links either (FAT), that
// name is renamed once it is checked to be still the file written, never
// over a name that someone else holds, and the final name is checked again
// after the rename. fatal names the file as it stands, so that what was
// written stays on disk.
//
// It lives at the bottom of the program because fatal needs it, and every
// decoded byte reaches it through write_output_file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
// This run's signals already remove a hidden name.
bool signals_guarded = false;
// The directories this run has written into, each walked once (without
// following a link) and then kept open with the longest name it takes, so
// that an entry costs no walk and no file-system query of its own. An
// entry goes into the directory that stood at its path when the run first
// reached it. Slots [0, directory_count) are in use; past
// DIRECTORY_SLOTS the oldest one is closed for the next.
constexpr int DIRECTORY_SLOTS = 8;
struct target_directory {
  int fd;
  long name_max;  // fpathconf's _PC_NAME_MAX; -1: not known
  // An unnamed file cannot be used there: refused, or not linkable (no
  // /proc and no right to link a descriptor). Its entries take hidden names.
  bool no_unnamed_files;
  std::size_t length;         // of the path below, up to and with its last '/'
  char path[UTF8_NAME_SIZE];  // relative to the working directory
};
target_directory directories[DIRECTORY_SLOTS];
int directory_count = 0;
int oldest_directory = 0;
// The slot of the output file's directory, while there is an output file.
target_directory* output_directory = nullptr;
// This process's id, for hidden names; 0 until the first one.
long process_id = 0;
// The local time zone is read once: TZ is pinned before the first stamp.
bool zone_pinned = false;

// One stream serves every output file of the process, made on first use:
// a stream per file would cost an allocation and a system call each. It
// writes to stream_fd, the open output file's descriptor; -1 drops what it
// is given (a file given up).
std::FILE* shared_stream = nullptr;
int stream_fd = -1;

ssize_t write_to_output_fd(void*, const char* bytes, std::size_t count) {
  if (stream_fd < 0) return static_cast<ssize_t>(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = write(stream_fd, bytes + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<std::size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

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

// The directory descriptor stays open: it is this run's, in directories.
void forget_output_file() {
  hidden_name_set = 0;
  output_directory = nullptr;
  output_state.fd = -1;
  output_state.directory = -1;
  output_state.name[0] = '\0';
  output_state.temp_name[0] = '\0';
}

// Whether linking by descriptor (AT_EMPTY_PATH) is still worth a try this
// run: most callers lack the right to it, and the first refusal says so for
// the whole run.
bool empty_path_links = true;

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

int create_hidden_file(int directory);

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

// Names the file under its final name from its descriptor, never replacing
// a file, and forgets it (the descriptor stays open); a hidden name is gone
// afterwards in every outcome. An unnamed file that cannot be linked here
// is copied to a hidden name first, whose descriptor `copy` then gives (to
// be closed by the caller; else -1). Where the file system has no hard
// links the hidden name is renamed, after checking that it still names the
// file written; `renamed` tells that this was done. 0, or the errno of the
// failure (ENOSPC or EDQUOT: the disk is full).
int name_output_file(bool* renamed, int* copy) {
  bool was_renamed = false;
  int result = 0;
  *copy = -1;
  if (output_state.fd >= 0) result = link_descriptor();
  if (output_state.fd >= 0 && output_state.temp_name[0] == '\0' &&
      unnamed_file_unlinkable(result)) {
    if (output_directory != nullptr) output_directory->no_unnamed_files = true;
    *copy = copy_to_hidden_file();
    if (*copy < 0) {
      result = errno;
    } else {
      output_state.fd = *copy;
      result = link_descriptor();
    }
  }
  if (output_state.fd >= 0 && output_state.temp_name[0] != '\0') {
    // ENOENT: neither /proc nor the right to link a descriptor.
    bool moved = false;
    if (no_hard_links(result) || result == ENOENT) {
      result = rename_hidden_name(&moved);
      was_renamed = result == 0;
    }
    // Gone in every outcome: renamed, linked, or dropped after a failure.
    if (moved) {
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

// The directory that holds the last component of `path`, from this run's
// table or walked now, and in `last` where that component starts; nullptr
// when it cannot be reached without a link.
target_directory* directory_of(const char* path, const char** last) {
  const char* slash = std::strrchr(path, '/');
  const std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
  *last = path + length;
  for (int i = 0; i < directory_count; ++i)
    if (directories[i].length == length && std::memcmp(directories[i].path, path, length) == 0)
      return &directories[i];
  const char* walked = nullptr;
  const int fd = open_parent_without_links(path, &walked);
  if (fd < 0) return nullptr;
  target_directory* slot = nullptr;
  if (directory_count < DIRECTORY_SLOTS) {
    slot = &directories[directory_count++];
  } else {
    slot = &directories[oldest_directory];
    close(slot->fd);
    oldest_directory = (oldest_directory + 1) % DIRECTORY_SLOTS;
  }
  slot->fd = fd;
  slot->name_max = fpathconf(fd, _PC_NAME_MAX);
  slot->no_unnamed_files = false;
  slot->length = length;
  std::memcpy(slot->path, path, length);
  return slot;
}

bool unnamed_file_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Creates a hidden file in `directory`, recorded in output_state before
// it exists, so that a signal at any moment finds the name to remove.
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

}  // namespace

int file_exists(const char* path) {
  // Any directory entry counts, a dangling link included.
  struct stat info {};
  return lstat(path, &info) == 0 ? 1 : 0;
}

std::FILE* create_output_file(const char* path, bool text, bool* exists) {
  *exists = false;
  const char* name = nullptr;
  target_directory* target = directory_of(path, &name);
  std::size_t length = std::strlen(name);
  // Any directory entry counts as the name taken, a dangling link
  // included; where the directory cannot be reached without a link, the
  // path as it stands tells.
  struct stat info {};
  if (target == nullptr || length == 0) {
    *exists = file_exists(path) != 0;
    return nullptr;
  }
  const int directory = target->fd;
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
    return nullptr;
  }
  // What a create under the final name would refuse is refused here, before
  // the entry's line: an unnamed file would open all the same.
  if (length >= sizeof output_state.name ||
      (target->name_max > 0 && length > static_cast<std::size_t>(target->name_max)))
    return nullptr;
  int fd = -1;
  // Readable too: should it not be linkable, its data is copied.
  const bool unnamed = use_unnamed_files && !target->no_unnamed_files;
  if (unnamed) fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0 && unnamed && unnamed_file_unsupported(errno)) target->no_unnamed_files = true;
  if (fd < 0 && (!unnamed || target->no_unnamed_files)) fd = create_hidden_file(directory);
  if (fd < 0) return nullptr;
  output_state.fd = fd;
  output_state.directory = directory;
  output_directory = target;
  std::memcpy(output_state.name, name, length + 1);
  // Text and binary are written alike on this host.
  (void)text;
  if (shared_stream == nullptr) {
    shared_stream = fopencookie(nullptr, "w", {nullptr, write_to_output_fd, nullptr, nullptr});
    if (shared_stream == nullptr) {
      drop_output_file();
      close(fd);
      return nullptr;
    }
    std::setvbuf(shared_stream, output_buffer, _IOFBF, sizeof output_buffer);
  }
  std::clearerr(shared_stream);
  stream_fd = fd;
  return shared_stream;
}

namespace {

// Ends the stream's service to the file it wrote, whose data has been
// flushed or is given up, and closes that file.
void release_stream() {
  if (stream_fd < 0) return;
  const int fd = stream_fd;
  stream_fd = -1;
  std::fflush(shared_stream);
  std::clearerr(shared_stream);
  close(fd);
}

}  // namespace

namespace {

// Sets the date-time and the read-only bit through the written file's own
// descriptor.
int set_time_and_mode(int fd, std::uint32_t date_time, std::uint16_t attributes,
                      std::uint8_t host_system) {
  // The stamp is local time; fields out of range are normalised by mktime
  // rather than refused, so no stamp can fail the extraction. Without TZ,
  // mktime reads the system's zone file again at every call: TZ naming that
  // same file makes it read once.
  if (!zone_pinned) {
    zone_pinned = true;
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 1);
  }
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
  int copy = -1;
  int result = name_output_file(&renamed, &copy);
  // A rename may reset the time (FAT through FUSE does), and a copy has
  // its own: set again.
  if (renamed || copy >= 0)
    set_time_and_mode(copy >= 0 ? copy : fd, date_time, attributes, host_system);
  if (copy >= 0) close(copy);
  release_stream();
  output_file = nullptr;
  if (result == ENOSPC || result == EDQUOT) fatal(CANT_WRITE, "");
  return result;
}

void write_output_file(const std::uint8_t* bytes, std::size_t count) {
  if (std::fwrite(bytes, 1, count, output_file) != count) fatal(CANT_WRITE, "");
}

void keep_output_file() {
  if (output_file != nullptr) std::fflush(output_file);
  int copy = -1;
  name_output_file(nullptr, &copy);
  if (copy >= 0) close(copy);
}

void discard_output_file() {
  signals_guarded = false;
  empty_path_links = true;
  process_id = 0;
  output_directory = nullptr;
  drop_output_file();
  for (int i = 0; i < directory_count; ++i) close(directories[i].fd);
  directory_count = 0;
  oldest_directory = 0;
  if (output_file == shared_stream) {
    release_stream();
  } else if (output_file != nullptr) {
    std::fclose(output_file);
  }
  output_file = nullptr;
}

}  // namespace zalx
