// Every decoded byte leaves through put_output, which feeds the CRC and,
// unless the entry is only tested, the output file (the stored copy takes
// the CRC of a whole read at once and then hands each piece to
// write_output, the second half of put_output). The window is both the
// history that matches copy from and the output buffer: the area is handed
// on each time WINDOW_SIZE bytes have been produced, and its last part when
// the entry ends. One memmove every WINDOW_AREAS hand-ons keeps it linear,
// so the hot loops never test for a wrap.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"
#include "decode/decode.h"
#include "decode/window_copy.h"

namespace zalx {

std::uint8_t* window = nullptr;
std::uint32_t window_pos = WINDOW_SIZE;
std::uint32_t window_area_end = 2 * WINDOW_SIZE;
bool window_taken_before = false;

namespace {

// Text bytes from another host go out with bit 7 cleared, through this
// buffer, one piece at a time.
constexpr std::size_t TEXT_PIECE = 4096;

// Zeros the history's whole pages by giving them back to the system, and
// writes zeros over the parts of pages at its ends; false where the pages
// could not be given back.
bool give_back_history_pages() {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(window);
  const std::uintptr_t first_page = (start + page - 1) & ~(page - 1);
  const std::uintptr_t past_pages = (start + WINDOW_SIZE) & ~(page - 1);
  if (page <= 1 || past_pages <= first_page ||
      madvise(reinterpret_cast<void*>(first_page), past_pages - first_page, MADV_DONTNEED) != 0)
    return false;
  std::memset(window, 0, first_page - start);
  std::memset(reinterpret_cast<std::uint8_t*>(past_pages), 0, start + WINDOW_SIZE - past_pages);
  return true;
}

// Zeros the history. The first window's pages are given back rather than
// written: they read as zeros from then on, and one that no match reads is
// never touched, which saves a small archive's run a page fault per page.
// A later window is written over: a system call per entry would cost more
// than the faults it saves.
void clear_history() {
  if (!window_taken_before) {
    window_taken_before = true;
    if (give_back_history_pages()) return;
  }
  std::memset(window, 0, WINDOW_SIZE);
}

}  // namespace

void put_output(const std::uint8_t* buffer, std::size_t count) {
  update_crc(buffer, count);
  write_output(buffer, count);
}

void write_output(const std::uint8_t* buffer, std::size_t count) {
  if (test_mode) return;
  // Text is written unchanged on this host (no CR before LF); only bytes
  // from another host lose bit 7.
  if (entry_header.entry_type != TYPE_TEXT || entry_header.host_system == 0) {
    write_output_file(buffer, count);
    return;
  }
  std::uint8_t piece[TEXT_PIECE];
  while (count > 0) {
    std::size_t n = count < TEXT_PIECE ? count : TEXT_PIECE;
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>(buffer[i] & 0x7F);
    write_output_file(piece, n);
    buffer += n;
    count -= n;
  }
}

void window_start() {
  // Any alignment will do, so the block is the one taken, freed as window.
  void* taken = nullptr;
  window = static_cast<std::uint8_t*>(alloc_checked_aligned(WINDOW_ALLOCATION, 1, &taken));
  // The history starts as zeros, although a well-formed stream never reads
  // a position it has not written: a damaged one then copies zeros, never
  // an earlier entry's bytes. Beyond it every byte is written before it is
  // read.
  clear_history();
  show_progress();
  window_pos = WINDOW_SIZE;
  window_area_end = 2 * WINDOW_SIZE;
}

void window_flush_if_full() {
  if (window_pos < window_area_end) return;
  show_progress();
  const std::uint32_t area_start = window_area_end - WINDOW_SIZE;
  put_output(window + area_start, WINDOW_SIZE);
  if (window_area_end < WINDOW_END) {
    window_area_end += WINDOW_SIZE;
    return;
  }
  std::memmove(window, window + area_start, window_pos - area_start);
  window_pos -= area_start;
  window_area_end = 2 * WINDOW_SIZE;
}

void window_finish() {
  const std::uint32_t area_start = window_area_end - WINDOW_SIZE;
  if (window_pos > area_start) put_output(window + area_start, window_pos - area_start);
  window_release();
}

void window_release() {
  std::free(window);
  window = nullptr;
}

}  // namespace zalx
