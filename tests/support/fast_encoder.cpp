// Encoder for method 4: LZ77 over 15872 bytes of history with plain prefix
// codes (a unary class and its value bits) and no tables. Every match of 3
// or more bytes costs fewer bits than its literals, so the parser only has
// to find long, near matches; the cover option instead steers it, while any
// is missing, to matches that reach every length and position class.
#include <algorithm>
#include <bit>

#include "bit_writer.h"
#include "match_finder.h"
#include "zal_writer.h"

namespace zalw {

namespace {

using detail::bit_writer;
using detail::match;
using detail::match_finder;
using detail::MAX_MATCH;
using detail::MIN_MATCH;

constexpr int MAX_OFFSET = 15872;       // position code 15871
constexpr int LENGTH_PREFIX_MAX = 7;    // no 0-bit after seven 1-bits
constexpr int POSITION_PREFIX_MAX = 4;  // no 0-bit after four 1-bits
constexpr int POSITION_BASE_BITS = 9;
constexpr int POSITION_STEP = 512;
constexpr int LITERAL_BITS = 8;
constexpr int LITERAL_COST = 1 + LITERAL_BITS;
constexpr int LENGTH_BIAS = 2;  // match length = length code + 2
constexpr int MAX_LAZY = 32;
constexpr int COVER_CHAIN = 4096;

int bit_length(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v))); }
int length_class(int code) { return bit_length(code + 1) - 1; }
int position_class(int p) { return bit_length(p / POSITION_STEP + 1) - 1; }

int prefix_bits(int k, int max_k) { return k < max_k ? k + 1 : max_k; }

int match_cost(int length, int offset) {
  const int k = length_class(length - LENGTH_BIAS);
  const int p = position_class(offset - 1);
  return prefix_bits(k, LENGTH_PREFIX_MAX) + k + prefix_bits(p, POSITION_PREFIX_MAX) +
         POSITION_BASE_BITS + p;
}

void put_prefix(bit_writer& out, int k, int max_k) {
  const std::uint32_t ones = (1u << k) - 1u;
  if (k < max_k)
    out.put(ones << 1, k + 1);  // k 1-bits and the ending 0-bit
  else
    out.put(ones, k);
}

void put_match(bit_writer& out, int length, int offset) {
  const int code = length - LENGTH_BIAS;
  const int k = length_class(code);
  put_prefix(out, k, LENGTH_PREFIX_MAX);
  out.put(static_cast<std::uint32_t>(code - ((1 << k) - 1)), k);
  const int p = offset - 1;
  const int pk = position_class(p);
  put_prefix(out, pk, POSITION_PREFIX_MAX);
  out.put(static_cast<std::uint32_t>(p - POSITION_STEP * ((1 << pk) - 1)), POSITION_BASE_BITS + pk);
}

// What a cover run still lacks.
struct coverage {
  bool length_seen[LENGTH_PREFIX_MAX + 1] = {};
  bool position_seen[POSITION_PREFIX_MAX + 1] = {};
  bool code_0 = false, code_max = false;

  bool complete() const {
    return std::all_of(std::begin(length_seen), std::end(length_seen), [](bool b) { return b; }) &&
           std::all_of(std::begin(position_seen), std::end(position_seen),
                       [](bool b) { return b; }) &&
           code_0 && code_max;
  }
  void take(int length, int offset) {
    length_seen[length_class_of(length)] = true;
    position_seen[position_index(offset)] = true;
    code_0 |= offset == 1;
    code_max |= offset == MAX_OFFSET;
  }
  static std::size_t position_index(int offset) {
    return static_cast<std::size_t>(position_class(offset - 1));
  }
  static std::size_t length_class_of(int length) {
    return static_cast<std::size_t>(length_class(length - LENGTH_BIAS));
  }
  // The length to use for a candidate of `available` bytes: the top of the
  // longest class not yet seen that fits, else all of it. Sets `gain` to
  // the number of missing things it would bring.
  int pick(int available, int offset, int& gain) const {
    int length = available;
    gain = 0;
    for (int k = LENGTH_PREFIX_MAX; k >= 1; --k) {
      const int shortest = (1 << k) + 1;  // code 2^k - 1
      if (!length_seen[static_cast<std::size_t>(k)] && available >= shortest) {
        length = std::min(available, (1 << (k + 1)));
        gain = 1;
        break;
      }
    }
    gain += !position_seen[position_index(offset)];
    gain += (offset == 1 && !code_0) + (offset == MAX_OFFSET && !code_max);
    return length;
  }
};

struct fast_parser {
  const bytes& plain;
  const fast_options& o;
  match_finder finder;
  coverage seen;

  fast_parser(const bytes& data, const fast_options& options)
      : plain(data), o(options), finder(data, MAX_OFFSET) {}

  int cap() const { return std::clamp(o.max_length, MIN_MATCH, MAX_MATCH); }

  match best(std::size_t pos) {
    match m = finder.longest(pos, std::max(o.max_chain, 1), cap(), cap());
    if (m.length && match_cost(m.length, m.offset) >= m.length * LITERAL_COST) m = {};
    return m;
  }

  // The candidate that fills most of what the cover run still lacks.
  match covering(std::size_t pos) {
    match chosen;
    int chosen_gain = 0;
    const auto consider = [&](int offset, int available) {
      int gain = 0;
      const int length = seen.pick(available, offset, gain);
      if (gain > chosen_gain) {
        chosen = {length, offset};
        chosen_gain = gain;
      }
      return true;
    };
    const int limit = finder.max_length_at(pos, cap());
    for (int offset : {1, MAX_OFFSET}) {
      if (pos < static_cast<std::size_t>(offset) || limit < MIN_MATCH) continue;
      const int length = finder.common_length(pos, offset, limit);
      if (length >= MIN_MATCH) consider(offset, length);
    }
    finder.each_candidate(pos, COVER_CHAIN, cap(), consider);
    return chosen;
  }
};

}  // namespace

bytes encode_fast(const bytes& plain, const fast_options& options, fast_stats& stats) {
  stats = {};
  fast_parser parser(plain, options);
  bit_writer out;
  const auto literal = [&](std::size_t pos) {
    out.put(0, 1);
    out.put(plain[pos], LITERAL_BITS);
    ++stats.literals;
    ++stats.length_classes[0];
    parser.seen.length_seen[0] = true;
  };
  std::size_t i = 0;
  while (i < plain.size()) {
    match m;
    if (!options.literals_only) {
      if (options.cover_classes && !parser.seen.complete()) m = parser.covering(i);
      if (m.length == 0) {
        m = parser.best(i);
        // Lazy step: a longer match one byte on is worth a literal first.
        while (m.length && m.length < MAX_LAZY && i + 1 < plain.size()) {
          const match next = parser.best(i + 1);
          if (next.length <= m.length) break;
          literal(i++);
          m = next;
        }
      }
    }
    if (m.length == 0) {
      literal(i++);
      continue;
    }
    put_match(out, m.length, m.offset);
    parser.seen.take(m.length, m.offset);
    ++stats.matches;
    ++stats.length_classes[coverage::length_class_of(m.length)];
    ++stats.position_classes[coverage::position_index(m.offset)];
    stats.position_code_0 += m.offset == 1;
    stats.position_code_max += m.offset == MAX_OFFSET;
    i += static_cast<std::size_t>(m.length);
  }
  return out.finish();
}

bytes encode_fast(const bytes& plain, const fast_options& options) {
  fast_stats stats;
  return encode_fast(plain, options, stats);
}

}  // namespace zalw
