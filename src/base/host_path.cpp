// The archive name is normalised to upper case the DOS way, but this host's
// file names are case-sensitive: each component of the path is matched
// exactly first, else to the directory entry equal to it ignoring ASCII
// letter case (the first in byte order when several are).
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "base/base.h"

namespace zalx {

namespace {

bool path_exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return a[i] == '\0' && i == b.size();
}

// The entry of `directory` equal to `component` ignoring case; empty if none.
std::string find_ignoring_case(const std::string& directory, const std::string& component) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return {};
  std::string best;
  while (const dirent* entry = readdir(listing)) {
    if (!equal_ignoring_case(entry->d_name, component)) continue;
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(listing);
  return best;
}

}  // namespace

bool resolve_case_insensitive(const char* name, std::span<char> found) {
  std::string host(name);
  for (char& c : host)
    if (c == '\\') c = '/';
  std::string resolved = host.size() > 0 && host[0] == '/' ? "/" : "";
  std::size_t start = resolved.size();
  while (start <= host.size()) {
    std::size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    std::string component = host.substr(start, end - start);
    bool last = end == host.size();
    if (!component.empty()) {
      std::string directory = resolved;
      std::string candidate = directory + component;
      if (!path_exists(candidate) && component != "." && component != "..") {
        std::string match = find_ignoring_case(directory, component);
        if (match.empty()) return false;
        candidate = directory + match;
      }
      resolved = candidate;
      if (!last) resolved += '/';
    } else if (last && resolved.empty()) {
      return false;  // an empty name names no file
    }
    start = end + 1;
  }
  if (resolved.size() + 1 > found.size()) return false;
  std::memcpy(found.data(), resolved.c_str(), resolved.size() + 1);
  return true;
}

}  // namespace zalx
