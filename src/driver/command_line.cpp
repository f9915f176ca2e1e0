// main's sequence: the standard descriptors held open, banner, command
// line, archive name, run-state reset, the one run, and the
// verdict turned into the exit status, which a failed console write makes 1.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "decode/decode.h"
#include "driver/driver.h"

namespace zalx {

void normalise_archive_name(const char* argument) {
  copy_bounded(archive_name, argument, NAME_SIZE);
  copy_bounded(archive_typed_name, argument, NAME_SIZE);
  upper_case(archive_name);
  std::size_t length = std::strlen(archive_name);
  auto dir_length = static_cast<std::size_t>(split_path(archive_name));
  if (length >= 1 && archive_name[length - 1] == '.') {
    // The dot only says "no extension": neither name keeps it.
    archive_name[length - 1] = '\0';
    archive_typed_name[length - 1] = '\0';
  } else if (std::strchr(archive_name + dir_length, '.') == nullptr) {
    // Both names have room for the extension after 511 characters.
    std::memcpy(archive_name + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
    std::memcpy(archive_typed_name + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
  }
}

void reset_run_state() {
  // The run's own fields first: they share pages with what the releases
  // below only read in a fresh process, and a page read before it is first
  // written is faulted in twice.
  command = 'L';
  archive_name[0] = '\0';
  archive_typed_name[0] = '\0';
  error_count = 0;
  spinner_index = 0;
  test_mode = false;
  archive_start = -1;
  total_original = 0;
  total_compressed = 0;
  release_decode_buffers();
  discard_output_file();
  close_archive();
}

int run_main(int argc, char** argv) {
  open_standard_descriptors();
  // A file-size limit (`ulimit -f`) then fails the write like a full disk,
  // so the run ends with its message and the bytes written stay on disk.
  std::signal(SIGXFSZ, SIG_IGN);
  std::fputs(BANNER, stdout);
  int arguments = argc - 1;
  if (arguments == 0) return settle_exit_status(0);
  if (arguments >= 3) return settle_exit_status(1);
  reset_run_state();
  const char* archive_argument = argv[1];
  if (arguments == 2) {
    const char* word = argv[1];
    if (std::strlen(word) != 1) fatal(BAD_COMMAND, word);
    char letter[2] = {word[0], '\0'};
    upper_case(letter);
    command = letter[0];
    if (std::strchr(COMMAND_LETTERS, command) == nullptr) fatal(BAD_COMMAND, word);
    archive_argument = argv[2];
  }
  normalise_archive_name(archive_argument);
  process_archive();
  if (error_count > 0) fatal(ERRORS_FOUND, "");
  return settle_exit_status(0);
}

}  // namespace zalx
