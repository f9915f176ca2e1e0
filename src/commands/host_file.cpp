// The output file on this host: created exclusively and never through a
// symbolic link (not even a linked directory on the way), the DOS stamp
// carried over as local modification and access time, and the DOS
// read-only attribute as the loss of every write permission.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "commands/commands.h"

namespace zalx {

namespace {

// Opens `path` relative to the working directory, walking its directories
// one by one without following a link; the last component is opened with
// `flags` plus O_NOFOLLOW. Gives the descriptor, or -1.
int open_without_links(const char* path, int flags, mode_t mode) {
  char component[NAME_SIZE];
  int directory = AT_FDCWD;
  const char* rest = path;
  for (;;) {
    std::size_t length = std::strcspn(rest, "/");
    if (length >= sizeof component) break;
    std::memcpy(component, rest, length);
    component[length] = '\0';
    if (rest[length] == '\0') {
      int fd = length == 0 ? -1
                           : openat(directory, component, flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (directory != AT_FDCWD) close(directory);
      return fd;
    }
    rest += length + 1;
    if (length == 0) continue;  // a doubled separator
    int next = openat(directory, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory != AT_FDCWD) close(directory);
    if (next < 0) return -1;
    directory = next;
  }
  if (directory != AT_FDCWD) close(directory);
  return -1;
}

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 256 * 1024;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

int file_exists(const char* path) {
  // Any directory entry counts, a dangling link included.
  struct stat info {};
  return lstat(path, &info) == 0 ? 1 : 0;
}

std::FILE* create_output_file(const char* path, bool text) {
  int fd = open_without_links(path, O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
  if (fd < 0) return nullptr;
  // Text and binary are written alike on this host.
  std::FILE* stream = fdopen(fd, text ? "w" : "wb");
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  // Whole windows go out in few, large writes.
  std::setvbuf(stream, nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
  return stream;
}

int set_time_and_mode(const char* path, std::uint32_t date_time, std::uint16_t attributes,
                      std::uint8_t host_system) {
  int fd = open_without_links(path, O_RDONLY, 0);
  if (fd < 0) return -1;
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
    if (fstat(fd, &info) != 0 || fchmod(fd, info.st_mode & 07777 & ~WRITE_BITS) != 0) {
      close(fd);
      return -1;
    }
  }
  close(fd);
  return result;
}

}  // namespace zalx
