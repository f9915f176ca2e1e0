// The host form of a stored name and how it is shown. A name made on DOS is
// in code page 437; this host's names and terminals are UTF-8, so such a
// name is turned into UTF-8 before it is used or shown. Column widths count
// characters, which keeps a DOS name's layout.
#include <cstring>

#include "base/base.h"

namespace zalx {

namespace {

// The characters of bytes 0x80 to 0xFF in code page 437.
constexpr std::uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Appends `character` in UTF-8 at out[used]; false when it does not fit
// with a terminator after it.
bool put_utf8(std::span<char> out, std::size_t& used, std::uint32_t character) {
  char bytes[3];
  std::size_t length = 0;
  if (character < 0x80) {
    bytes[length++] = static_cast<char>(character);
  } else if (character < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (character >> 6));
    bytes[length++] = static_cast<char>(0x80 | (character & 0x3F));
  } else {
    bytes[length++] = static_cast<char>(0xE0 | (character >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | (character & 0x3F));
  }
  if (used + length + 1 > out.size()) return false;
  std::memcpy(out.data() + used, bytes, length);
  used += length;
  return true;
}

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::uint32_t cp437_character(std::uint8_t byte) {
  return byte < 0x80 ? byte : CP437_HIGH[byte - 0x80];
}

void host_name(std::span<char> out, const char* stored, std::uint8_t host_system) {
  if (out.empty()) return;
  std::size_t used = 0;
  for (const char* p = stored; *p != '\0'; ++p) {
    auto byte = static_cast<std::uint8_t>(*p);
    // Another host's name lost bit 7 when its header was read: it is ASCII.
    std::uint32_t character = host_system == 0 ? cp437_character(byte) : byte;
    if (!put_utf8(out, used, character)) break;
  }
  out[used] = '\0';
}

std::size_t character_count(const char* text) {
  std::size_t count = 0;
  for (; *text != '\0'; ++text)
    if (starts_character(*text)) ++count;
  return count;
}

void shown_name(std::span<char> out, const char* name, std::size_t width) {
  if (out.empty()) return;
  std::size_t used = 0;
  std::size_t characters = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    // A character cut off by a full buffer is left out whole.
    if (starts_character(*p)) {
      std::size_t length = 1;
      while (p[length] != '\0' && !starts_character(p[length])) ++length;
      if (used + length + 1 > out.size()) break;
      ++characters;
    }
    char c = *p;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    out[used++] = c;
  }
  while (characters < width && used + 1 < out.size()) {
    out[used++] = ' ';
    ++characters;
  }
  out[used] = '\0';
}

}  // namespace zalx
