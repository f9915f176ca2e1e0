// The small string operations that the archive name, the header reader and
// the commands share: bounded copies, letter case and path separators.
// Letters are ASCII only: names are DOS names.
#include "base/base.h"

namespace zalx {

void copy_bounded(char* destination, const char* source, std::int16_t size) {
  std::int16_t copied = 0;
  while (copied < size - 1 && source[copied] != '\0') {
    destination[copied] = source[copied];
    ++copied;
  }
  destination[copied] = '\0';
}

void upper_case(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// '/' counts as a separator too: it is this host's own.
int split_path(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') last = p;
  return last == nullptr ? 0 : static_cast<int>(last - path) + 1;
}

void to_host_separators(char* path) {
  for (; *path != '\0'; ++path)
    if (*path == '\\') *path = '/';
}

}  // namespace zalx
