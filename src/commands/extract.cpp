// What E, X and T do with one entry: skip rules, output name, the refusal to
// overwrite, decoding, date-time and attributes, and the CRC verdict. Every
// entry that does not end the run gets exactly one line. Names are used and
// shown in their host form (a DOS name in UTF-8).
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "commands/commands.h"

namespace zalx {

namespace {

// The bit of entry_type that picks the open mode: set, text; clear, binary.
// Only TYPE_BINARY and TYPE_TEXT get this far.
constexpr std::int16_t TEXT_MODE_BIT = 1;
static_assert((TYPE_TEXT & TEXT_MODE_BIT) != 0 && (TYPE_BINARY & TEXT_MODE_BIT) == 0,
              "the bit tells the two types apart");

void print_verdict() {
  if (crc_value() == entry_header.data_crc) {
    std::fputs(CRC_OK, stdout);
  } else {
    std::fputs(CRC_ERROR, stdout);
    ++error_count;
  }
}

// The entry's line when its output file cannot be made or named.
void report_cant_open(const char* path) {
  print_with_name(CANT_OPEN, path);
  std::putchar('\n');
  ++error_count;
}

// The output path of the current entry for E or X, in host form: '/' and
// UTF-8 (`path` holds UTF8_NAME_SIZE bytes for a whole name).
void build_output_path(std::span<char> path, char command_letter) {
  const char* name = command_letter == 'E' ? entry_name_part() : entry_header.entry_name;
  host_name(path, name, entry_header.host_system);
  to_host_separators(path.data());
}

// False for an absolute path, a drive, or a '..' component. `path` is in
// host form: every '\' has become '/'.
bool is_safe_output_path(const char* path) {
  if (path[0] == '/' || std::strchr(path, ':') != nullptr) return false;
  for (const char* component = path;;) {
    std::size_t length = std::strcspn(component, "/");
    if (length == 2 && component[0] == '.' && component[1] == '.') return false;
    if (component[length] == '\0') return true;
    component += length + 1;
  }
}

}  // namespace

int extract_entry() {
  if (check_supported() < 0) {
    ++error_count;
    return 0;
  }
  test_mode = false;
  char path[UTF8_NAME_SIZE];
  build_output_path(path, command);
  bool text = (entry_header.entry_type & TEXT_MODE_BIT) != 0;
  bool exists = false;
  output_file = nullptr;
  if (is_safe_output_path(path))
    output_file = create_output_file(path, text, &exists);
  else
    exists = file_exists(path) != 0;
  if (exists) {
    print_with_name(EXISTS, path, NAME_COLUMN_WIDTH);
    print_with_name(SKIPPED, path);
    skip_entry_data();
    ++error_count;
    return 0;
  }
  if (output_file == nullptr) {
    report_cant_open(path);
    skip_entry_data();
    return 0;
  }
  print_with_name(EXTRACTING, path, NAME_COLUMN_WIDTH);
  if (entry_header.host_system != 0 && entry_header.entry_type == TYPE_BINARY)
    std::fputs(BINARY_FILE, stdout);
  std::fputs(BEFORE_PROGRESS, stdout);
  crc_start();
  decode_entry();
  // A name that appeared while the entry was decoded is not replaced: the
  // data is dropped and the entry fails on its line.
  if (finish_output_file(entry_header.date_time, entry_header.attributes,
                         entry_header.host_system) != 0) {
    report_cant_open(path);
    return 0;
  }
  print_verdict();
  return 1;
}

int test_entry() {
  if (check_supported() < 0) return 0;
  test_mode = true;
  char name[UTF8_NAME_SIZE];
  host_name(name, entry_header.entry_name, entry_header.host_system);
  print_with_name(TESTING, name, NAME_COLUMN_WIDTH);
  std::fputs(BEFORE_PROGRESS, stdout);
  crc_start();
  decode_entry();
  print_verdict();
  return 1;
}

void release_command_buffers() { release_decode_buffers(); }

}  // namespace zalx
