// The one way an archive is opened, by zalx and zalxinfo alike: only a
// regular file is read. The open does not block, so that a FIFO is refused
// like a directory instead of waiting for a writer; reads block again after
// it: O_NONBLOCK is the one status flag the open set that a later F_SETFL
// can change, so none other need be read first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/base.h"

namespace zalx {

std::FILE* open_regular_file(const char* path, std::int64_t* size) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  std::FILE* stream = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, O_RDONLY) == 0)
    stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  if (size != nullptr) *size = info.st_size;
  return stream;
}

}  // namespace zalx
