// The one text form of a packed DOS date-time. No field is checked against
// its range: every field fits its width, so the text is always 19
// characters.
#include <cstdio>

#include "base/base.h"

namespace zalx {

void format_date_time(std::span<char, DATE_TEXT_SIZE> buffer, std::uint32_t stamp) {
  std::snprintf(buffer.data(), buffer.size(), "%04u-%02u-%02u %02u:%02u:%02u",
                (stamp >> 25) + 1980u, (stamp >> 21) & 0x0Fu, (stamp >> 16) & 0x1Fu,
                (stamp >> 11) & 0x1Fu, (stamp >> 5) & 0x3Fu, (stamp & 0x1Fu) * 2u);
}

}  // namespace zalx
