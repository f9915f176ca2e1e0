// Encoder for methods 1-3: LZ77 over the 26624-byte window with hash chains
// and a lazy step, then blocks that each carry their own prefix codes (a
// pre-tree, the literal/length code sent through it, the distance code).
// Parsing and block coding are separate passes so that the options can cut
// blocks and bend codes into the unusual shapes a decoder must survive,
// whatever the parser found.
#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "bit_writer.h"
#include "match_finder.h"
#include "zal_writer.h"

namespace zalw {

namespace {

using detail::bit_writer;
using detail::match;
using detail::match_finder;

// Distance codes run from 0 to 26623. The largest has 15 significant bits, so distance_symbol
// gives 15 at most, which fits the 17-symbol distance alphabet.
constexpr int WINDOW_SIZE = 26624;
constexpr int MATCH_BIAS = 253;
constexpr int LITERAL_SYMBOLS = 510;
constexpr int DISTANCE_SYMBOLS = 17;
constexpr int PRETREE_SYMBOLS = 19;
constexpr int MAX_CODE_LENGTH = 16;
// The count field has 16 bits, so a full block of 65536 symbols is sent as 0. No empty block is
// produced by the two block cutters, so 0 is free for that use.
constexpr int MAX_BLOCK_SYMBOLS = 65536;
constexpr int SMALL_COUNT_BITS = 5;
constexpr int LITERAL_COUNT_BITS = 9;
constexpr int ZERO_RUN_INDEX = 3;
constexpr int ZERO_RUN_BITS = 2;
constexpr int ZERO_RUN_MAX = 3;
constexpr int LENGTH_FIELD_BITS = 3;
constexpr int LENGTH_FIELD_ESCAPE = 7;

// Pre-tree items of the literal-length list.
constexpr int PRE_ONE_ZERO = 0;
constexpr int PRE_SHORT_RUN = 1;    // 4 extra bits: 3..18 zeros
constexpr int PRE_LONG_RUN = 2;     // 9 extra bits: 20..531 zeros
constexpr int PRE_LENGTH_BIAS = 2;  // symbols 3..18 give lengths 1..16
constexpr int SHORT_RUN_MIN = 3, SHORT_RUN_MAX = 18, SHORT_RUN_BITS = 4;
constexpr int LONG_RUN_MIN = 20, LONG_RUN_MAX = 531, LONG_RUN_BITS = 9;

// Lazy-match tuning: stop looking ahead once a match is this long, search
// less hard behind a good one, and take any match this long at once.
constexpr int MAX_LAZY = 16;
constexpr int GOOD_LENGTH = 8;
constexpr int NICE_LENGTH = 128;
// A 3-byte match this far back costs more bits than three literals.
constexpr int FAR_SHORT_MATCH = 2048;
// Block sizing: tokens added per step when deciding where a block ends.
constexpr std::size_t SPLIT_STEP = 2048;

struct token {
  std::uint16_t sym;   // 0-255 literal, 256-509 match of sym - 253 bytes
  std::uint16_t dist;  // distance code d of a match: copy from d + 1 back
};

int bit_length(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v))); }
// Codes 0 and 1 are their own symbols; from 2 on, the symbol is the bit length, and the bits under
// the leading 1 follow as extra bits. Code 5 (binary 101) gives symbol 3 and 2 extra bits with the
// value 5 - 4 = 1.
int distance_symbol(int d) { return d < 2 ? d : bit_length(d); }
int distance_extra_bits(int v) { return v < 2 ? 0 : v - 1; }

// ---- parsing ------------------------------------------------------------

void note_match(lz_stats& stats, std::size_t pos, int length, int offset) {
  const int d = offset - 1;
  // Positions are taken modulo the window, as in a decoder with a ring buffer of that size. At pos
  // 26627 with offset 5 the target is 3 and the source is -2, which becomes 26622; a length of 4
  // then counts as a source wrap (26626 > 26624) but not as a window-end crossing. One addition is
  // enough because the offset is at most WINDOW_SIZE.
  const int in_window = static_cast<int>(pos % WINDOW_SIZE);
  int source = in_window - offset;
  if (source < 0) source += WINDOW_SIZE;
  ++stats.matches;
  stats.distance_zero += d == 0;
  stats.overlapping += length > offset;
  stats.window_end_crossings += in_window + length > WINDOW_SIZE;
  stats.source_wraps += source + length > WINDOW_SIZE;
  stats.max_distance = std::max(stats.max_distance, d);
}

// Turns the input into tokens that cover each byte once, in order. Blocks are cut later over token
// indexes, so nothing here depends on block limits.
std::vector<token> parse(const bytes& plain, const lz_options& o, lz_stats& stats) {
  std::vector<token> tokens;
  const auto literal = [&](std::size_t pos) {
    tokens.push_back({plain[pos], 0});
    ++stats.literals;
  };
  // single_pretree needs literals only as well: flat_literal_plan gives codes to the first
  // literals and none to match symbols, so a match token could not be written.
  if (o.literals_only || o.single_pretree) {
    for (std::size_t i = 0; i < plain.size(); ++i) literal(i);
    return tokens;
  }
  match_finder finder(plain, WINDOW_SIZE);
  const auto find = [&](std::size_t pos, int chain) {
    // The lazy step passes a quarter of max_chain, which is 0 for small settings; the floor of 1
    // keeps at least one candidate in the search.
    match m = finder.longest(pos, std::max(chain, 1), detail::MAX_MATCH, NICE_LENGTH);
    if (m.length == detail::MIN_MATCH && m.offset > FAR_SHORT_MATCH) m = {};
    return m;
  };
  std::size_t i = 0;
  while (i < plain.size()) {
    match m = find(i, o.max_chain);
    if (m.length == 0) {
      literal(i++);
      continue;
    }
    // Lazy step: a longer match one byte on is worth a literal first.
    while (o.lazy && m.length < MAX_LAZY && i + 1 < plain.size()) {
      const match next = find(i + 1, m.length >= GOOD_LENGTH ? o.max_chain / 4 : o.max_chain);
      if (next.length <= m.length) break;
      // The byte at i goes out as a literal and i moves on, so the match found at i + 1 now starts
      // at i. Keeping the old match after this step would copy from the wrong place.
      literal(i++);
      m = next;
    }
    tokens.push_back({static_cast<std::uint16_t>(m.length + MATCH_BIAS),
                      static_cast<std::uint16_t>(m.offset - 1)});
    note_match(stats, i, m.length, m.offset);
    i += static_cast<std::size_t>(m.length);
  }
  return tokens;
}

// ---- prefix codes -------------------------------------------------------

using freq_list = std::vector<std::uint64_t>;

// In the single form all lengths are 0, so put_code writes no bits and the symbol is named once in
// the header. Otherwise the lengths form a complete code, and lengths and codes are both indexed
// by symbol.
struct prefix_code {
  bool single = false;
  int symbol = 0;                     // the single form's only symbol
  std::vector<std::uint8_t> lengths;  // 0: no code
  std::vector<std::uint16_t> codes;   // canonical, right-aligned
};

// Moves codes longer than the limit up the tree two at a time while keeping
// the code complete (the classic bit-count adjustment).
void limit_length_counts(std::vector<int>& count) {
  // Works from the deepest level up. Of two siblings at depth i, one takes their parent's place at
  // i - 1; the other joins a leaf from a shorter level j, and both sit at j + 1. With one code at
  // each length 1 to 16 and two at 17, the pair goes, level 15 loses its leaf and level 16 ends
  // with 4 codes: still 18 symbols, still complete.
  for (std::size_t i = count.size() - 1; i > MAX_CODE_LENGTH; --i) {
    while (count[i] > 0) {
      std::size_t j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  count.resize(MAX_CODE_LENGTH + 1);
}

// Hands out lengths from the counts: shortest first, to `ranked` in order.
void assign_lengths(prefix_code& code, const std::vector<int>& ranked, std::vector<int> count) {
  // The counts must add up to ranked.size(), since next walks the ranking once. The most frequent
  // symbol comes first and so gets the shortest length.
  std::size_t next = 0;
  for (std::size_t len = 1; len < count.size(); ++len)
    for (; count[len] > 0; --count[len])
      code.lengths[static_cast<std::size_t>(ranked[next++])] = static_cast<std::uint8_t>(len);
  // Sums the code space in units of 2^-16. Lengths 1, 2, 2 give 32768 + 16384 + 16384 = 65536,
  // exactly full; any other total means the length counts were spoiled on the way.
  std::uint32_t kraft = 0;
  for (std::uint8_t len : code.lengths)
    if (len) kraft += 1u << (MAX_CODE_LENGTH - len);
  if (kraft != 1u << MAX_CODE_LENGTH) throw std::logic_error("incomplete prefix code");
}

// Depths of a Huffman tree over weights sorted ascending, by the two-queue
// method: leaves and merged nodes each come out in ascending order.
std::vector<int> huffman_depths(const freq_list& sorted) {
  // Needs at least two weights; make_code sends smaller sets to the single form. Nodes 0 to m - 1
  // are the leaves, m to 2m - 2 the merged nodes in order of creation, the last being the root.
  // Weights 1, 1, 2, 4 give depths 3, 3, 2, 1.
  const std::size_t m = sorted.size();
  freq_list weight(2 * m - 1);
  std::vector<std::size_t> parent(2 * m - 1);
  std::copy(sorted.begin(), sorted.end(), weight.begin());
  std::size_t leaf = 0, inner = m;
  const auto take = [&](std::size_t next) {
    // inner >= next means that no merged node is waiting, so a leaf must be taken. On equal
    // weights the leaf goes first, which keeps the tree as shallow as an optimal one can be.
    if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (std::size_t next = m; next < 2 * m - 1; ++next) {
    const std::size_t a = take(next), b = take(next);
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
  }
  std::vector<int> depth(2 * m - 1, 0);
  // A parent has a higher index than its children, so walking down from the root finds each
  // parent's depth already set.
  for (std::size_t k = 2 * m - 1; k-- > 1;) depth[k - 1] = depth[parent[k - 1]] + 1;
  depth.resize(m);
  return depth;
}

void assign_canonical(prefix_code& code) {
  // Slot 17 exists because the loop below writes next[len + 1] for len up to 16; no code is read
  // from it.
  std::vector<std::uint16_t> next(MAX_CODE_LENGTH + 2, 0);
  std::vector<int> count(MAX_CODE_LENGTH + 1, 0);
  for (std::uint8_t len : code.lengths) count[len] += len > 0;
  for (int len = 1; len <= MAX_CODE_LENGTH; ++len)
    next[static_cast<std::size_t>(len + 1)] = static_cast<std::uint16_t>(
        (next[static_cast<std::size_t>(len)] + count[static_cast<std::size_t>(len)]) << 1);
  // Codes of one length are consecutive in symbol order, so the lengths alone are enough to
  // rebuild them. Lengths 2, 1, 2 for symbols 0, 1, 2 give the codes 10, 0 and 11.
  code.codes.assign(code.lengths.size(), 0);
  for (std::size_t s = 0; s < code.lengths.size(); ++s)
    if (code.lengths[s]) code.codes[s] = next[code.lengths[s]]++;
}

prefix_code single_code(std::size_t symbols, int symbol) {
  prefix_code code;
  code.single = true;
  code.symbol = symbol;
  code.lengths.assign(symbols, 0);
  code.codes.assign(symbols, 0);
  return code;
}

// A code for the used symbols, or the single form when fewer than two are
// used. With `skewed`, every symbol of the set gets a code and the lengths
// grow one per rank, cut at 16 bits, so that long codes appear.
prefix_code make_code(const freq_list& freq, bool skewed) {
  std::vector<int> ranked;  // symbols by descending frequency, then by number
  for (std::size_t s = 0; s < freq.size(); ++s)
    if (freq[s] > 0 || skewed) ranked.push_back(static_cast<int>(s));
  // A block without matches has no used distance symbol; it gets the single form with symbol 0 as
  // a placeholder.
  if (ranked.size() < 2) return single_code(freq.size(), ranked.empty() ? 0 : ranked[0]);
  // The stable sort keeps equal frequencies in symbol order, so the same counts give the same code
  // each time.
  std::stable_sort(ranked.begin(), ranked.end(), [&](int a, int b) {
    return freq[static_cast<std::size_t>(a)] > freq[static_cast<std::size_t>(b)];
  });
  std::vector<int> count(ranked.size() + 1, 0);
  if (skewed) {
    // Five symbols give one code each of lengths 1, 2 and 3, and two of length 4. The doubled last
    // length is what completes the code; for a large set the limiter then folds everything beyond
    // 16 bits back.
    for (std::size_t len = 1; len + 1 < ranked.size(); ++len) count[len] = 1;
    count[ranked.size() - 1] += 2;
  } else {
    freq_list ascending;
    for (auto it = ranked.rbegin(); it != ranked.rend(); ++it)
      ascending.push_back(freq[static_cast<std::size_t>(*it)]);
    // Only the number of leaves at each depth is kept. assign_lengths deals the lengths out again
    // by rank, after the limiter has had its chance to change the counts.
    for (int depth : huffman_depths(ascending)) ++count[static_cast<std::size_t>(depth)];
  }
  if (count.size() <= MAX_CODE_LENGTH) count.resize(MAX_CODE_LENGTH + 1, 0);
  limit_length_counts(count);
  prefix_code code;
  code.lengths.assign(freq.size(), 0);
  assign_lengths(code, ranked, count);
  assign_canonical(code);
  return code;
}

int longest_length(const prefix_code& code) {
  return code.single ? 0 : *std::max_element(code.lengths.begin(), code.lengths.end());
}

// Trailing zero lengths are not sent. A code that is not single has at least two symbols, so its
// count is 2 or more, which leaves a count of 0 in the header to mark the single form.
std::size_t sent_count(const prefix_code& code) {
  std::size_t n = code.lengths.size();
  while (n > 0 && code.lengths[n - 1] == 0) --n;
  return n;
}

// ---- blocks -------------------------------------------------------------

struct pre_item {
  int sym;
  std::uint32_t extra;
};

// items stays empty when the literal code is single, and put_header then writes nothing through
// the pre-tree.
struct block_plan {
  prefix_code pretree, literal, distance;
  std::vector<pre_item> items;  // the literal-length list through the pre-tree
};

struct block_freqs {
  freq_list literal = freq_list(LITERAL_SYMBOLS, 0);
  freq_list distance = freq_list(DISTANCE_SYMBOLS, 0);

  void add(const token& t) {
    ++literal[t.sym];
    if (t.sym > 255) ++distance[static_cast<std::size_t>(distance_symbol(t.dist))];
  }
  void add(const block_freqs& other) {
    for (std::size_t s = 0; s < literal.size(); ++s) literal[s] += other.literal[s];
    for (std::size_t s = 0; s < distance.size(); ++s) distance[s] += other.distance[s];
  }
};

void zero_run_items(std::vector<pre_item>& items, std::size_t run) {
  while (run > 0) {
    // Greedy, longest form first. A run of 19 fits neither form: it becomes a short run of 18
    // (extra 15) and one single zero. A run of 540 becomes a long run of 531 (extra 511) and a
    // short run of 9 (extra 6).
    if (run >= LONG_RUN_MIN) {
      const std::size_t take = std::min<std::size_t>(run, LONG_RUN_MAX);
      items.push_back({PRE_LONG_RUN, static_cast<std::uint32_t>(take - LONG_RUN_MIN)});
      run -= take;
    } else if (run >= SHORT_RUN_MIN) {
      const std::size_t take = std::min<std::size_t>(run, SHORT_RUN_MAX);
      items.push_back({PRE_SHORT_RUN, static_cast<std::uint32_t>(take - SHORT_RUN_MIN)});
      run -= take;
    } else {
      items.push_back({PRE_ONE_ZERO, 0});
      --run;
    }
  }
}

std::vector<pre_item> literal_items(const prefix_code& literal) {
  std::vector<pre_item> items;
  const std::size_t n = sent_count(literal);
  for (std::size_t i = 0; i < n;) {
    if (literal.lengths[i]) {
      items.push_back({literal.lengths[i] + PRE_LENGTH_BIAS, 0});
      ++i;
      continue;
    }
    // The scan needs no bound: sent_count ends the list just after a nonzero length, so a zero run
    // stops before n.
    std::size_t run = 0;
    while (literal.lengths[i + run] == 0) ++run;
    zero_run_items(items, run);
    i += run;
  }
  return items;
}

// The flat code that lets every pre-tree item be the same symbol: the
// first 2^L literals all get length L. Blocks using it hold literals only.
block_plan flat_literal_plan(const block_freqs& f) {
  int top = 0;
  for (int s = 0; s < 256; ++s)
    if (f.literal[static_cast<std::size_t>(s)]) top = s;
  // If the highest literal is 97, bits is 7 and literals 0 to 127 all get 7-bit codes, which fills
  // the code space. The floor of 1 covers a block of nothing but byte 0, where bit_length gives 0.
  const int bits = std::max(1, bit_length(top));
  block_plan plan;
  plan.literal.lengths.assign(LITERAL_SYMBOLS, 0);
  std::fill_n(plan.literal.lengths.begin(), 1 << bits, static_cast<std::uint8_t>(bits));
  assign_canonical(plan.literal);
  // One item for each of the 2^bits lengths, matching the count that put_header takes from
  // sent_count. All are the same symbol, so under the single pre-tree they cost no bits.
  plan.items.assign(std::size_t{1} << bits, {bits + PRE_LENGTH_BIAS, 0});
  plan.pretree = single_code(PRETREE_SYMBOLS, bits + PRE_LENGTH_BIAS);
  plan.distance = single_code(DISTANCE_SYMBOLS, 0);
  return plan;
}

// Depends only on the frequencies and options, so the plan priced by block_cost is the one
// write_block makes for the same tokens.
block_plan plan_block(const block_freqs& f, const lz_options& o) {
  if (o.single_pretree) return flat_literal_plan(f);
  block_plan plan;
  plan.literal =
      o.single_literal ? single_code(LITERAL_SYMBOLS, 0) : make_code(f.literal, o.long_codes);
  if (o.single_literal)
    for (std::size_t s = 0; s < f.literal.size(); ++s)
      if (f.literal[s]) plan.literal.symbol = static_cast<int>(s);
  plan.distance =
      o.single_distance ? single_code(DISTANCE_SYMBOLS, 0) : make_code(f.distance, o.long_codes);
  // forced_blocks cuts wherever the distance symbol would change, so at most one entry is nonzero
  // here. With none, symbol 0 stays.
  if (o.single_distance)
    for (std::size_t s = 0; s < f.distance.size(); ++s)
      if (f.distance[s]) plan.distance.symbol = static_cast<int>(s);
  if (plan.literal.single) {
    // The pre-tree is never used then; its single form is the cheapest.
    plan.pretree = single_code(PRETREE_SYMBOLS, 0);
    return plan;
  }
  plan.items = literal_items(plan.literal);
  freq_list pre_freq(PRETREE_SYMBOLS, 0);
  for (const pre_item& item : plan.items) ++pre_freq[static_cast<std::size_t>(item.sym)];
  plan.pretree = make_code(pre_freq, o.long_codes);
  return plan;
}

void put_length_field(bit_writer& out, int len) {
  if (len < LENGTH_FIELD_ESCAPE) {
    out.put(static_cast<std::uint32_t>(len), LENGTH_FIELD_BITS);
    return;
  }
  out.put(LENGTH_FIELD_ESCAPE, LENGTH_FIELD_BITS);
  // Lengths from 7 up are the escape 111, then one 1-bit for each step above 7, then a 0. Length 7
  // is 1110, length 9 is 111110, and 16 takes 13 bits.
  const int ones = len - LENGTH_FIELD_ESCAPE;
  out.put(((1u << ones) - 1u) << 1, ones + 1);  // the 1-bits and the ending 0
}

void put_small_list(bit_writer& out, const prefix_code& code, bool zero_run) {
  if (code.single) {
    out.put(0, SMALL_COUNT_BITS);
    out.put(static_cast<std::uint32_t>(code.symbol), SMALL_COUNT_BITS);
    return;
  }
  const std::size_t n = sent_count(code);
  out.put(static_cast<std::uint32_t>(n), SMALL_COUNT_BITS);
  for (std::size_t i = 0; i < n;) {
    put_length_field(out, code.lengths[i++]);
    // i has already moved past the third length, so this holds once, when three lengths are out.
    // The 2-bit field is written even if no zeros follow, since its place in the stream is fixed.
    // Lengths 4, 4, 4, 0, 0, 5 send a 2 here and go straight on to the 5.
    if (zero_run && i == ZERO_RUN_INDEX) {
      std::size_t z = 0;
      while (z < ZERO_RUN_MAX && i + z < n && code.lengths[i + z] == 0) ++z;
      out.put(static_cast<std::uint32_t>(z), ZERO_RUN_BITS);
      i += z;
    }
  }
}

// A symbol with length 0 writes nothing. The single form relies on this, so the symbol must really
// be the one named in the header.
void put_code(bit_writer& out, const prefix_code& code, int sym) {
  const auto s = static_cast<std::size_t>(sym);
  out.put(code.codes[s], code.lengths[s]);
}

// The order is fixed: symbol count, pre-tree, literal lengths coded with that pre-tree, distance
// lengths. Each part needs the one before it to be readable.
void put_header(bit_writer& out, const block_plan& plan, std::size_t symbols) {
  out.put(static_cast<std::uint32_t>(symbols % MAX_BLOCK_SYMBOLS), 16);
  put_small_list(out, plan.pretree, true);
  if (plan.literal.single) {
    out.put(0, LITERAL_COUNT_BITS);
    out.put(static_cast<std::uint32_t>(plan.literal.symbol), LITERAL_COUNT_BITS);
  } else {
    out.put(static_cast<std::uint32_t>(sent_count(plan.literal)), LITERAL_COUNT_BITS);
    for (const pre_item& item : plan.items) {
      put_code(out, plan.pretree, item.sym);
      if (item.sym == PRE_SHORT_RUN) out.put(item.extra, SHORT_RUN_BITS);
      if (item.sym == PRE_LONG_RUN) out.put(item.extra, LONG_RUN_BITS);
    }
  }
  put_small_list(out, plan.distance, false);
}

// Counts the exact bits write_block would emit, by writing the real header to a scratch writer and
// adding code and extra bits per symbol. Header cost matters here, as it is what merging two
// blocks saves.
std::uint64_t block_cost(const block_freqs& f, std::size_t symbols, const lz_options& o) {
  const block_plan plan = plan_block(f, o);
  bit_writer scratch;
  put_header(scratch, plan, symbols);
  std::uint64_t bits = scratch.bit_count();
  for (std::size_t s = 0; s < f.literal.size(); ++s) bits += f.literal[s] * plan.literal.lengths[s];
  for (std::size_t v = 0; v < f.distance.size(); ++v)
    bits += f.distance[v] * static_cast<std::uint64_t>(plan.distance.lengths[v] +
                                                       distance_extra_bits(static_cast<int>(v)));
  return bits;
}

using block_range = std::pair<std::size_t, std::size_t>;

// Blocks cut where the options demand: a fixed size (or two in turn), or
// wherever the one literal/length symbol or the one distance symbol of a
// block would change.
std::vector<block_range> forced_blocks(const std::vector<token>& tokens, const lz_options& o) {
  // symbol_count_65536 overrides both size options, leaving the two limits at the maximum.
  std::size_t limit = MAX_BLOCK_SYMBOLS;
  if (!o.symbol_count_65536 && o.block_symbols > 0)
    limit = std::min<std::size_t>(limit, static_cast<std::size_t>(o.block_symbols));
  std::size_t other_limit = limit;
  if (!o.symbol_count_65536 && o.other_block_symbols > 0)
    other_limit = std::min<std::size_t>(MAX_BLOCK_SYMBOLS,
                                        static_cast<std::size_t>(o.other_block_symbols));
  std::vector<block_range> blocks;
  std::size_t start = 0;
  int dist_sym = -1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const token& t = tokens[i];
    const int v = t.sym > 255 ? distance_symbol(t.dist) : -1;
    // Equality is enough because i grows by one per token and start is reset at each cut. With
    // limits 3 and 5, 11 tokens give blocks of 3, 5 and 3.
    bool cut = i - start == limit;
    if (o.single_literal && i > start && t.sym != tokens[start].sym) cut = true;
    // Literals have v = -1 and neither cut nor set the symbol. After a cut dist_sym is cleared,
    // and the current token, now the first of the new block, sets it again below.
    if (o.single_distance && v >= 0 && dist_sym >= 0 && v != dist_sym) cut = true;
    if (cut) {
      blocks.push_back({start, i});
      start = i;
      dist_sym = -1;
      std::swap(limit, other_limit);
    }
    if (v >= 0) dist_sym = v;
  }
  if (start < tokens.size()) blocks.push_back({start, tokens.size()});
  return blocks;
}

// Blocks grown step by step for as long as one block costs less than two.
std::vector<block_range> sized_blocks(const std::vector<token>& tokens, const lz_options& o) {
  const auto freqs_of = [&](std::size_t from, std::size_t to) {
    block_freqs f;
    for (std::size_t i = from; i < to; ++i) f.add(tokens[i]);
    return f;
  };
  std::vector<block_range> blocks;
  for (std::size_t start = 0; start < tokens.size();) {
    std::size_t end = std::min(start + SPLIT_STEP, tokens.size());
    block_freqs f = freqs_of(start, end);
    std::uint64_t cost = block_cost(f, end - start, o);
    // 5000 tokens are tried as 2048, then 4096, then all 5000. A step that would cost more merged
    // than apart ends the block and starts the next one, where it is counted afresh; equal cost
    // merges.
    while (end < tokens.size() && end - start < MAX_BLOCK_SYMBOLS) {
      const std::size_t next =
          std::min({end + SPLIT_STEP, tokens.size(), start + MAX_BLOCK_SYMBOLS});
      const block_freqs step = freqs_of(end, next);
      block_freqs merged = f;
      merged.add(step);
      const std::uint64_t merged_cost = block_cost(merged, next - start, o);
      if (merged_cost > cost + block_cost(step, next - end, o)) break;
      f = std::move(merged);
      cost = merged_cost;
      end = next;
    }
    blocks.push_back({start, end});
    start = end;
  }
  return blocks;
}

void write_block(bit_writer& out, const std::vector<token>& tokens, block_range range,
                 const lz_options& o, lz_stats& stats) {
  // The frequencies come from exactly the tokens written below, so each symbol met there has a
  // code or is the single one.
  block_freqs f;
  for (std::size_t i = range.first; i < range.second; ++i) f.add(tokens[i]);
  const block_plan plan = plan_block(f, o);
  const std::size_t symbols = range.second - range.first;
  ++stats.blocks;
  stats.count_65536 += symbols == MAX_BLOCK_SYMBOLS;
  stats.single_pretree += plan.pretree.single;
  stats.single_literal += plan.literal.single;
  stats.single_distance += plan.distance.single;
  stats.longest_code = std::max({stats.longest_code, longest_length(plan.pretree),
                                 longest_length(plan.literal), longest_length(plan.distance)});
  put_header(out, plan, symbols);
  for (std::size_t i = range.first; i < range.second; ++i) {
    const token& t = tokens[i];
    put_code(out, plan.literal, t.sym);
    if (t.sym < 256) continue;
    const int v = distance_symbol(t.dist);
    put_code(out, plan.distance, v);
    const int extra = distance_extra_bits(v);
    // Removes the leading 1-bit, which the symbol already implies. For symbols 0 and 1 extra is 0
    // and the subtraction may wrap, but put drops the value when the count is 0.
    out.put(t.dist - (1u << extra), extra);
  }
}

}  // namespace

// Builds a header from lengths given by the caller, checking list sizes and the 16-bit limit but
// not whether the lengths form a complete code. This allows headers that make_code would not
// produce.
bytes raw_block_header(const raw_block& block) {
  // Pre-tree symbols 0-12 get 4 bits, 13-18 get 5: a complete code.
  prefix_code pretree;
  // The code space is exactly filled: 13/16 + 6/32 = 1. Having a code for all 19 symbols means
  // that any length from 0 to 16 can be sent.
  pretree.lengths.assign(PRETREE_SYMBOLS, 4);
  for (int s = 13; s < PRETREE_SYMBOLS; ++s) pretree.lengths[static_cast<std::size_t>(s)] = 5;
  assign_canonical(pretree);
  bit_writer out;
  out.put(block.symbol_count, 16);
  put_small_list(out, pretree, true);
  if (block.literal_single >= 0) {
    out.put(0, LITERAL_COUNT_BITS);
    out.put(static_cast<std::uint32_t>(block.literal_single), LITERAL_COUNT_BITS);
  } else {
    if (block.literal_lengths.empty() || block.literal_lengths.size() > LITERAL_SYMBOLS)
      throw std::invalid_argument("raw_block_header: 1 to 510 literal/length lengths");
    out.put(static_cast<std::uint32_t>(block.literal_lengths.size()), LITERAL_COUNT_BITS);
    for (std::uint8_t length : block.literal_lengths) {
      if (length > MAX_CODE_LENGTH)
        throw std::invalid_argument("raw_block_header: a length over 16");
      // Zeros go out one at a time, without the run symbols, so no extra bits follow. Length 16
      // becomes symbol 18, the last of the pre-tree.
      put_code(out, pretree, length == 0 ? PRE_ONE_ZERO : length + PRE_LENGTH_BIAS);
    }
  }
  if (block.distance_single >= 0) {
    out.put(0, SMALL_COUNT_BITS);
    out.put(static_cast<std::uint32_t>(block.distance_single), SMALL_COUNT_BITS);
  } else {
    if (block.distance_lengths.empty() || block.distance_lengths.size() > DISTANCE_SYMBOLS)
      throw std::invalid_argument("raw_block_header: 1 to 17 distance lengths");
    out.put(static_cast<std::uint32_t>(block.distance_lengths.size()), SMALL_COUNT_BITS);
    for (std::uint8_t length : block.distance_lengths) {
      if (length > MAX_CODE_LENGTH)
        throw std::invalid_argument("raw_block_header: a length over 16");
      put_length_field(out, length);
    }
  }
  return out.finish();
}

bytes encode_huffman_lz(const bytes& plain, const lz_options& options, lz_stats& stats) {
  stats = {};
  const std::vector<token> tokens = parse(plain, options, stats);
  // other_block_symbols takes effect only beside one of these options; alone it leaves the blocks
  // to sized_blocks.
  const bool forced = options.block_symbols > 0 || options.symbol_count_65536 ||
                      options.single_literal || options.single_distance;
  const std::vector<block_range> blocks =
      forced ? forced_blocks(tokens, options) : sized_blocks(tokens, options);
  bit_writer out;
  // Blocks follow each other bit by bit with no alignment; only finish pads the last byte. Empty
  // input gives no tokens, no blocks and an empty result.
  for (const block_range& range : blocks) write_block(out, tokens, range, options, stats);
  return out.finish();
}

bytes encode_huffman_lz(const bytes& plain, const lz_options& options) {
  lz_stats stats;
  return encode_huffman_lz(plain, options, stats);
}

}  // namespace zalw
