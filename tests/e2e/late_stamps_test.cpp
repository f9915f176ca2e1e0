// Stamps past 2038: an extracted file's modification time must not wrap
// where time_t or long is 32 bits wide. Each stamp is checked against the
// same local-time reading as the other tests use and against its UTC second
// count worked out by hand, so that a wrapped or failed conversion on both
// sides cannot pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "e2e_support.h"

namespace {

struct stamp_case {
  const char* name;
  int year, month, day, hour, minute, second;
  std::int64_t utc_seconds;  // the same wall-clock time read as UTC
};

// A local time is at most 14 hours (and a summer hour) away from UTC.
constexpr std::int64_t ZONE_SLACK = 15 * 3600;

const stamp_case stamp_cases[] = {
    {"FIRST.TXT", 2038, 1, 19, 3, 14, 8, 2147483648},  // 2^31: the first second past 32 bits
    {"LEAP.TXT", 2040, 2, 29, 12, 0, 0, 2214129600},
    {"LAST.TXT", 2107, 12, 31, 23, 59, 58, 4354819198},  // the last stamp there is
};

void PrintTo(const stamp_case& c, std::ostream* os) { *os << c.name; }

class LateStamps : public testing::TestWithParam<stamp_case> {};

TEST_P(LateStamps, ExtractedFileKeepsItsTime) {
  const stamp_case& c = GetParam();
  e2e::temp_dir dir;
  const std::uint32_t stamp = zalw::dos_stamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
  zalw::entry_plan entry = e2e::make_entry(c.name, std::string("late\n"));
  entry.header.date_time = stamp;
  e2e::write_archive(dir.at("late.zal"), e2e::archive_of({entry}));

  const e2e::run_result r = e2e::run_zalx(dir.run(), {"e", "late"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto mtime = static_cast<std::int64_t>(e2e::mtime_of(dir.at(c.name)));
  EXPECT_EQ(mtime, static_cast<std::int64_t>(e2e::dos_local_time(stamp)));
  EXPECT_GE(mtime, c.utc_seconds - ZONE_SLACK);
  EXPECT_LE(mtime, c.utc_seconds + ZONE_SLACK);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateStamps, testing::ValuesIn(stamp_cases));

}  // namespace
