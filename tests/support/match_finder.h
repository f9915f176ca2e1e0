// Hash-chain match search shared by the method 1-3 and method 4 encoders.
// Every position is chained behind the last one with the same 3-byte hash;
// a search walks that chain from the nearest candidate outward, so among
// matches of equal length the nearest (cheapest to code) is found first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zal_writer.h"

namespace zalw::detail {

inline constexpr int MIN_MATCH = 3;
inline constexpr int MAX_MATCH = 256;

struct match {
  int length = 0;  // 0: none
  int offset = 0;  // bytes back, 1 or more
};

class match_finder {
 public:
  match_finder(const bytes& data, int max_offset)
      : data_(data), max_offset_(max_offset), head_(HASH_SIZE, NONE), prev_(data.size(), NONE) {}

  // Length of the common run at pos and pos - offset, at most `limit`.
  int common_length(std::size_t pos, int offset, int limit) const {
    const std::uint8_t* a = data_.data() + pos;
    const std::uint8_t* b = a - offset;
    int n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }

  int max_length_at(std::size_t pos, int cap) const {
    return static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(cap), data_.size() - pos));
  }

  // Calls visit(offset, length) for up to `chain` candidates at pos whose
  // length is at least MIN_MATCH; visit returns false to stop the walk.
  template <class Visit>
  void each_candidate(std::size_t pos, int chain, int cap, Visit visit) {
    insert_until(pos);
    const int limit = max_length_at(pos, cap);
    if (limit < MIN_MATCH) return;
    for (std::int32_t p = head_[hash(pos)]; p != NONE && chain-- > 0;
         p = prev_[static_cast<std::size_t>(p)]) {
      const int offset = static_cast<int>(pos - static_cast<std::size_t>(p));
      if (offset > max_offset_) break;
      const int length = common_length(pos, offset, limit);
      if (length >= MIN_MATCH && !visit(offset, length)) break;
    }
  }

  // The longest match at pos, the nearest among equals; stops early at
  // `nice` bytes.
  match longest(std::size_t pos, int chain, int cap, int nice) {
    match best;
    insert_until(pos);
    const int limit = max_length_at(pos, cap);
    if (limit < MIN_MATCH) return best;
    const std::uint8_t* here = data_.data() + pos;
    for (std::int32_t p = head_[hash(pos)]; p != NONE && chain-- > 0;
         p = prev_[static_cast<std::size_t>(p)]) {
      const int offset = static_cast<int>(pos - static_cast<std::size_t>(p));
      if (offset > max_offset_) break;
      // A candidate can only win if it also matches at the current best end.
      if (best.length > 0 && here[best.length - offset] != here[best.length]) continue;
      const int length = common_length(pos, offset, limit);
      if (length > best.length && length >= MIN_MATCH) {
        best = {length, offset};
        if (length >= std::min(nice, limit)) break;
      }
    }
    return best;
  }

 private:
  static constexpr std::int32_t NONE = -1;
  static constexpr int HASH_BITS = 16;
  static constexpr std::size_t HASH_SIZE = std::size_t{1} << HASH_BITS;

  std::size_t hash(std::size_t pos) const {
    const std::uint32_t v =
        data_[pos] | (std::uint32_t{data_[pos + 1]} << 8) | (std::uint32_t{data_[pos + 2]} << 16);
    return (v * 2654435761u) >> (32 - HASH_BITS);
  }

  // Chains every position below `pos` that has three bytes to hash.
  void insert_until(std::size_t pos) {
    const std::size_t end = std::min(pos, data_.size() < 2 ? 0 : data_.size() - 2);
    for (; inserted_ < end; ++inserted_) {
      const std::size_t h = hash(inserted_);
      prev_[inserted_] = head_[h];
      head_[h] = static_cast<std::int32_t>(inserted_);
    }
  }

  const bytes& data_;
  int max_offset_;
  std::vector<std::int32_t> head_;
  std::vector<std::int32_t> prev_;
  std::size_t inserted_ = 0;
};

}  // namespace zalw::detail
