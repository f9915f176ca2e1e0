// One run over one archive: open it, find its start, print its dates, hand
// each entry to the command, then the summary. The archive is read strictly
// front to back; every command leaves the stream at the next header.
#include <cstdio>

#include "archive/archive.h"
#include "commands/commands.h"
#include "driver/driver.h"

namespace zalx {

char command = 'L';
char archive_name[ARCHIVE_NAME_SIZE];
std::int32_t error_count = 0;
std::uint16_t spinner_index = 0;
std::FILE* archive_file = nullptr;
std::FILE* output_file = nullptr;
bool test_mode = false;
std::int64_t archive_start = -1;
std::int64_t total_original = 0;
std::int64_t total_compressed = 0;

namespace {

// Bytes of the date text and its terminator.
constexpr int DATE_TEXT_SIZE = 20;

}  // namespace

void format_date_time(char* buffer, std::uint32_t stamp) {
  std::snprintf(buffer, DATE_TEXT_SIZE, "%04u-%02u-%02u %02u:%02u:%02u",
                (stamp >> 25) + 1980u, (stamp >> 21) & 0x0Fu, (stamp >> 16) & 0x1Fu,
                (stamp >> 11) & 0x1Fu, (stamp >> 5) & 0x3Fu, (stamp & 0x1Fu) * 2u);
}

void process_archive() {
  archive_file = open_checked(archive_name, "rb");
  std::printf("Processing archive: %s\n", archive_name);
  archive_start = find_archive_start(archive_file);
  if (archive_start < 0) fatal("%s is not an ZAL archive", archive_name);
  ::fseeko(archive_file, static_cast<off_t>(archive_start), SEEK_SET);
  if (read_header(1, archive_file, archive_name) == 0) fatal("Invalid comment header", "");

  // The date shown in the listing's summary: the modification date when one
  // is printed, else the creation date.
  char archive_date_text[DATE_TEXT_SIZE];
  format_date_time(archive_date_text, entry_header.date_time);
  std::printf("Archive created: %s", archive_date_text);
  if (entry_header.writer_version >= 6) {
    format_date_time(archive_date_text, static_cast<std::uint32_t>(entry_header.compressed_size));
    std::printf(", modified: %s", archive_date_text);
  }
  std::printf("\n");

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
    std::printf("%5d file(s)\n", static_cast<int>(entry_count));
  std::fclose(archive_file);
  archive_file = nullptr;
}

}  // namespace zalx
