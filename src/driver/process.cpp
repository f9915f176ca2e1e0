// One run over one archive: open it, find its start, print its dates, hand
// each entry to the command, then the summary. The archive is read strictly
// front to back; every command leaves the stream at the next header.
#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "driver/driver.h"

namespace zalx {

char archive_name[ARCHIVE_NAME_SIZE];
char archive_typed_name[ARCHIVE_NAME_SIZE];
std::int64_t archive_start = -1;

namespace {

// The archive stream's buffer, 2048 bytes instead of the page the stream
// would take for itself, taken from the heap when the archive is open.
// Reads of entry data larger than it bypass it.
constexpr std::uint16_t ARCHIVE_BUFFER_SIZE = 2048;
// Taken once the archive is open, given back by close_archive.
char* archive_buffer = nullptr;

}  // namespace

void close_archive() {
  if (archive_file != nullptr) std::fclose(archive_file);
  archive_file = nullptr;
  std::free(archive_buffer);
  archive_buffer = nullptr;
}

void process_archive() {
  archive_file = open_archive(archive_name, archive_typed_name);
  std::printf(PROCESSING_ARCHIVE, archive_name);
  archive_buffer = static_cast<char*>(alloc_checked(ARCHIVE_BUFFER_SIZE));
  std::setvbuf(archive_file, archive_buffer, _IOFBF, ARCHIVE_BUFFER_SIZE);
  archive_start = find_archive_start(archive_file);
  if (archive_start < 0) fatal(NOT_AN_ARCHIVE, archive_name);
  if (read_header(1, archive_file, archive_name) == 0) fatal(INVALID_COMMENT_HEADER, "");

  // The date shown in the listing's summary: the modification date when one
  // is printed, else the creation date.
  char archive_date_text[DATE_TEXT_SIZE];
  format_date_time(archive_date_text, entry_header.date_time);
  std::printf(ARCHIVE_CREATED, archive_date_text);
  if (entry_header.writer_version >= 6) {
    format_date_time(archive_date_text, archive_modified_stamp());
    std::printf(ARCHIVE_MODIFIED, archive_date_text);
  }
  std::putchar('\n');

  std::int32_t entry_count = 0;
  while (read_header(0, archive_file, archive_name) == 1) {
    switch (command) {
      case 'E':
      case 'X':
        if (extract_entry() != 0) ++entry_count;
        break;
      case 'T':
        if (test_entry() != 0) ++entry_count;
        break;
      default:
        print_list_line(entry_count);
        skip_entry_data();
        ++entry_count;
        break;
    }
  }
  if (command == 'L')
    print_list_summary(entry_count, archive_date_text);
  else
    std::printf(FILE_COUNT, static_cast<int>(entry_count));
  close_archive();
}

}  // namespace zalx
