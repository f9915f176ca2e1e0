// main's sequence: the standard descriptors held open, banner, command
// line, archive name, run-state reset, the one run, and the
// verdict turned into the exit status, which a failed console write makes 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "decode/decode.h"
#include "driver/driver.h"

namespace zalx {

namespace {

// The normalised and the typed form of `argument` (`length` bytes) into
// buffers of length + 5 bytes: the extension goes on when the name part has
// none, and a last '.' (which only says "no extension") comes off both.
void normalise(const char* argument, std::size_t length, char* normalised, char* typed) {
  std::memcpy(normalised, argument, length + 1);
  std::memcpy(typed, argument, length + 1);
  upper_case(normalised);
  auto dir_length = static_cast<std::size_t>(split_path(normalised));
  if (length >= 1 && normalised[length - 1] == '.') {
    normalised[length - 1] = '\0';
    typed[length - 1] = '\0';
  } else if (std::strchr(normalised + dir_length, '.') == nullptr) {
    std::memcpy(normalised + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
    std::memcpy(typed + length, DEFAULT_EXTENSION, std::strlen(DEFAULT_EXTENSION) + 1);
  }
}

// The whole normalised name of an argument too long for archive_name,
// kept reachable until the next one: fatal may end the run with it.
void* long_name_block = nullptr;

}  // namespace

void normalise_archive_name(const char* argument) {
  const std::size_t length = std::strlen(argument);
  const std::size_t room = length + std::strlen(DEFAULT_EXTENSION) + 1;
  if (room <= sizeof archive_name) {
    normalise(argument, length, archive_name, archive_typed_name);
    return;
  }
  // Too long to be opened, or nearly: normalised whole first, so that what
  // is refused, and printed, is that name and never a part of it.
  std::free(long_name_block);
  long_name_block = nullptr;
  auto* normalised = static_cast<char*>(alloc_checked_aligned(room * 2, 1, &long_name_block));
  normalise(argument, length, normalised, normalised + room);
  if (std::strlen(normalised) >= sizeof archive_name) fatal(CANT_OPEN, normalised);
  std::strcpy(archive_name, normalised);
  std::strcpy(archive_typed_name, normalised + room);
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
