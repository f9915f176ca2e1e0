// A write that fails must end the run with the disk-full message, both when
// the failure shows at once (a large piece written straight through) and
// when it only shows as the output file is closed (bytes held in the
// stream's buffer): a file cut short is never reported as extracted. The
// file-size limit of the shell stands in for a full disk. The bytes that
// did reach the disk stay there under the entry's name. The limit's signal
// must not kill the run either: a user bounding an unattended run with
// `ulimit -f` gets the message, not a silent death.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "e2e_support.h"

namespace {

struct write_case {
  const char* name;
  std::size_t size;
  const char* limit_blocks;  // 512-byte blocks a file may reach
  const char* shell_setup;   // what the shell does to SIGXFSZ first
};

const write_case write_cases[] = {
    {"fails while writing", 200000, "20", "trap '' XFSZ && "},
    {"fails on close", 1000, "1", "trap '' XFSZ && "},
    {"fails while writing, SIGXFSZ not ignored", 200000, "20", ""},
    {"fails on close, SIGXFSZ not ignored", 1000, "1", ""},
};

void PrintTo(const write_case& c, std::ostream* os) { *os << c.name; }

class WriteFailure : public testing::TestWithParam<write_case> {};

TEST_P(WriteFailure, EndsTheRunWithTheDiskFullMessage) {
  const write_case& c = GetParam();
  e2e::temp_dir dir;
  std::string data(c.size, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  e2e::write_archive(dir.at("w.zal"), e2e::archive_of({e2e::make_entry("out.bin", data),
                                                       e2e::make_entry("never.bin", "x")}));

  std::string command = "cd '" + dir.run() + "' && " + c.shell_setup + "ulimit -f " +
                        c.limit_blocks + " && exec '" ZALX_BINARY "' e w > ../out.txt";
  int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  std::string out = e2e::read_bytes(dir.base() + "/out.txt");
  std::string start =
      e2e::archive_lines("W.ZAL", e2e::ARCHIVE_DATES) + "Extracting " + e2e::pad("out.bin") + "  ";
  const std::string ending = "\nCan't write file. Disk full?\n";
  ASSERT_GE(out.size(), start.size() + ending.size());
  EXPECT_EQ(out.substr(0, start.size()), start);
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  EXPECT_EQ(out.find("CRC"), std::string::npos);
  EXPECT_FALSE(e2e::path_exists(dir.at("never.bin")));
  const std::size_t limit = static_cast<std::size_t>(std::atoi(c.limit_blocks)) * 512;
  EXPECT_TRUE(e2e::read_bytes(dir.at("out.bin")) == data.substr(0, limit));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailure, testing::ValuesIn(write_cases));

}  // namespace
