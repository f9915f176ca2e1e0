// The date text of listings and archive lines, field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>

#include "base/base.h"

namespace {

struct date_case {
  std::uint32_t stamp;
  const char* expected;
};

void PrintTo(const date_case& c, std::ostream* os) { *os << c.expected; }

class DateText : public testing::TestWithParam<date_case> {};

TEST_P(DateText, IsNineteenCharacters) {
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  zalx::format_date_time(std::span<char, zalx::DATE_TEXT_SIZE>(buffer, zalx::DATE_TEXT_SIZE),
                         GetParam().stamp);
  EXPECT_STREQ(buffer, GetParam().expected);
  EXPECT_EQ(buffer[20], '#');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateText,
    testing::Values(
        date_case{0u, "1980-00-00 00:00:00"}, date_case{0xFFFFFFFFu, "2107-15-31 31:63:62"},
        // years 15, month 6, day 15, hour 13, minute 45, seconds field 15
        date_case{(15u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u,
                  "1995-06-15 13:45:30"},
        // one field at a time, to catch fields taken from the wrong bits
        date_case{1u, "1980-00-00 00:00:02"}, date_case{1u << 5, "1980-00-00 00:01:00"},
        date_case{1u << 11, "1980-00-00 01:00:00"}, date_case{1u << 16, "1980-00-01 00:00:00"},
        date_case{1u << 21, "1980-01-00 00:00:00"}, date_case{1u << 25, "1981-00-00 00:00:00"},
        date_case{0xFE000000u, "2107-00-00 00:00:00"}));

}  // namespace
