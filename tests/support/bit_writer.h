// MSB-first bit packing shared by the two encoders. Both compressed formats
// take each byte's bits from the top down, so a value goes in with its most
// significant bit first and the last byte is padded with 0-bits.
#pragma once

#include <cstdint>

#include "zal_writer.h"

namespace zalw::detail {

class bit_writer {
 public:
  // Appends the low `count` bits of value, 0 <= count <= 24.
  void put(std::uint32_t value, int count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & ((1u << count) - 1u));
    used_ += count;
    while (used_ >= 8) {
      used_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> used_));
    }
    acc_ &= (1u << used_) - 1u;
  }

  std::uint64_t bit_count() const { return out_.size() * 8u + static_cast<unsigned>(used_); }

  bytes finish() {
    if (used_ > 0) put(0, 8 - used_);
    return std::move(out_);
  }

 private:
  bytes out_;
  std::uint32_t acc_ = 0;
  int used_ = 0;
};

}  // namespace zalw::detail
