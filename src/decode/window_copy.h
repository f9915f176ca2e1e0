// The window operations of the decoders' hot loops, inline, on a local copy
// of window_pos. window_put and window_copy are these same operations on the
// shared state, so both decoders and their simple forms write identically.
#pragma once

#include <cstdint>
#include <cstring>

#include "decode/decode.h"

namespace zalx {

// The window's allocation runs this far past WINDOW_SIZE, so that what a
// match copy runs over stays inside it (a match that starts below
// MATCH_FAST_LIMIT ends at 26622 at the latest; 16 bytes are saved after it).
inline constexpr int WINDOW_SLACK = 16;

// Writes the full window out (one progress character first).
void window_flush_full();

inline void emit_literal(std::uint8_t* out, std::uint32_t& pos, std::uint8_t byte) {
  out[pos++] = byte;
  if (pos == WINDOW_SIZE) {
    pos = 0;
    window_flush_full();
  }
}

// Appends `length` bytes from distance_code + 1 bytes back.
inline void emit_match(std::uint8_t* out, std::uint32_t& pos, std::uint32_t distance_code,
                       int length) {
  // A distance beyond the window (damaged data only) wraps inside it, so the
  // entry fails its CRC instead of reading outside the window.
  if (distance_code >= WINDOW_SIZE) distance_code %= WINDOW_SIZE;
  auto source = static_cast<std::int32_t>(pos - distance_code) - 1;
  if (source < 0) source += WINDOW_SIZE;
  auto from = static_cast<std::uint32_t>(source);
  if (from < pos && pos < MATCH_FAST_LIMIT) [[likely]] {
    // Neither end can reach the window's end. Eight bytes at a time when
    // the source is at least eight behind, so every byte read is written;
    // the copy may run up to 15 bytes past the match, over history that a
    // far match may still read, so those bytes are put back.
    std::uint8_t* to = out + pos;
    const std::uint8_t* src = out + from;
    std::uint32_t distance = pos - from;
    if (distance >= 8) [[likely]] {
      // The first 16 bytes go unconditionally, so that short matches take no
      // loop.
      std::uint8_t after[16];
      std::memcpy(after, to + length, 16);
      std::memcpy(to, src, 8);
      std::memcpy(to + 8, src + 8, 8);
      for (int i = 16; i < length; i += 8) std::memcpy(to + i, src + i, 8);
      std::memcpy(to + length, after, 16);
    } else if (distance == 1) {
      std::memset(to, src[0], static_cast<std::size_t>(length));
    } else {
      for (int i = 0; i < length; ++i) to[i] = src[i];
    }
    pos += static_cast<std::uint32_t>(length);
    return;
  }
  // Near the window's end: byte by byte, writing a full window out in the
  // middle of the match just as for literals.
  for (; length > 0; --length) {
    emit_literal(out, pos, out[from]);
    if (++from == WINDOW_SIZE) from = 0;
  }
}

}  // namespace zalx
