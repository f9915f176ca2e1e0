// What E, X and T do with one entry: skip rules, output name, the refusal to
// overwrite, decoding, date-time and attributes, and the CRC verdict. Every
// entry that does not end the run gets exactly one line.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "commands/commands.h"
#include "decode/decode.h"
#include "driver/driver.h"

namespace zalx {

namespace {

// Runs the entry's decoder, then skips the data it left untaken, so that
// the stream stands where the next header block begins.
void decode_entry() {
  crc = 0xFFFFFFFFu;
  switch (entry_header.method) {
    case 0:
      copy_stored();
      break;
    case 4:
      decode_fast();
      break;
    default:
      decode_huffman_lz();
      break;
  }
  skip_untaken_data();
}

void print_verdict() {
  if ((crc ^ 0xFFFFFFFFu) == entry_header.data_crc) {
    std::printf("CRC OK\n");
  } else {
    std::printf("CRC error!\n");
    ++error_count;
  }
}

}  // namespace

void build_output_path(char* path, char command_letter) {
  const char* name = entry_header.entry_name;
  if (command_letter == 'E') {
    // A name_pos outside the stored name (a malformed header) is held to
    // the name's ends: the name is never read outside its buffer.
    auto length = static_cast<std::int32_t>(std::strlen(name));
    std::int32_t start = entry_header.name_pos;
    if (start < 0) start = 0;
    if (start > length) start = length;
    name += start;
  }
  copy_bounded(path, name, NAME_SIZE);
  to_host_separators(path);
}

bool is_safe_output_path(const char* path) {
  if (path[0] == '/' || path[0] == '\\' || std::strchr(path, ':') != nullptr) return false;
  for (const char* component = path;;) {
    std::size_t length = std::strcspn(component, "/\\");
    if (length == 2 && component[0] == '.' && component[1] == '.') return false;
    if (component[length] == '\0') return true;
    component += length + 1;
  }
}

int extract_entry() {
  if (check_supported() < 0) {
    ++error_count;
    return 0;
  }
  test_mode = false;
  char path[NAME_SIZE];
  build_output_path(path, command);
  if (file_exists(path) != 0) {
    std::printf("%-25s exists, ", path);
    std::printf("Skipped %s\n", path);
    skip_entry_data();
    ++error_count;
    return 0;
  }
  bool text = (entry_header.entry_type & 1) != 0;
  output_file = is_safe_output_path(path) ? create_output_file(path, text) : nullptr;
  if (output_file == nullptr) {
    std::printf("Can't open %s", path);
    std::printf("\n");
    skip_entry_data();
    ++error_count;
    return 0;
  }
  std::printf("Extracting %-25s", path);
  if (entry_header.host_system != 0 && entry_header.entry_type == TYPE_BINARY)
    std::printf("  Binary file!");
  std::printf("  ");
  decode_entry();
  // Buffered bytes that cannot be written show only here; a file cut short
  // must not be reported as extracted.
  int closed = std::fclose(output_file);
  output_file = nullptr;
  if (closed != 0) fatal("Can't write file. Disk full?", "");
  set_time_and_mode(path, entry_header.date_time, entry_header.attributes,
                    entry_header.host_system);
  print_verdict();
  return 1;
}

int test_entry() {
  if (check_supported() < 0) return 0;
  test_mode = true;
  std::printf("Testing    %-25s", entry_header.entry_name);
  std::printf("  ");
  decode_entry();
  print_verdict();
  return 1;
}

}  // namespace zalx
