// Code sets of every kind that a block header can leave, drawn at random,
// for the tests of the fused table and the agreement tests that decode
// blocks carrying them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "decode/decode.h"
#include "decode/fused_table.h"
#include "driver/driver.h"

namespace dtest {

// Random code sets of every kind that a block header can leave: complete
// codes with lengths up to 16, the single-symbol forms (also beyond the
// set), empty sets (the previous table in force with new lengths),
// over-full sets that pass the build, and anything at all (mostly refused).
// Each round builds on the tables the round before left.
struct set_maker {
  std::mt19937 random;

  // Lengths of a complete code over some of `symbols`, from a random split.
  std::vector<std::uint8_t> complete(int symbols, int longest) {
    for (;;) {
      std::vector<std::uint8_t> lengths(static_cast<std::size_t>(symbols));
      std::uint32_t room = 1u << 16;
      for (std::size_t s = 0; s < lengths.size() && room > 0; ++s) {
        if (random() % 3 == 0) continue;
        int l = 1 + static_cast<int>(random() % static_cast<unsigned>(longest));
        while ((1u << (16 - l)) > room) ++l;
        lengths[s] = static_cast<std::uint8_t>(l);
        room -= 1u << (16 - l);
      }
      if (room == 0) return lengths;
    }
  }
  // Lengths 1, 2, ... 15, 16, 16 on symbols from `first` on: every length.
  static std::vector<std::uint8_t> staircase(int symbols, int first) {
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(symbols));
    for (int l = 1; l <= 16; ++l)
      lengths[static_cast<std::size_t>(first + l - 1)] = static_cast<std::uint8_t>(l);
    lengths[static_cast<std::size_t>(first + 16)] = 16;
    return lengths;
  }
  enum kind { COMPLETE, STAIRCASE, SINGLE, EMPTY, OVER_FULL, ANYTHING, KINDS };

  // Builds one set into `table` as the block header would; false when the
  // build refused it (the tables are then as the failed build left them).
  bool build(kind k, int symbols, int bits, std::uint16_t* table, std::uint8_t* lengths,
             std::uint16_t* packed, std::uint32_t* fused) {
    std::vector<std::uint8_t> l(static_cast<std::size_t>(symbols));
    switch (k) {
      case COMPLETE: l = complete(symbols, random() % 2 != 0 ? 16 : 9); break;
      case STAIRCASE:
        l = staircase(symbols, static_cast<int>(random() % static_cast<unsigned>(symbols - 16)));
        break;
      case SINGLE: {
        // The count-0 form: every entry one symbol, 5 or 9 bits of it.
        auto symbol = static_cast<std::uint16_t>(random() % (symbols > 32 ? 512u : 32u));
        std::fill(lengths, lengths + symbols, 0);
        std::fill(table, table + (1 << bits), symbol);
        if (packed != nullptr) zalx::pack_lookup(table, 1 << bits, symbols, lengths, packed);
        if (fused != nullptr) zalx::fill_fused_single(symbol);
        return true;
      }
      case EMPTY: break;
      case OVER_FULL: {
        // Two complete codes over disjoint halves of the symbols.
        std::vector<std::uint8_t> a = complete(symbols / 2, 8),
                                  b = complete(symbols - symbols / 2, 8);
        std::copy(a.begin(), a.end(), l.begin());
        std::copy(b.begin(), b.end(), l.begin() + symbols / 2);
        break;
      }
      default:
        for (auto& v : l) v = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 17 : 0);
    }
    std::copy(l.begin(), l.end(), lengths);
    try {
      zalx::build_decode_table(symbols, lengths, bits, table, 1 << bits, packed, fused);
    } catch (const zalx::process_ended&) {
      return false;
    }
    return true;
  }
};


}  // namespace dtest
