// How every command prints a line that names an entry: the name as the
// console may show it (shown_name), padded to its column, put into the
// line's one text from messages.h. One function, so that no command prints
// a stored name's control bytes or miscounts a UTF-8 name's width.
#include <cstdio>

#include "commands/commands.h"

namespace zalx {

void print_with_name(const char* format, const char* name, std::size_t width) {
  char shown[SHOWN_NAME_SIZE];
  shown_name(shown, name, width);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::printf(format, shown);
#pragma GCC diagnostic pop
}

}  // namespace zalx
