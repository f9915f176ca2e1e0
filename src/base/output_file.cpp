// The output file of the entry being extracted: created and written. It
// is created as an unnamed file in its target directory (walked without
// following a symbolic link), so that a signal leaves nothing under the
// entry's name, or under a hidden name where there are no unnamed files
// (output_naming.cpp, which also names it); it gets the DOS stamp as local
// modification and access time and the read-only attribute as the loss of
// every write permission through its own descriptor before it is named.
// fatal keeps the file as it stands, so that what was written stays on
// disk.
//
// The steps: create, write, finish (stamp, name and close) for an entry
// done; keep (name as it stands) for fatal; discard (no name) for a new
// run. It lives at the bottom of the program because fatal needs it, and
// every decoded byte reaches it through write_output_file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/base.h"
#include "base/messages.h"
#include "base/output_naming.h"

namespace zalx {

output_file_state output_state = {nullptr, -1, -1, {}, {}};
bool use_unnamed_files = true;
// One file is open at a time.
char output_buffer[OUTPUT_BUFFER_SIZE];

namespace {

constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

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
// The local time zone is read once: TZ is pinned before the first stamp.
bool zone_pinned = false;

// One stream serves every output file of the process, made on first use:
// a stream per file would cost an allocation and a system call each. It
// writes to stream_fd, the open output file's descriptor; -1 discards what
// it is given (a file discarded).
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

// Where keep_file records that the output file's directory takes no
// unnamed file it can link.
bool* no_unnamed_files_flag() {
  return output_directory != nullptr ? &output_directory->no_unnamed_files : nullptr;
}

bool unnamed_file_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

void prepare_output_files() { std::signal(SIGXFSZ, SIG_IGN); }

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
      output_directory = nullptr;
      discard_file();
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
// flushed or is discarded, and closes that file.
void close_written_file() {
  if (stream_fd < 0) return;
  const int fd = stream_fd;
  stream_fd = -1;
  std::fflush(shared_stream);
  std::clearerr(shared_stream);
  close(fd);
}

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
  int result = keep_file(&renamed, &copy, no_unnamed_files_flag());
  output_directory = nullptr;
  // A rename may reset the time (FAT through FUSE does), and a copy has
  // its own: set again.
  if (renamed || copy >= 0)
    set_time_and_mode(copy >= 0 ? copy : fd, date_time, attributes, host_system);
  if (copy >= 0) close(copy);
  close_written_file();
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
  keep_file(nullptr, &copy, no_unnamed_files_flag());
  output_directory = nullptr;
  if (copy >= 0) close(copy);
}

void discard_output_file() {
  reset_naming();
  output_directory = nullptr;
  discard_file();
  for (int i = 0; i < directory_count; ++i) close(directories[i].fd);
  directory_count = 0;
  oldest_directory = 0;
  if (output_file == shared_stream) {
    close_written_file();
  } else if (output_file != nullptr) {
    std::fclose(output_file);
  }
  output_file = nullptr;
}

}  // namespace zalx
