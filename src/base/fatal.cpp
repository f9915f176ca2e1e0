// Every unrecoverable condition ends here with one framed message and
// status 1; open_checked and alloc_checked turn failures into such endings
// so that their callers never see one. show_progress is the spinner.
//
// An output file still being written is linked under its name before the
// message: what was written stays on disk, the stream flushed first.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/base.h"
#include "base/messages.h"

namespace zalx {

namespace {

// A terminal sees the spinner move at most this often; the bytes written are
// the same whatever standard output is.
constexpr std::int64_t PROGRESS_FLUSH_INTERVAL_NS = 50'000'000;

std::int64_t last_progress_flush_ns = 0;

std::int64_t monotonic_ns() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A directory opens on this host but cannot be read as an archive.
std::FILE* open_file(const char* name, const char* mode) {
  std::FILE* stream = std::fopen(name, mode);
  struct stat info {};
  if (stream != nullptr && (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(stream);
    stream = nullptr;
  }
  return stream;
}

}  // namespace

void fatal(const char* format, const char* argument) {
  if (output_file != nullptr) std::fflush(output_file);
  link_pending_output();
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
  // One thread: the stream's lock is not needed, and it is most of the cost
  // of a character that a stored entry prints every 4 KiB.
  fwrite_unlocked(indicator, 1, sizeof indicator, stdout);
  spinner_index = static_cast<std::uint16_t>((spinner_index + 1) & 3);
  if (stdout_is_terminal()) {
    std::int64_t now = monotonic_ns();
    if (now - last_progress_flush_ns >= PROGRESS_FLUSH_INTERVAL_NS) {
      std::fflush(stdout);
      last_progress_flush_ns = now;
    }
  }
}

std::FILE* open_checked(const char* name, const char* mode, const char* typed) {
  std::FILE* stream = typed != nullptr ? open_file(typed, mode) : nullptr;
  char host_name[NAME_SIZE * 2];
  if (stream == nullptr && resolve_case_insensitive(name, host_name))
    stream = open_file(host_name, mode);
  if (stream == nullptr) fatal(CANT_OPEN, name);
  return stream;
}

void* alloc_checked(std::uint16_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  return block;
}

void* alloc_checked_aligned(std::size_t size, std::size_t alignment, void** taken) {
  std::size_t slack = alignment > alignof(std::max_align_t) ? alignment - 1 : 0;
  void* block = size <= SIZE_MAX - slack ? std::malloc(size + slack) : nullptr;
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  *taken = block;
  auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<void*>((address + alignment - 1) & ~(alignment - 1));
}

}  // namespace zalx
