// main's sequence: the standard descriptors held open, banner, command
// line, run-state reset, archive name, the one run, and the
// verdict turned into the exit status, which a failed console write makes 1.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "driver/driver.h"

namespace zalx {

void reset_run_state() {
  command = 'L';
  archive_name[0] = '\0';
  archive_typed_name[0] = '\0';
  error_count = 0;
  spinner_index = 0;
  test_mode = false;
  archive_start = -1;
  total_original = 0;
  total_compressed = 0;
  release_command_buffers();
  discard_output_file();
  close_archive();
}

int run_main(int argc, char** argv) {
  open_standard_descriptors();
  prepare_output_files();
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
