// The archive name is normalised to upper case the DOS way, but this host's
// file names are case-sensitive: each component of the path is matched
// exactly first, else to the directory entry equal to it ignoring ASCII
// letter case (the first in byte order when several are). The path is
// built in the caller's buffer, component by component.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "base/base.h"

namespace zalx {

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

}  // namespace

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

}  // namespace zalx
