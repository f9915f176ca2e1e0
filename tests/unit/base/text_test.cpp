// The bounded string helpers the names are built with: copy_bounded,
// upper_case and split_path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "base/base.h"
#include "support/printable.h"

namespace {

// --- copy_bounded -----------------------------------------------------------

struct copy_case {
  const char* source;
  // Counts the terminator, so 8 leaves room for seven characters. It is signed, which lets the
  // table try a negative size.
  std::int16_t size;
  const char* expected;
};

void PrintTo(const copy_case& c, std::ostream* os) {
  *os << '"' << c.source << "\" size " << c.size;
}

class CopyBounded : public testing::TestWithParam<copy_case> {};

// The buffer starts full of '#', so a missing terminator or a stray write shows up. Sizes 0 and -3
// still expect an empty string, which means one byte is written even then: a caller must own at
// least one byte whatever size it passes.
TEST_P(CopyBounded, CopiesAtMostSizeMinusOneAndTerminates) {
  const copy_case& c = GetParam();
  char destination[32];
  std::memset(destination, '#', sizeof destination);
  zalx::copy_bounded(destination, c.source, c.size);
  EXPECT_STREQ(destination, c.expected);
  // Nothing past the terminator is touched.
  std::size_t written = std::strlen(c.expected) + 1;
  for (std::size_t i = written; i < sizeof destination; ++i)
    ASSERT_EQ(destination[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyBounded,
                         testing::Values(copy_case{"abc", 8, "abc"},          // shorter
                                         copy_case{"abcdefg", 8, "abcdefg"},  // exactly size - 1
                                         copy_case{"abcdefghij", 8, "abcdefg"},
                                         copy_case{"", 8, ""}, copy_case{"abc", 2, "a"},
                                         copy_case{"abc", 1, ""}, copy_case{"abc", 0, ""},
                                         copy_case{"abc", -3, ""}));

// --- upper_case -------------------------------------------------------------

struct upper_case_case {
  const char* text;
  const char* expected;
};

void PrintTo(const upper_case_case& c, std::ostream* os) {
  *os << '"' << zalw::printable(c.text) << '"';
}

class UpperCase : public testing::TestWithParam<upper_case_case> {};

// upper_case works in place, so the literal is first copied to a writable buffer. With 32 bytes
// there, a new case may have at most 31 characters.
TEST_P(UpperCase, ChangesOnlyAsciiLetters) {
  char buffer[32];
  std::strcpy(buffer, GetParam().text);
  zalx::upper_case(buffer);
  EXPECT_STREQ(buffer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpperCase,
                         testing::Values(upper_case_case{"backup.zal", "BACKUP.ZAL"},
                                         // the neighbours of both letter ranges stay
                                         upper_case_case{"`az{@AZ[", "`AZ{@AZ["},
                                         upper_case_case{"dir\\x:1/_-.~", "DIR\\X:1/_-.~"},
                                         // bytes of 0x80 and above are no letters here
                                         upper_case_case{"\xe1\xe9\xff\x80z", "\xe1\xe9\xff\x80Z"},
                                         upper_case_case{"", ""}));

// --- split_path -------------------------------------------------------------

struct split_case {
  const char* path;
  // Length of the directory with its separator, which is also the index where the file name
  // starts.
  int expected;
};

void PrintTo(const split_case& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class SplitPath : public testing::TestWithParam<split_case> {};

// The last separator decides, whichever kind it is. In "A:B\\C" the backslash at index 3 follows
// the colon at index 1, so the result is 3 + 1 = 4.
TEST_P(SplitPath, GivesTheDirectoryLength) {
  EXPECT_EQ(zalx::split_path(GetParam().path), GetParam().expected) << GetParam().path;
}

// Without a separator the result is 0 and the whole text is the name. When the path ends in one,
// as "x/y/" does, the result is the full length 4 and the name is empty. The dot in "dir.x/arc"
// does not count as a separator.
INSTANTIATE_TEST_SUITE_P(Cases, SplitPath,
                         testing::Values(split_case{"A\\B:C", 4}, split_case{"A:B\\C", 4},
                                         split_case{"ABC", 0}, split_case{"", 0},
                                         // '/' is this host's separator
                                         split_case{"dir.x/arc", 6}, split_case{"a/b\\c", 4},
                                         split_case{"a\\b/c", 4}, split_case{"C:", 2},
                                         split_case{"\\", 1}, split_case{"x/y/", 4}));

}  // namespace
