// An archive past 2 GiB: the second entry's header lies beyond offset 2^31,
// which a 32-bit long or off_t cannot reach, and the file is too large for
// an open without large-file support. The first entry's data is a hole in
// a sparse file, so the test costs no disk space; listing skips it by
// seeking, so nothing reads it either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "e2e_support.h"

namespace {

using zalw::bytes;

// Just below 2^31, so that both sizes still list as positive numbers.
constexpr std::uint32_t BIG_SIZE = 0x7FFFFFF0u;

void put_at(int fd, const bytes& data, off_t offset) {
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
}

TEST(LargeArchive, ListsTheEntryBeyondTwoGiB) {
  e2e::temp_dir dir;
  zalw::archive_plan head;
  head.main = e2e::main_header();
  zalw::entry_plan big = e2e::make_entry("BIG.BIN", "");
  big.data = bytes{};
  big.header.compressed_size = BIG_SIZE;
  big.header.original_size = BIG_SIZE;
  head.entries.push_back(big);
  head.end_marker = false;
  const bytes first = zalw::build_archive(head);

  zalw::entry_plan small = e2e::make_entry("SMALL.TXT", "small");
  bytes second = zalw::entry_data(small, small.header);
  const bytes block = zalw::header_block(small.header);
  second.insert(second.begin(), block.begin(), block.end());
  second.insert(second.end(), {0x60, 0xEA, 0x00, 0x00});  // the end marker

  const std::string path = dir.at("big.zal");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  put_at(fd, first, 0);
  const auto second_at = static_cast<off_t>(first.size()) + static_cast<off_t>(BIG_SIZE);
  ASSERT_GT(second_at, static_cast<off_t>(INT32_MAX));
  put_at(fd, second, second_at);
  ASSERT_EQ(::close(fd), 0);

  const e2e::run_result r = e2e::run_zalx(dir.run(), {"l", "big"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  // Both entries, and the totals: 2147483632 + 5 on each side, ratio 1, the
  // archive's modification date.
  EXPECT_NE(r.out.find("\nBIG.BIN      2147483632 2147483632 1.000 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSMALL.TXT             5          5 1.000 "), std::string::npos) << r.out;
  const std::string totals = "     2 files 2147483637 2147483637 1.000 24-01-02 03:04:58\n";
  ASSERT_GE(r.out.size(), totals.size());
  EXPECT_EQ(r.out.substr(r.out.size() - totals.size()), totals) << r.out;
}

}  // namespace
