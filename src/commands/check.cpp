// The skip rules that extract and test share; the first rule that applies
// decides, and the reason and "Skipped" form one line.
#include <cstdio>

#include "base/messages.h"
#include "commands/commands.h"

namespace zalx {

namespace {

constexpr std::uint8_t MAX_NEEDED_VERSION = 3;

}  // namespace

skip_rule entry_skip_rule() {
  const header_fields& h = entry_header;
  if (h.needed_version > MAX_NEEDED_VERSION) return SKIP_VERSION;
  if ((h.entry_flags & FLAG_ENCRYPTED) != 0) return SKIP_ENCRYPTED;
  if (h.method > MAX_METHOD ||
      (h.method == METHOD_UNARY_LZ && h.writer_version == WRITER_WITHOUT_METHOD_4))
    return SKIP_METHOD;
  if (h.entry_type != TYPE_BINARY && h.entry_type != TYPE_TEXT) return SKIP_TYPE;
  return SKIP_NONE;
}

int check_supported() {
  const header_fields& h = entry_header;
  switch (entry_skip_rule()) {
    case SKIP_NONE: return 0;
    case SKIP_VERSION: std::printf(UNSUPPORTED_VERSION, h.needed_version); break;
    case SKIP_ENCRYPTED: std::fputs(ENCRYPTED, stdout); break;
    case SKIP_METHOD: std::printf(UNSUPPORTED_METHOD, h.method); break;
    case SKIP_TYPE: std::printf(UNSUPPORTED_TYPE, h.entry_type); break;
  }
  char name[UTF8_NAME_SIZE];
  host_name(name, h.entry_name, h.host_system);
  print_with_name(SKIPPED, name);
  skip_entry_data();
  return -1;
}

}  // namespace zalx
