// The window against a plain model of LZ output: a random mix of literals
// and matches, with distances bunched at the two ends (repeats of the last
// few bytes, and reaches to the far end of the window, which read exactly
// the bytes that a nearer copy may run over and must put back). Every byte
// written out must be the model's, through every window boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "decode_support.h"

namespace {

// A sweep over one generator's draws: no draw is a case of its own.
TEST(WindowModel, LiteralsAndMatchesGiveTheModelsBytes) {
  std::FILE* output = std::tmpfile();
  zalx::output_file = output;
  zalx::test_mode = false;
  zalx::entry_header.entry_type = zalx::TYPE_BINARY;
  zalx::entry_header.host_system = 0;

  std::mt19937 random(21);
  std::vector<std::uint8_t> model;
  testing::internal::CaptureStdout();  // progress characters
  zalx::window_start();
  while (model.size() < 5 * static_cast<std::size_t>(zalx::WINDOW_SIZE)) {
    unsigned kind = random() % 8;
    if (kind < 3) {
      auto byte = static_cast<std::uint8_t>(random());
      dtest::window_put(byte);
      model.push_back(byte);
      continue;
    }
    auto distance = static_cast<std::uint32_t>(kind < 5 ? random() % 20
                                                        : zalx::WINDOW_SIZE - 1 - random() % 40);
    int length =
        kind == 7 ? 3 + static_cast<int>(random() % 254) : 3 + static_cast<int>(random() % 14);
    dtest::window_copy(distance, length);
    for (int i = 0; i < length; ++i) {
      std::size_t back = distance + 1;
      model.push_back(model.size() >= back ? model[model.size() - back] : 0);
    }
  }
  zalx::window_finish();
  testing::internal::GetCapturedStdout();

  std::fflush(output);
  std::rewind(output);
  std::vector<std::uint8_t> written(model.size() + 1);
  std::size_t got = std::fread(written.data(), 1, written.size(), output);
  std::fclose(output);
  zalx::output_file = nullptr;
  ASSERT_EQ(got, model.size());
  written.resize(got);
  for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(written[i], model[i]) << "byte " << i;
}

}  // namespace
