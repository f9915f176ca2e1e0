// What zalxinfo links where zalx links the console's fatal and progress
// indicator: fatal keeps the message, made exactly as zalx would print it,
// and jumps back to the archive's report, which ends with an error record
// so that the next archive can be read; progress shows nothing, the report
// being all that standard output carries.
#include <csetjmp>
#include <cstdio>

#include "base/base.h"
#include "info/info.h"

namespace zalx {

namespace info {

std::jmp_buf failure_return;
const char* failure_format = nullptr;
char failure_message[FAILURE_MESSAGE_SIZE];

}  // namespace info

void fatal(const char* format, const char* argument) {
  // The formats are the fixed message texts; each uses at most a text and
  // then an integer conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  std::snprintf(info::failure_message, sizeof info::failure_message, format, argument,
                static_cast<int>(error_count));
#pragma GCC diagnostic pop
  info::failure_format = format;
  std::longjmp(info::failure_return, 1);
}

void show_progress() {}

}  // namespace zalx
