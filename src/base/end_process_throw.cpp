// The ending linked into unit tests and fuzz targets: instead of leaving the
// process it throws, so one run can end and the next begin. Standard output
// is flushed first so that a caught ending looks like a real one.
#include <cstdio>

#include "base/base.h"

namespace zalx {

void end_process(int status) {
  std::fflush(stdout);
  throw process_ended{status};
}

}  // namespace zalx
