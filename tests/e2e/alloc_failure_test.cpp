// Memory that runs out when an entry's decoder takes its buffer ends the
// run with the framed "Out of memory" on the entry's line, before any
// progress character, and status 1. An extraction leaves its output file,
// empty, under the entry's name: files already written stay on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "e2e_support.h"

namespace {

#if defined(ZALX_FAIL_ALLOC_SHIM)

struct alloc_case {
  const char* command;
  int method;
  const char* verb;  // how the entry's line begins
};

const alloc_case alloc_cases[] = {
    {"t", 0, "Testing    "}, {"t", 1, "Testing    "}, {"t", 4, "Testing    "},
    {"x", 0, "Extracting "}, {"x", 1, "Extracting "},
};

void PrintTo(const alloc_case& c, std::ostream* os) { *os << c.command << " method " << c.method; }

class AllocationFailure : public testing::TestWithParam<alloc_case> {};

TEST_P(AllocationFailure, EndsTheRunWithOutOfMemory) {
  const alloc_case& c = GetParam();
  e2e::temp_dir dir;
  const std::string text = "some text, some text, some text\n";
  e2e::write_archive(dir.at("a.zal"), e2e::archive_of({e2e::make_entry("a.txt", text, c.method)}));

  ::setenv("LD_PRELOAD", ZALX_FAIL_ALLOC_SHIM, 1);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {c.command, "a.zal"});
  ::unsetenv("LD_PRELOAD");
  EXPECT_EQ(r.out, e2e::archive_lines("A.ZAL", e2e::ARCHIVE_DATES) + c.verb + e2e::pad("a.txt") +
                       "  \nOut of memory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  if (std::string(c.command) == "x") {
    EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"a.txt", "a.zal"}));
    EXPECT_EQ(e2e::read_bytes(dir.at("a.txt")), "");
  } else {
    EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{"a.zal"});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationFailure, testing::ValuesIn(alloc_cases));

#else

TEST(AllocationFailure, EndsTheRunWithOutOfMemory) {
  GTEST_SKIP() << "no allocation shim in this build (emulated or instrumented zalx)";
}

#endif

}  // namespace
