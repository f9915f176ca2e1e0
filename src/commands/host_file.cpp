// The output file on this host: written as an unnamed file in its target
// directory (walked without following a symbolic link), so that a signal
// leaves nothing under the entry's name; it gets the DOS stamp as local
// modification and access time and the read-only attribute as the loss of
// every write permission through its own descriptor, and is then linked
// under its name, never replacing one that appeared meanwhile. Where the
// file system has no unnamed files a hidden name stands in, removed on
// every way out; where it has no hard links either (FAT), that name is
// renamed once it is checked to be still the file written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/messages.h"
#include "commands/commands.h"

namespace zalx {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
// Whole windows go out in few, large writes; 128 KiB keeps the peak memory
// of an extraction well under 2 MiB. One file is open at a time.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 128 * 1024;
char output_buffer[OUTPUT_BUFFER_SIZE];
// Hidden names tried in turn before the open gives up.
constexpr int HIDDEN_NAME_TRIES = 100;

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

// Creates a hidden file in `directory`, recorded in pending_output before
// it exists, so that a signal at any moment finds the name to remove.
int create_hidden_file(int directory) {
  pending_output.directory = directory;
  for (int attempt = 0; attempt < HIDDEN_NAME_TRIES; ++attempt) {
    std::snprintf(pending_output.temp_name, sizeof pending_output.temp_name,
                  ".zalx-%ld-%d.part", static_cast<long>(getpid()), attempt);
    guard_hidden_names();
    int fd = openat(directory, pending_output.temp_name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
    if (fd >= 0) return fd;
    int error = errno;
    pending_output.temp_name[0] = '\0';
    guard_hidden_names();
    if (error != EEXIST) break;
  }
  pending_output.directory = -1;
  return -1;
}

}  // namespace

bool use_unnamed_files = true;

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
  if (length == 0 || length >= sizeof pending_output.name ||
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
  pending_output.fd = fd;
  pending_output.directory = directory;
  std::memcpy(pending_output.name, name, length + 1);
  // Text and binary are written alike on this host.
  std::FILE* stream = fdopen(fd, text ? "w" : "wb");
  if (stream == nullptr) {
    drop_pending_output();
    close(fd);
    return nullptr;
  }
  std::setvbuf(stream, output_buffer, _IOFBF, sizeof output_buffer);
  return stream;
}

int finish_output_file(std::uint32_t date_time, std::uint16_t attributes,
                       std::uint8_t host_system) {
  // Buffered bytes that cannot be written show only here; a file cut short
  // must not be reported as extracted.
  if (std::fflush(output_file) != 0 || std::ferror(output_file) != 0) fatal(CANT_WRITE, "");
  const int fd = pending_output.fd;
  set_time_and_mode(fd, date_time, attributes, host_system);
  bool renamed = false;
  int result = link_pending_output(&renamed);
  // A rename may reset the time (FAT through FUSE does): set it again.
  if (renamed) set_time_and_mode(fd, date_time, attributes, host_system);
  std::fclose(output_file);
  output_file = nullptr;
  if (result == ENOSPC || result == EDQUOT) fatal(CANT_WRITE, "");
  return result;
}

int set_time_and_mode(int fd, std::uint32_t date_time, std::uint16_t attributes,
                      std::uint8_t host_system) {
  // The stamp is local time; fields out of range are normalised by mktime
  // rather than refused, so no stamp can fail the extraction.
  std::tm local{};
  local.tm_year = static_cast<int>(date_time >> 25) + 1980 - 1900;
  local.tm_mon = static_cast<int>((date_time >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((date_time >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((date_time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((date_time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(date_time & 0x1F) * 2;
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
    if (fstat(fd, &info) != 0 || fchmod(fd, info.st_mode & 07777 & ~WRITE_BITS) != 0)
      return -1;
  }
  return result;
}

}  // namespace zalx
