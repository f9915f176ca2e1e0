// update_crc takes three roads: carry-less folding for long buffers, eight
// bytes per step, and one byte per step for the tail. Every split of a
// buffer must give the writer's independent CRC-32.
#include <gtest/gtest.h>

#include <random>

#include "archive/archive.h"
#include "base/cpu_features.h"
#include "zal_writer.h"

namespace {

// The checksum register is the global zalx::crc, so the two update_crc calls must run in order on
// one buffer, the second continuing from the value the first left.
TEST(CrcRoads, EveryLengthAndSplitGivesTheStandardCrc) {
  std::mt19937 random(3);
  zalw::bytes data(5000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::size_t lengths[] = {0, 1, 7, 8, 63, 64, 255, 256, 257, 271, 1024, 4095, 5000};
  for (std::size_t length : lengths) {
    zalw::bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    // Splits 0 and length make one of the two calls empty, which must leave the register
    // unchanged; length 271 also splits into 90 and 181 bytes.
    for (std::size_t split : {std::size_t{0}, length / 3, length}) {
      SCOPED_TRACE(testing::Message() << length << " split at " << split);
      // Seeding is left to the caller, as is the final inversion below; without this reset the
      // previous split's register would carry over.
      zalx::crc = 0xFFFFFFFFu;
      zalx::update_crc(part.data(), split);
      zalx::update_crc(part.data() + split, length - split);
      EXPECT_EQ(zalx::crc ^ 0xFFFFFFFFu, zalw::crc32(part));
    }
  }
}

TEST(CrcRoads, FoldingMatchesTheTableWhereAvailable) {
  if (!zalx::crc_fold_available()) GTEST_SKIP() << "no carry-less multiplication here";
  std::mt19937 random(5);
  zalw::bytes data(4096);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  // Lengths stay multiples of 16: 128, 240, 352 and so on to 4048. As 7 and 16 share no factor,
  // every multiple of 16 occurs as a remainder modulo 256.
  for (std::size_t length = 128; length <= data.size(); length += 16 * 7) {
    zalw::bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    // The fold takes and returns the raw register, so zalx::crc plays no part here.
    EXPECT_EQ(zalx::crc_fold(part.data(), length, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, zalw::crc32(part))
        << length;
    EXPECT_EQ(zalx::crc_fold_narrow(part.data(), length, 0xFFFFFFFFu) ^ 0xFFFFFFFFu,
              zalw::crc32(part))
        << length;
    if (zalx::cpu_has(zalx::CPU_VPCLMUL | zalx::CPU_AVX2)) {
      EXPECT_EQ(zalx::crc_fold_256(part.data(), length, 0xFFFFFFFFu) ^ 0xFFFFFFFFu,
                zalw::crc32(part))
          << length;
    }
    if (zalx::cpu_has(zalx::CPU_VPCLMUL | zalx::CPU_AVX512)) {
      EXPECT_EQ(zalx::crc_fold_512(part.data(), length, 0xFFFFFFFFu) ^ 0xFFFFFFFFu,
                zalw::crc32(part))
          << length;
    }
  }
}

}  // namespace
