// update_crc takes three roads: carry-less folding for long buffers, eight
// bytes per step, and one byte per step for the tail. Every split of a
// buffer must give the writer's independent CRC-32.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "archive/archive.h"
#include "base/cpu_features.h"
#include "noise.h"
#include "zal_writer.h"

namespace {

// Lengths on both sides of each road's threshold, split so that a road may
// start inside a buffer.
enum class split_at { start, third, end };

struct split_case {
  std::size_t length;
  split_at split;
};

void PrintTo(const split_case& c, std::ostream* os) {
  *os << c.length << " bytes split at "
      << (c.split == split_at::start   ? "the start"
          : c.split == split_at::third ? "a third"
                                       : "the end");
}

std::vector<split_case> split_cases() {
  const std::size_t lengths[] = {0, 1, 7, 8, 63, 64, 255, 256, 257, 271, 1024, 4095, 5000};
  std::vector<split_case> cases;
  for (std::size_t length : lengths)
    for (split_at split : {split_at::start, split_at::third, split_at::end})
      cases.push_back({length, split});
  return cases;
}

class CrcRoads : public testing::TestWithParam<split_case> {};

TEST_P(CrcRoads, EveryLengthAndSplitGivesTheStandardCrc) {
  const split_case& c = GetParam();
  const zalw::bytes part = zalw::noise(c.length, 3);
  const std::size_t split = c.split == split_at::start   ? 0
                            : c.split == split_at::third ? c.length / 3
                                                         : c.length;
  zalx::crc_start();
  zalx::update_crc(part.data(), split);
  zalx::update_crc(part.data() + split, c.length - split);
  EXPECT_EQ(zalx::crc_value(), zalw::crc32(part));
}

INSTANTIATE_TEST_SUITE_P(Splits, CrcRoads, testing::ValuesIn(split_cases()));

// Every folding width on lengths that leave each possible tail of 16-byte
// steps.
class CrcFolding : public testing::TestWithParam<std::size_t> {};

// One folding form run on the register as crc_start leaves it.
std::uint32_t folded_crc(std::uint32_t (*form)(const std::uint8_t*, std::size_t, std::uint32_t),
                         const zalw::bytes& part) {
  zalx::crc_start();
  zalx::crc = form(part.data(), part.size(), zalx::crc);
  return zalx::crc_value();
}

TEST_P(CrcFolding, MatchesTheTableWhereAvailable) {
  if (!zalx::crc_fold_available()) GTEST_SKIP() << "no carry-less multiplication here";
  const zalw::bytes part = zalw::noise(GetParam(), 5);
  EXPECT_EQ(folded_crc(zalx::crc_fold, part), zalw::crc32(part));
  EXPECT_EQ(folded_crc(zalx::crc_fold_narrow, part), zalw::crc32(part));
  if (zalx::cpu_has(zalx::CPU_VPCLMUL | zalx::CPU_AVX2)) {
    EXPECT_EQ(folded_crc(zalx::crc_fold_256, part), zalw::crc32(part));
  }
  if (zalx::cpu_has(zalx::CPU_VPCLMUL | zalx::CPU_AVX512)) {
    EXPECT_EQ(folded_crc(zalx::crc_fold_512, part), zalw::crc32(part));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, CrcFolding,
                         testing::Range(std::size_t{128}, std::size_t{4097}, std::size_t{16 * 7}));

}  // namespace
