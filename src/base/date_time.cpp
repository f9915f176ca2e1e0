// The packed DOS date-time: unpacked in one place, for its one text form and
// for the host's file times. No field is checked against its range: every
// field fits its width, so the text is always 19 characters.
#include <cstdio>

#include "base/base.h"

namespace zalx {

dos_date_time unpack_date_time(std::uint32_t stamp) {
  return {(stamp >> 25) + 1980u, (stamp >> 21) & 0x0Fu, (stamp >> 16) & 0x1Fu,
          (stamp >> 11) & 0x1Fu, (stamp >> 5) & 0x3Fu,  (stamp & 0x1Fu) * 2u};
}

void format_date_time(std::span<char, DATE_TEXT_SIZE> buffer, std::uint32_t stamp) {
  const dos_date_time t = unpack_date_time(stamp);
  std::snprintf(buffer.data(), buffer.size(), "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
}

}  // namespace zalx
