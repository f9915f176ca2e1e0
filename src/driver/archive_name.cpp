// The archive argument from the command line to the open stream: its
// normalised name (upper case, default extension), the file tried first
// (the name as typed), and the host file it stands for where none is
// found as typed. The archive name is normalised to upper case the DOS way,
// but this host's file names are case-sensitive: each component of the
// path is matched exactly first, else to the directory entry equal to it
// ignoring ASCII letter case (the first in byte order when several are).
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/messages.h"
#include "driver/driver.h"

namespace zalx {

namespace {

// The normalised and the typed form of `argument` (`length` bytes) into
// buffers of length + 5 bytes: the extension goes on when the name part has
// none, and a last '.' (which only says "no extension") comes off both.
void normalise(const char* argument, std::size_t length, char* normalised, char* typed) {
  std::memcpy(normalised, argument, length + 1);
  std::memcpy(typed, argument, length + 1);
  upper_case(normalised);
  auto dir_length = static_cast<std::size_t>(split_path(normalised));
  if (length >= 1 && normalised[length - 1] == '.') {
    normalised[length - 1] = '\0';
    typed[length - 1] = '\0';
  } else if (std::strchr(normalised + dir_length, '.') == nullptr) {
    std::memcpy(normalised + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
    std::memcpy(typed + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
  }
}

// The whole normalised name of an argument too long for archive_name,
// kept reachable until the next one: fatal may end the run with it.
void* long_name_block = nullptr;

}  // namespace

void normalise_archive_name(const char* argument) {
  const std::size_t length = std::strlen(argument);
  const std::size_t room = length + std::strlen(DEFAULT_EXTENSION) + 1;
  if (room <= sizeof archive_name) {
    normalise(argument, length, archive_name, archive_typed_name);
    return;
  }
  // Too long to be opened, or nearly: normalised whole first, so that what
  // is refused, and printed, is that name and never a part of it.
  std::free(long_name_block);
  long_name_block = nullptr;
  auto* normalised = static_cast<char*>(alloc_checked_aligned(room * 2, 1, &long_name_block));
  normalise(argument, length, normalised, normalised + room);
  if (std::strlen(normalised) >= sizeof archive_name) fatal(CANT_OPEN, normalised);
  std::strcpy(archive_name, normalised);
  std::strcpy(archive_typed_name, normalised + room);
}

// --- the case-insensitive lookup -------------------------------------------

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b, std::size_t b_length) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b_length; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return a[i] == '\0' && i == b_length;
}

// A directory entry's name: at most 255 bytes and the terminator.
constexpr std::size_t ENTRY_NAME_SIZE = 256;

// The entry of `directory` (empty: the current one) equal to the `length`
// bytes of `component` ignoring case, into `best`; false if none.
bool find_ignoring_case(const char* directory, const char* component, std::size_t length,
                        char (&best)[ENTRY_NAME_SIZE]) {
  DIR* listing = opendir(directory[0] == '\0' ? "." : directory);
  if (listing == nullptr) return false;
  best[0] = '\0';
  while (const dirent* entry = readdir(listing)) {
    if (!equal_ignoring_case(entry->d_name, component, length)) continue;
    if (std::strlen(entry->d_name) >= ENTRY_NAME_SIZE) continue;
    if (best[0] == '\0' || std::strcmp(entry->d_name, best) < 0) std::strcpy(best, entry->d_name);
  }
  closedir(listing);
  return best[0] != '\0';
}

bool is_dot_component(const char* component, std::size_t length) {
  return (length == 1 && component[0] == '.') ||
         (length == 2 && component[0] == '.' && component[1] == '.');
}

// Finds the host file that `name` stands for, into `found`; false when
// nothing matches or it does not fit.
bool resolve_case_insensitive(const char* name, std::span<char> found) {
  if (found.empty()) return false;
  char* resolved = found.data();
  const std::size_t room = found.size();  // the terminator included
  std::size_t used = 0;
  resolved[0] = '\0';
  auto append = [&](const char* text, std::size_t length) {
    if (used + length + 1 > room) return false;
    std::memcpy(resolved + used, text, length);
    used += length;
    resolved[used] = '\0';
    return true;
  };
  auto separator = [](char c) { return c == '/' || c == '\\'; };

  const char* rest = name;
  if (separator(*rest) && !append("/", 1)) return false;
  if (separator(*rest)) ++rest;
  for (;;) {
    std::size_t length = 0;
    while (rest[length] != '\0' && !separator(rest[length])) ++length;
    bool last = rest[length] == '\0';
    if (length > 0) {
      std::size_t directory_end = used;
      if (!append(rest, length)) return false;
      struct stat info {};
      if (lstat(resolved, &info) != 0 && !is_dot_component(rest, length)) {
        resolved[directory_end] = '\0';
        char match[ENTRY_NAME_SIZE];
        if (!find_ignoring_case(resolved, rest, length, match)) return false;
        used = directory_end;
        if (!append(match, std::strlen(match))) return false;
      }
      if (!last && !append("/", 1)) return false;
    } else if (last && used == 0) {
      return false;  // an empty name names no file
    }
    if (last) return true;
    rest += length + 1;
  }
}

}  // namespace

// --- the open ---------------------------------------------------------------

std::FILE* open_archive(const char* name, const char* typed) {
  std::FILE* stream = typed != nullptr ? open_regular_file(typed, nullptr) : nullptr;
  char host_name[PATH_MAX];
  if (stream == nullptr && resolve_case_insensitive(name, host_name))
    stream = open_regular_file(host_name, nullptr);
  if (stream == nullptr) fatal(CANT_OPEN, name);
  return stream;
}

}  // namespace zalx
