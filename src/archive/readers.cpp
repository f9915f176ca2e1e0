// Readers that take numbers from the archive stream, for which the end of
// the file is a fatal condition; bytes come from the stream's own buffer.
#include <cstdio>

#include "archive/archive.h"
#include "base/messages.h"

namespace zalx {

std::uint8_t read_archive_byte(std::FILE* stream) {
  int c = getc_unlocked(stream);
  if (c == EOF) fatal(CANT_READ, "");
  return static_cast<std::uint8_t>(c);
}

std::uint16_t read_archive_word(std::FILE* stream) {
  unsigned low = read_archive_byte(stream);
  unsigned high = read_archive_byte(stream);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::uint32_t read_archive_long(std::FILE* stream) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8)
    value |= static_cast<std::uint32_t>(read_archive_byte(stream)) << shift;
  return value;
}

void read_with_crc(std::uint8_t* buffer, std::size_t count, std::FILE* stream) {
  std::size_t got = std::fread(buffer, 1, count, stream);
  update_crc(buffer, got);
}

}  // namespace zalx
