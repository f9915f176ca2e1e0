// Finds where the archive begins: the first offset below the scan limit
// (SCAN_LIMIT for zalx) at which a header block passes the mark, size and
// CRC tests. A rejected candidate is searched again from its second byte,
// so a block inside it is found.
// Past one move at the start, which tells the stream its offset, the stream
// is moved only to go back: each move costs a system call, even one inside
// the stream's buffer.
#include <sys/stat.h>

#include <cstdio>

#include "archive/archive.h"

namespace zalx {

namespace {

// The file's length, from its status: an archive is a regular file (both
// front ends refuse any other at open), so its status has the length.
std::int64_t stream_length(std::FILE* stream) {
  struct stat info {};
  if (fstat(fileno(stream), &info) != 0) return 0;
  return info.st_size;
}

}  // namespace

std::int64_t find_archive_start(std::FILE* stream, std::int64_t scan_limit) {
  // A move, where ftello alone would only ask: the stream then knows its
  // offset, so that the move back to a block found inside its buffer stays
  // there instead of reading the buffer again.
  ::fseeko(stream, 0, SEEK_CUR);
  std::int64_t start = ::ftello(stream);
  std::int64_t limit = stream_length(stream) - 2;
  if (limit > scan_limit) limit = scan_limit;

  std::int64_t pos = start;
  while (pos < limit) {
    if (pos != start) ::fseeko(stream, static_cast<off_t>(pos), SEEK_SET);
    std::uint8_t in_hand = read_archive_byte(stream);
    bool found = false;
    // Reads at most up to offset limit, which is at most length - 2.
    while (pos < limit) {
      std::uint8_t next = read_archive_byte(stream);
      if ((in_hand | (next << 8)) == HEADER_MARK) {  // a little-endian word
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
