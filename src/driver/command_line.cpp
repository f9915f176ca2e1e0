// main's sequence: banner, command line, archive name, CRC table, run-state
// reset, the one run, and the verdict turned into the exit status. Also the
// three small string operations that other parts share.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "decode/decode.h"
#include "driver/driver.h"

namespace zalx {

void copy_bounded(char* destination, const char* source, std::int16_t size) {
  std::int16_t copied = 0;
  while (copied < size - 1 && source[copied] != '\0') {
    destination[copied] = source[copied];
    ++copied;
  }
  destination[copied > 0 ? copied : 0] = '\0';
}

void upper_case(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// '/' counts as a separator too: it is this host's own.
int split_path(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') last = p;
  return last == nullptr ? 0 : static_cast<int>(last - path) + 1;
}

void normalise_archive_name(const char* argument) {
  copy_bounded(archive_name, argument, NAME_SIZE);
  upper_case(archive_name);
  std::size_t length = std::strlen(archive_name);
  auto dir_length = static_cast<std::size_t>(split_path(archive_name));
  if (length >= 1 && archive_name[length - 1] == '.') {
    archive_name[length - 1] = '\0';
  } else if (std::strchr(archive_name + dir_length, '.') == nullptr) {
    // archive_name has room for the extension after 511 characters.
    std::memcpy(archive_name + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
  }
}

void reset_run_state() {
  release_decode_buffers();
  if (output_file != nullptr) std::fclose(output_file);
  if (archive_file != nullptr) std::fclose(archive_file);
  command = 'L';
  archive_name[0] = '\0';
  error_count = 0;
  spinner_index = 0;
  archive_file = nullptr;
  output_file = nullptr;
  test_mode = false;
  archive_start = -1;
  total_original = 0;
  total_compressed = 0;
}

int run_main(int argc, char** argv) {
  std::fputs(BANNER, stdout);
  int arguments = argc - 1;
  if (arguments == 0) return 0;
  if (arguments >= 3) return 1;
  reset_run_state();
  const char* archive_argument = argv[1];
  if (arguments == 2) {
    const char* word = argv[1];
    if (std::strlen(word) != 1) fatal("Bad ZALX command: %s", word);
    char letter[2] = {word[0], '\0'};
    upper_case(letter);
    command = letter[0];
    if (std::strchr(COMMAND_LETTERS, command) == nullptr) fatal("Bad ZALX command: %s", word);
    archive_argument = argv[2];
  }
  normalise_archive_name(archive_argument);
  build_crc_table();
  process_archive();
  if (error_count > 0) fatal("%sFound %5d error(s)!", "");
  return 0;
}

}  // namespace zalx
