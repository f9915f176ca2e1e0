// Reads and checks one header block into entry_header and leaves the stream
// at the entry's data; skips an entry's data; cleans stored names.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"

namespace zalx {

header_fields entry_header;
std::uint8_t header_buffer[MAX_HEADER_SIZE + 1];
std::uint32_t header_crc = 0;

namespace {

// The next byte of the basic header to take while its fields are decoded.
const std::uint8_t* header_cursor = header_buffer;

std::uint8_t next_header_byte() { return *header_cursor++; }

std::uint16_t next_header_word() {
  unsigned low = next_header_byte();
  unsigned high = next_header_byte();
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::uint32_t next_header_long() {
  std::uint32_t low = next_header_word();
  std::uint32_t high = next_header_word();
  return low | (high << 16);
}

// Another host's names are 7-bit: its bytes lose bit 7.
void strip_high_bits(char* text) {
  std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(text[i] & 0x7F);
}

void slashes_to_backslashes(char* text) {
  for (; *text != '\0'; ++text)
    if (*text == '/') *text = '\\';
}

}  // namespace

int read_header(int is_main, std::FILE* stream, const char* name) {
  std::uint16_t mark = read_archive_word(stream);
  if (mark != HEADER_MARK) {
    if (is_main != 0) fatal(NOT_AN_ARCHIVE, name);
    fatal(BAD_HEADER, "");
  }
  entry_header.header_size = read_archive_word(stream);
  if (entry_header.header_size == 0) return 0;
  if (entry_header.header_size > MAX_HEADER_SIZE) fatal(BAD_HEADER, "");

  crc_start();
  read_with_crc(header_buffer, entry_header.header_size, stream);
  header_crc = read_archive_long(stream);
  if (header_crc != crc_value()) fatal(HEADER_CRC_ERROR, "");

  // A block shorter than its fixed fields, or whose name runs to its end
  // without a NUL, is read with the missing bytes taken as zero: nothing of
  // an earlier block shows through, and every name ends inside the buffer.
  std::memset(header_buffer + entry_header.header_size, 0,
              sizeof header_buffer - entry_header.header_size);

  header_cursor = header_buffer;
  entry_header.fixed_size = next_header_byte();
  entry_header.writer_version = next_header_byte();
  entry_header.needed_version = next_header_byte();
  entry_header.host_system = next_header_byte();
  entry_header.entry_flags = next_header_byte();
  entry_header.method = next_header_byte();
  entry_header.entry_type = next_header_byte();
  next_header_byte();  // offset 7 is not used
  entry_header.date_time = next_header_long();
  entry_header.compressed_size = static_cast<std::int32_t>(next_header_long());
  entry_header.original_size = static_cast<std::int32_t>(next_header_long());
  entry_header.data_crc = next_header_long();
  entry_header.name_pos = static_cast<std::int16_t>(next_header_word());
  entry_header.attributes = next_header_word();
  entry_header.aux_word = next_header_word();

  copy_bounded(entry_header.entry_name,
               reinterpret_cast<const char*>(header_buffer) + entry_header.fixed_size, NAME_SIZE);
  if (entry_header.host_system != 0) strip_high_bits(entry_header.entry_name);
  if ((entry_header.entry_flags & FLAG_SLASHES) != 0)
    slashes_to_backslashes(entry_header.entry_name);

  // Extended headers are only passed over; the distance wraps in 16 bits.
  for (std::uint16_t size = read_archive_word(stream); size != 0; size = read_archive_word(stream))
    std::fseek(stream, static_cast<std::uint16_t>(size + 4), SEEK_CUR);
  return 1;
}

std::uint32_t archive_modified_stamp() {
  return static_cast<std::uint32_t>(entry_header.compressed_size);
}

void skip_forward(std::uint32_t count) {
  if (count != 0) ::fseeko(archive_file, static_cast<off_t>(count), SEEK_CUR);
}

// A size with the top bit set is taken as an unsigned count: the stream never
// moves backwards, so no header block can come back again and again.
void skip_entry_data() { skip_forward(static_cast<std::uint32_t>(entry_header.compressed_size)); }

const char* entry_name_part() {
  auto length = static_cast<std::int32_t>(std::strlen(entry_header.entry_name));
  std::int32_t start = entry_header.name_pos;
  if (start < 0) start = 0;
  if (start > length) start = length;
  return entry_header.entry_name + start;
}

}  // namespace zalx
