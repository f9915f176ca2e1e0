// What the console shows for the progress indicator: "(|)" and three
// backspaces per character, the spinner going round "|/-\".
#pragma once

#include <string>

namespace zalw {

// `count` characters from a spinner that stands at `first` (0 to 3).
inline std::string progress_text(int count, int first = 0) {
  static const char SPINNER[] = "|/-\\";
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += '(';
    text += SPINNER[(first + i) & 3];
    text += ")\b\b\b";
  }
  return text;
}

}  // namespace zalw
