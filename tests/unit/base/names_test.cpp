// The names an entry is written and shown under: code page 437, the host
// name in UTF-8 and the padded name of a listing line.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/base.h"
#include "support/printable.h"
#include "unit/unit_support.h"

namespace {

struct cp437_case {
  std::uint8_t byte;
  std::uint32_t character;
};

void PrintTo(const cp437_case& c, std::ostream* os) { *os << static_cast<int>(c.byte); }

class CodePage437 : public testing::TestWithParam<cp437_case> {};

TEST_P(CodePage437, GivesTheCharacterOfTheByte) {
  EXPECT_EQ(zalx::cp437_character(GetParam().byte), GetParam().character);
}

INSTANTIATE_TEST_SUITE_P(
    Known, CodePage437,
    testing::Values(cp437_case{0x41, 0x41}, cp437_case{0x7F, 0x7F}, cp437_case{0x80, 0x00C7},
                    cp437_case{0x81, 0x00FC}, cp437_case{0x8E, 0x00C4}, cp437_case{0x94, 0x00F6},
                    cp437_case{0x9A, 0x00DC}, cp437_case{0x9E, 0x20A7}, cp437_case{0xB0, 0x2591},
                    cp437_case{0xC9, 0x2554}, cp437_case{0xDB, 0x2588}, cp437_case{0xE1, 0x00DF},
                    cp437_case{0xE3, 0x03C0}, cp437_case{0xEC, 0x221E}, cp437_case{0xF8, 0x00B0},
                    cp437_case{0xFE, 0x25A0}, cp437_case{0xFF, 0x00A0}));

struct host_name_case {
  std::string stored;
  std::uint8_t host;
  std::size_t size;  // of the buffer
  std::string expected;
  std::size_t characters;
};

void PrintTo(const host_name_case& c, std::ostream* os) {
  *os << '"' << zalw::printable(c.stored, 20) << "\" host " << static_cast<int>(c.host) << " size "
      << c.size;
}

class HostName : public testing::TestWithParam<host_name_case> {};

TEST_P(HostName, IsUtf8ForDosNamesOnly) {
  const host_name_case& c = GetParam();
  std::vector<char> out(c.size + 8, '#');
  zalx::host_name(std::span<char>(out.data(), c.size), c.stored.c_str(), c.host);
  EXPECT_EQ(std::string(out.data()), c.expected);
  EXPECT_EQ(zalx::character_count(out.data()), c.characters);
  EXPECT_EQ(out[c.size], '#');  // nothing written past the buffer
}

std::vector<host_name_case> host_name_cases() {
  const std::size_t whole = zalx::UTF8_NAME_SIZE;
  return {
      {"M\x9aLL.TXT", 0, whole, "M\xc3\x9cLL.TXT", 8},
      {"\xb0\xe1\xff", 0, whole, "\xe2\x96\x91\xc3\x9f\xc2\xa0", 3},
      {"PLAIN\\A.TXT", 0, whole, "PLAIN\\A.TXT", 11},
      // Another host's name is taken as it is.
      {"caf\x1b.txt", 1, whole, "caf\x1b.txt", 8},
      // The longest stored name, every byte three bytes long, fits whole.
      {std::string(511, '\xb0'), 0, whole,
       [] {
         std::string s;
         for (int i = 0; i < 511; ++i) s += "\xe2\x96\x91";
         return s;
       }(),
       511},
      // A small buffer cuts at a whole character.
      {"A\xb0\xb0", 0, 6, "A\xe2\x96\x91", 2},
      {"A\xb0\xb0", 0, 4, "A", 1},
      {"AB", 0, 1, "", 0},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, HostName, testing::ValuesIn(host_name_cases()));

struct shown_case {
  std::string name;
  std::size_t width;
  std::string expected;
};

void PrintTo(const shown_case& c, std::ostream* os) {
  *os << '"' << zalw::printable(c.name) << "\" width " << c.width;
}

class ShownName : public testing::TestWithParam<shown_case> {};

TEST_P(ShownName, PadsToCharactersNotBytes) {
  const shown_case& c = GetParam();
  char out[zalx::SHOWN_NAME_SIZE];
  unit::capture([&] { zalx::shown_name(out, c.name.c_str(), c.width); });
  EXPECT_EQ(std::string(out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownName,
    testing::Values(shown_case{"A.TXT", 12, "A.TXT       "},
                    shown_case{"\xc3\x9c"
                               "B.TXT",
                               12,
                               "\xc3\x9c"
                               "B.TXT      "},
                    shown_case{"\xe2\x96\x91", 3, "\xe2\x96\x91  "},
                    shown_case{"ABCDEFGHIJKLM", 12, "ABCDEFGHIJKLM"},
                    // Not a terminal here: control bytes show as '?' all the same.
                    shown_case{"\x1b[2J", 0, "?[2J"},
                    shown_case{"A\x7f\x01\x1f"
                               "B",
                               6, "A???B "},
                    shown_case{"", 25, std::string(25, ' ')}));

// The longest name of three-byte characters, padded to the widest column,
// still fits the buffer whole.
TEST(ShownNameBuffer, HoldsTheLongestName) {
  std::string name;
  for (int i = 0; i < 511; ++i) name += "\xe2\x96\x91";
  char out[zalx::SHOWN_NAME_SIZE];
  zalx::shown_name(out, name.c_str(), zalx::NAME_COLUMN_WIDTH);
  EXPECT_EQ(std::string(out), name);
}

}  // namespace
