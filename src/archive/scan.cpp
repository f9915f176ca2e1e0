// Finds where the archive begins: the first offset below SCAN_LIMIT at which
// a header block passes the mark, size and CRC tests. A rejected candidate
// is searched again from its second byte, so a block inside it is found.
#include <cstdio>

#include "archive/archive.h"

namespace zalx {

std::int64_t find_archive_start(std::FILE* stream) {
  std::int64_t start = ::ftello(stream);
  ::fseeko(stream, 0, SEEK_END);
  std::int64_t length = ::ftello(stream);
  std::int64_t limit = length - 2;
  if (limit > SCAN_LIMIT) limit = SCAN_LIMIT;

  std::int64_t pos = start;
  while (pos < limit) {
    ::fseeko(stream, static_cast<off_t>(pos), SEEK_SET);
    std::uint8_t in_hand = read_archive_byte(stream);
    bool found = false;
    // Reads at most up to offset limit, which is at most length - 2.
    while (pos < limit) {
      std::uint8_t next = read_archive_byte(stream);
      if (in_hand == 0x60 && next == 0xEA) {
        found = true;
        break;
      }
      ++pos;
      in_hand = next;
    }
    if (!found) return -1;

    std::uint16_t size = read_archive_word(stream);
    if (size > MAX_HEADER_SIZE) {
      ++pos;
      continue;
    }
    crc_start();
    read_with_crc(header_buffer, size, stream);
    std::uint32_t stored = read_archive_long(stream);
    if (stored == crc_value()) {
      ::fseeko(stream, static_cast<off_t>(pos), SEEK_SET);
      return pos;
    }
    ++pos;
  }
  return -1;
}

}  // namespace zalx
