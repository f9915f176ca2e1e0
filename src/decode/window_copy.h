// The window operations of the decoders' hot loops, inline, on a local
// pointer to the window's next byte. The window is linear (see decode.h): a
// byte or a match is stored at the position with no test for its end, and
// the loop calls window_flush_if_full once its one bound says the area is
// full, so that the area is handed on exactly each time WINDOW_SIZE bytes
// have been produced, in the middle of a match if need be.
#pragma once

#include <cstdint>
#include <cstring>

#include "decode/decode.h"

namespace zalx {

// The first position after the last area.
inline constexpr std::uint32_t WINDOW_END = (1 + WINDOW_AREAS) * WINDOW_SIZE;
// A match copy may write this many bytes past its last byte (its first 32
// bytes go in two unconditional 16-byte stores).
inline constexpr int COPY_OVERRUN = 32;
// A match may start at WINDOW_END - 1 and run its whole length past it.
inline constexpr std::size_t WINDOW_ALLOCATION = WINDOW_END + LONGEST_MATCH + COPY_OVERRUN;
// What a match wrote past an area lies in the next one, or past the last
// one; from there it is moved to the front with the history, so it must fit
// there: one hand-on per area is enough.
static_assert(LONGEST_MATCH + COPY_OVERRUN < WINDOW_SIZE, "the overflow fits one area");
// The C library's default size from which malloc maps a block on its own.
inline constexpr std::size_t MALLOC_MAP_THRESHOLD = 128 * 1024;
static_assert(WINDOW_ALLOCATION < MALLOC_MAP_THRESHOLD, "the window comes from the heap");

inline void put_literal(std::uint8_t*& to, std::uint8_t byte) { *to++ = byte; }

// Appends `length` <= LONGEST_MATCH bytes from distance_code + 1 bytes back.
// window_pos never falls below WINDOW_SIZE, so the source is always inside
// the history.
inline void put_match(std::uint8_t*& next, std::uint32_t distance_code, int length) {
  // A distance beyond the window (damaged data only) wraps inside it, so the
  // entry fails its CRC instead of reading outside the window.
  if (distance_code >= WINDOW_SIZE) [[unlikely]]
    distance_code %= WINDOW_SIZE;
  std::uint8_t* to = next;
  const std::uint8_t* from = to - distance_code - 1;
  next += length;
  // Chunks no wider than the distance, so that every byte read has been
  // written; the last chunk may run past the match, over bytes not yet
  // produced.
  if (distance_code >= 15) [[likely]] {
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 16);
    for (int i = 32; i < length; i += 16) std::memcpy(to + i, from + i, 16);
  } else if (distance_code >= 7) {
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    for (int i = 16; i < length; i += 8) std::memcpy(to + i, from + i, 8);
  } else if (distance_code == 0) {
    std::memset(to, from[0], static_cast<std::size_t>(length));
  } else {
    for (int i = 0; i < length; ++i) to[i] = from[i];
  }
}

// put_match out of line, for put_lean_match.
[[gnu::cold, gnu::noinline]] inline void put_match_called(std::uint8_t* next,
                                                          std::uint32_t distance_code, int length) {
  put_match(next, distance_code, length);
}

// The same as put_match, with only its commonest case inline: up to 32
// bytes from 16 bytes back or more, inside the window. The rest is called,
// so that it does not take the registers of the loop around it: the methods
// 1-3 loop then keeps its bit input in registers across a fused match.
[[gnu::always_inline]] inline void put_lean_match(std::uint8_t*& next, std::uint32_t distance_code,
                                                  std::uint32_t length) {
  if (distance_code >= 15 && distance_code < WINDOW_SIZE && length <= 32) [[likely]] {
    std::uint8_t* to = next;
    const std::uint8_t* from = to - distance_code - 1;
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 16);
  } else {
    put_match_called(next, distance_code, static_cast<int>(length));
  }
  next += length;
}

}  // namespace zalx
