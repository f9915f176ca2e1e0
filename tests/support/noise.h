// Bytes that look random but are the same on every run and every host, so
// that a copy from the wrong place shows and a failure can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zalw {

// From a 32-bit linear congruential generator started at `seed`.
inline std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

// The low byte of each of `random`'s next `size` draws, for a test that
// draws its sizes from the same generator.
inline std::vector<std::uint8_t> noise(std::size_t size, std::mt19937& random) {
  std::vector<std::uint8_t> out(size);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

}  // namespace zalw
