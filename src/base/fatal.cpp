// Every unrecoverable condition ends here with one framed message and
// status 1; open_checked and alloc_checked turn failures into such endings
// so that their callers never see one. show_progress is the spinner.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base.h"
#include "base/messages.h"

namespace zalx {

namespace {

// A terminal sees the spinner move at most this often; the bytes written are
// the same whatever standard output is.
constexpr auto PROGRESS_FLUSH_INTERVAL = std::chrono::milliseconds(50);

// -1: not yet known whether standard output is a terminal.
int stdout_is_terminal = -1;
std::chrono::steady_clock::time_point last_progress_flush;

}  // namespace

void fatal(const char* format, const char* argument) {
  std::putchar('\n');
  // The formats are the fixed message texts; each uses at most a text and
  // then an integer conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  std::printf(format, argument, static_cast<int>(error_count));
#pragma GCC diagnostic pop
  std::putchar('\n');
  end_process(1);
}

void show_progress() {
  const char indicator[] = {'(', PROGRESS_CHARACTERS[spinner_index], ')', '\b', '\b', '\b'};
  std::fwrite(indicator, 1, sizeof indicator, stdout);
  spinner_index = static_cast<std::uint16_t>((spinner_index + 1) & 3);
  if (stdout_is_terminal < 0) stdout_is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  if (stdout_is_terminal == 1) {
    auto now = std::chrono::steady_clock::now();
    if (now - last_progress_flush >= PROGRESS_FLUSH_INTERVAL) {
      std::fflush(stdout);
      last_progress_flush = now;
    }
  }
}

std::FILE* open_checked(const char* name, const char* mode) {
  char host_name[NAME_SIZE * 2];
  std::FILE* stream = nullptr;
  if (resolve_case_insensitive(name, host_name))
    stream = std::fopen(host_name, mode);
  // A directory opens on this host but cannot be read as an archive.
  struct stat info {};
  if (stream != nullptr && (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(stream);
    stream = nullptr;
  }
  if (stream == nullptr) fatal(CANT_OPEN, name);
  return stream;
}

void* alloc_checked(std::uint16_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  return block;
}

}  // namespace zalx
