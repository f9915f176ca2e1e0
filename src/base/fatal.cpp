// Every unrecoverable condition ends here with one framed message and
// status 1.
//
// An output file still being written is named before the message: what was
// written stays on disk, the stream flushed first.
#include <cstdio>

#include "base/base.h"

namespace zalx {

void fatal(const char* format, const char* argument) {
  keep_output_file();
  std::putchar('\n');
  // The formats are the fixed message texts; each uses at most a text and
  // then an integer conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  std::printf(format, argument, static_cast<int>(error_count));
#pragma GCC diagnostic pop
  std::putchar('\n');
  end_process(1);
}

}  // namespace zalx
