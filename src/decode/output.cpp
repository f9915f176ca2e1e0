// Every decoded byte leaves through put_output, which feeds the CRC and,
// unless the entry is only tested, the output file. The window is both the
// history that matches copy from and the output buffer: it is written out
// each time it fills, and its last part when the entry ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"
#include "decode/decode.h"
#include "decode/window_copy.h"

namespace zalx {

std::uint8_t* window = nullptr;
std::uint16_t window_pos = 0;

namespace {

// Text bytes from another host go out with bit 7 cleared, through this
// buffer, one piece at a time.
constexpr std::size_t TEXT_PIECE = 4096;

[[noreturn]] void write_failed() { fatal(CANT_WRITE, ""); }

}  // namespace

void put_output(const std::uint8_t* buffer, std::size_t count) {
  update_crc(buffer, count);
  if (test_mode) return;
  // Text is written unchanged on this host (no CR before LF); only bytes
  // from another host lose bit 7.
  if (entry_header.entry_type != TYPE_TEXT || entry_header.host_system == 0) {
    if (std::fwrite(buffer, 1, count, output_file) != count) write_failed();
    return;
  }
  std::uint8_t piece[TEXT_PIECE];
  while (count > 0) {
    std::size_t n = count < TEXT_PIECE ? count : TEXT_PIECE;
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>(buffer[i] & 0x7F);
    if (std::fwrite(piece, 1, n, output_file) != n) write_failed();
    buffer += n;
    count -= n;
  }
}

void window_start() {
  window = static_cast<std::uint8_t*>(alloc_checked(WINDOW_SIZE + WINDOW_SLACK));
  // Cleared, although a well-formed stream never reads a position it has not
  // written: a damaged one then copies zeros, never stale memory.
  std::memset(window, 0, WINDOW_SIZE + WINDOW_SLACK);
  show_progress();
  window_pos = 0;
}

void window_flush_full() {
  show_progress();
  put_output(window, WINDOW_SIZE);
}

void window_put(std::uint8_t byte) {
  std::uint32_t pos = window_pos;
  emit_literal(window, pos, byte);
  window_pos = static_cast<std::uint16_t>(pos);
}

void window_copy(std::uint32_t distance_code, int length) {
  std::uint32_t pos = window_pos;
  emit_match(window, pos, distance_code, length);
  window_pos = static_cast<std::uint16_t>(pos);
}

void window_finish() {
  if (window_pos != 0) put_output(window, window_pos);
  std::free(window);
  window = nullptr;
}

}  // namespace zalx
