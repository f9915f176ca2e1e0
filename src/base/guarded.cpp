// The archive's open and every allocation: a failure ends the run with its
// fatal message here, so that no caller ever sees one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/base.h"
#include "base/messages.h"

namespace zalx {

namespace {

// Only a regular file is read as an archive. The open does not block, so
// that a FIFO is refused like a directory instead of waiting for a writer.
// Reads block again after it: O_NONBLOCK is the one status flag the open
// set that a later F_SETFL can change, so none other need be read first.
std::FILE* open_file(const char* name, const char* mode) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  std::FILE* stream = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, O_RDONLY) == 0)
    stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  return stream;
}

}  // namespace

std::FILE* open_checked(const char* name, const char* mode, const char* typed) {
  std::FILE* stream = typed != nullptr ? open_file(typed, mode) : nullptr;
  char host_name[PATH_MAX];
  if (stream == nullptr && resolve_case_insensitive(name, host_name))
    stream = open_file(host_name, mode);
  if (stream == nullptr) fatal(CANT_OPEN, name);
  return stream;
}

void* alloc_checked(std::uint16_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  return block;
}

void* alloc_checked_aligned(std::size_t size, std::size_t alignment, void** taken) {
  std::size_t slack = alignment > alignof(std::max_align_t) ? alignment - 1 : 0;
  void* block = size <= SIZE_MAX - slack ? std::malloc(size + slack) : nullptr;
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  *taken = block;
  auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<void*>((address + alignment - 1) & ~(alignment - 1));
}

}  // namespace zalx
