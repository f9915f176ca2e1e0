// Bytes shown in a test's name or failure message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zalw {

// Printable ASCII as it is, every other byte as \xNN. Past `limit` bytes
// the rest is left out and the whole size is said instead.
inline std::string printable(std::string_view text, std::size_t limit = std::string_view::npos) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += HEX[c >> 4];
      shown += HEX[c & 15];
    }
  }
  if (text.size() > limit) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

inline std::string printable(const std::vector<std::uint8_t>& data,
                             std::size_t limit = std::string_view::npos) {
  return printable(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                   limit);
}

}  // namespace zalw
