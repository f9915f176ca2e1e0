// The fatal ending (its framing and status) and the spinner.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "base/base.h"
#include "driver/driver.h"
#include "unit/unit_support.h"

namespace {

// One ending of a run. The text can take its count from two places: argument is passed to the
// call, while error_count goes in through the global, so a format with %5d prints a number that
// the caller never hands over.
struct fatal_case {
  const char* format;
  const char* argument;
  // Stored in zalx::error_count before the call. The "Bad header" row sets 7 to show that a
  // message without a count stays as it is.
  std::int32_t error_count;
  const char* expected;
};

void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.format << " / " << c.error_count; }

class Fatal : public testing::TestWithParam<fatal_case> {};

// fatal does not return to the lambda; capture records the ending and its status. The count is
// global, so the last reset keeps it from reaching later tests.
TEST_P(Fatal, FramesTheMessageAndEndsWithStatusOne) {
  zalx::reset_run_state();
  const fatal_case& c = GetParam();
  zalx::error_count = c.error_count;
  unit::outcome result = unit::capture([&] { zalx::fatal(c.format, c.argument); });
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, c.expected);
  zalx::reset_run_state();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fatal,
    testing::Values(fatal_case{"Can't open %s", "X.ZAL", 0, "\nCan't open X.ZAL\n"},
                    fatal_case{"Bad header", "", 7, "\nBad header\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 3, "\nFound     3 error(s)!\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 12, "\nFound    12 error(s)!\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 12345, "\nFound 12345 error(s)!\n"},
                    // a count wider than the column is printed whole
                    fatal_case{"%sFound %5d error(s)!", "", 70000, "\nFound 70000 error(s)!\n"},
                    fatal_case{"%sFound %5d error(s)!", "", 123456, "\nFound 123456 error(s)!\n"}));

// Each tick prints three characters and three backspaces, so the next one overwrites it. The fifth
// tick is back at the bar and leaves the index at 5 mod 4 = 1.
TEST(Progress, CyclesThroughFourCharactersAndWraps) {
  zalx::reset_run_state();
  unit::outcome result = unit::capture([] {
    for (int i = 0; i < 5; ++i) zalx::show_progress();
  });
  EXPECT_EQ(result.out, "(|)\b\b\b(/)\b\b\b(-)\b\b\b(\\)\b\b\b(|)\b\b\b");
  EXPECT_EQ(zalx::spinner_index, 1);
}

TEST(Progress, ContinuesFromWhereTheLastTickStopped) {
  zalx::reset_run_state();
  zalx::spinner_index = 3;
  unit::outcome result = unit::capture([] {
    zalx::show_progress();
    zalx::show_progress();
  });
  EXPECT_EQ(result.out, "(\\)\b\b\b(|)\b\b\b");
}

}  // namespace
