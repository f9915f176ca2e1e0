// End-to-end runs over compressed entries: t and x on an archive mixing
// methods 0 to 4, and damaged streams that must end the run as the rules
// say, leaving the files written before them intact.
//
// The mixed archive comes from our encoders; its sizes are picked so that
// the window ticks (one at the start, one per full 26624-byte window) differ
// between entries. The damaged streams are assembled bit by bit here, so
// that each one is exactly the fault it is named after.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "e2e/e2e_support.h"

namespace {

using e2e::pad;
using e2e::progress;

// MSB-first bit packing for the hand-made streams.
class bits {
 public:
  bits& put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ % 8 == 0) out_.push_back(0);
      // Counts past 32 put leading zero bits.
      if (i < 32 && ((value >> i) & 1u) != 0)
        out_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  const zalw::bytes& data() const { return out_; }
  int used() const { return used_; }

 private:
  zalw::bytes out_;
  int used_ = 0;
};

std::string words_text(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"archive", "window", "the",  "of",     "entry",
                                      "header",  "data",   "and",  "stored", "bits",
                                      "match",   "length", "code", "block",  "table"};
  std::string text;
  std::uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 15];
    text += (x >> 8) % 9 == 0 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

std::string noisy_binary(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // Runs of repeats among noise, so the encoder finds matches of all sizes.
    data[i] = (x >> 28) < 5 && i > 300 ? data[i - 1 - (x >> 20) % 300] : static_cast<char>(x >> 24);
  }
  return data;
}

struct mixed_entry {
  std::string name;
  int method;
  int type;
  int host;
  std::string plain;
  std::string written;  // what the file must hold
};

std::vector<mixed_entry> mixed_entries() {
  std::string high = words_text(3000, 7);
  for (std::size_t i = 0; i < high.size(); i += 7) high[i] = static_cast<char>(high[i] | 0x80);
  std::string high_written = high;
  for (char& ch : high_written) ch = static_cast<char>(ch & 0x7F);
  const std::string book = words_text(60000, 1);
  const std::string window = noisy_binary(26624, 2);
  const std::string small = noisy_binary(100, 3);
  const std::string fast = words_text(30000, 4);
  const std::string fast_bin = noisy_binary(20000, 5);
  const std::string plain = words_text(500, 6);
  return {
      {"PLAIN.TXT", 0, 1, 0, plain, plain},
      {"BOOK.TXT", 1, 1, 0, book, book},
      {"WINDOW.BIN", 2, 0, 0, window, window},
      {"SMALL.BIN", 3, 0, 0, small, small},
      {"FAST.TXT", 4, 1, 0, fast, fast},
      {"FAST.BIN", 4, 0, 0, fast_bin, fast_bin},
      {"NIL.BIN", 1, 0, 0, "", ""},
      {"NIL4.BIN", 4, 0, 0, "", ""},
      {"HIGH.TXT", 3, 1, 1, high, high_written},
  };
}

zalw::archive_plan mixed_archive() {
  zalw::archive_plan arc;
  arc.main = e2e::main_header();
  int day = 1;
  for (const mixed_entry& m : mixed_entries()) {
    auto entry = e2e::make_entry(m.name, m.plain, m.method, m.type, m.host);
    entry.header.date_time = zalw::dos_stamp(2015, 4, day++, 9, 30, 0);
    entry.header.needed_version = m.method == 3 ? 3 : 1;  // 3 is still supported
    entry.header.writer_version = 2;                      // enough for method 4
    arc.entries.push_back(entry);
  }
  return arc;
}

// The expected lines of every entry, in order, spinner running on.
std::string mixed_lines(const zalw::archive_plan& arc, const char* verb, bool host_names) {
  const std::vector<mixed_entry> entries = mixed_entries();
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  int spinner = 0;
  std::string lines;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const mixed_entry& m = entries[i];
    const int ticks = m.method == 0 ? e2e::stored_ticks(offsets[i], std::ssize(m.plain))
                                    : e2e::window_ticks(std::ssize(m.plain));
    const std::string note = host_names && m.host != 0 && m.type == 0 ? "  Binary file!" : "";
    lines += std::string(verb) + pad(m.name) + note + "  ";
    lines += progress(ticks, spinner) + "CRC OK\n";
  }
  return lines;
}

TEST(MixedMethods, TestDecodesEveryMethod) {
  const zalw::archive_plan arc = mixed_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("MIX.ZAL"), arc);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"t", "mix"});
  EXPECT_EQ(r.out, e2e::archive_lines("MIX.ZAL", e2e::ARCHIVE_DATES) +
                       mixed_lines(arc, "Testing    ", false) + "    9 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{"MIX.ZAL"});
}

TEST(MixedMethods, ExtractWritesEveryMethod) {
  const zalw::archive_plan arc = mixed_archive();
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("MIX.ZAL"), arc);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "mix"});
  EXPECT_EQ(r.out, e2e::archive_lines("MIX.ZAL", e2e::ARCHIVE_DATES) +
                       mixed_lines(arc, "Extracting ", true) + "    9 file(s)\n");
  EXPECT_EQ(r.status, 0);
  const std::vector<mixed_entry> entries = mixed_entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_TRUE(e2e::read_bytes(dir.at(entries[i].name)) == entries[i].written);
    EXPECT_EQ(e2e::mtime_of(dir.at(entries[i].name)),
              e2e::dos_local_time(arc.entries[i].header.date_time));
    EXPECT_EQ(e2e::mode_of(dir.at(entries[i].name)), 0644u);
  }
}

// --- streams assembled by hand ---

// A method 1-3 block header whose pre-tree gives symbols 2 and 3 one bit
// each, so the literal list is: a run of 65 zeros, then lengths 1 for 'A'
// and 'B'; the distance list is its single-symbol form. After it each
// symbol is one bit: 0 for 'A', 1 for 'B'. The header is 66 bits.
bits ab_block(std::uint16_t symbols) {
  bits b;
  b.put(symbols, 16);
  b.put(4, 5).put(0, 3).put(0, 3).put(1, 3).put(0, 2).put(1, 3);  // pre-tree
  b.put(67, 9).put(0, 1).put(45, 9).put(1, 1).put(1, 1);          // literals
  b.put(0, 5).put(0, 5);                                          // distances
  return b;
}

zalw::entry_plan hand_entry(const std::string& name, const zalw::bytes& data, int method,
                            const std::string& plain) {
  auto entry = e2e::make_entry(name, plain, method, 1);
  entry.data = data;
  return entry;
}

TEST(HandMadeStreams, DecodeToTheirBytes) {
  bits ab = ab_block(8);
  ab.put(0b01101001, 8);  // ABBABAAB
  ASSERT_EQ(ab.used(), 66 + 8);
  // Method 4: literal 'x', then a match of 3 (length code 1) at position
  // code 0, which repeats the last byte.
  bits fast;
  fast.put(0, 1).put('x', 8).put(0b10, 2).put(0, 1).put(0, 1).put(0, 9);

  zalw::archive_plan arc = e2e::archive_of({hand_entry("AB.TXT", ab.data(), 2, "ABBABAAB"),
                                            hand_entry("X4.TXT", fast.data(), 4, "xxxx")});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("H.ZAL"), arc);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"e", "h"});
  EXPECT_EQ(r.out, e2e::archive_lines("H.ZAL", e2e::ARCHIVE_DATES) + "Extracting " + pad("AB.TXT") +
                       "  (|)\b\b\bCRC OK\nExtracting " + pad("X4.TXT") +
                       "  (/)\b\b\bCRC OK\n    2 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_bytes(dir.at("AB.TXT")), "ABBABAAB");
  EXPECT_EQ(e2e::read_bytes(dir.at("X4.TXT")), "xxxx");
}

struct bad_code_case {
  const char* label;
  bits stream;
};

void PrintTo(const bad_code_case& c, std::ostream* os) { *os << c.label; }

// A block of one symbol and a good pre-tree: lengths 0, 0, 1, no zero run,
// then 1, a code for symbols 2 and 3 of one bit each.
bits good_pretree() {
  return bits().put(1, 16).put(4, 5).put(0, 3).put(0, 3).put(1, 3).put(0, 2).put(1, 3);
}

std::vector<bad_code_case> bad_code_cases() {
  std::vector<bad_code_case> cases;
  auto add = [&](const char* label, bits b) { cases.push_back({label, std::move(b)}); };
  // Pre-tree lengths {1, 2}: a code left incomplete.
  add("IncompletePretree", bits().put(1, 16).put(2, 5).put(1, 3).put(2, 3));
  // {1, 1, 1}: over-subscribed.
  add("OversubscribedPretree", bits().put(1, 16).put(3, 5).put(1, 3).put(1, 3).put(1, 3).put(0, 2));
  // {1, 1, 1, 1}: the sum wraps to a multiple of 65536; the table overflows.
  add("OversubscribedWrapping",
      bits().put(1, 16).put(4, 5).put(1, 3).put(1, 3).put(1, 3).put(0, 2).put(1, 3));
  // A good pre-tree, then a literal code with 'A' alone at length 1.
  add("IncompleteLiterals", good_pretree().put(66, 9).put(0, 1).put(45, 9).put(1, 1));
  // Good pre-tree and literals, then one distance symbol of length 1.
  add("IncompleteDistances",
      good_pretree().put(67, 9).put(0, 1).put(45, 9).put(1, 1).put(1, 1).put(1, 5).put(1, 3));
  // Twenty pre-tree lengths announced for nineteen symbols.
  add("PretreeCountOverSymbols", bits().put(1, 16).put(20, 5).put(0, 32).put(0, 32));
  // A literal list announcing 511 lengths for 510 symbols, all zeros.
  add("LiteralCountOverSymbols",
      good_pretree().put(511, 9).put(0, 1).put(511, 9).put(0, 1).put(0, 9));
  // A length field of ten 1-bits after its 7: length 17.
  add("LengthOver16", bits().put(1, 16).put(1, 5).put(7, 3).put(0x3FF, 10).put(0, 1).put(0, 8));
  return cases;
}

class BadHuffmanCode : public testing::TestWithParam<std::tuple<bad_code_case, std::string>> {};

// The run ends inside the entry: its line stops after the start tick, the
// file before it stays, nothing after it is touched.
TEST_P(BadHuffmanCode, EndsTheRunAfterEarlierFiles) {
  const auto& [c, command] = GetParam();
  auto first = e2e::make_entry("FIRST.TXT", "first\n", 0, 1);
  zalw::archive_plan arc =
      e2e::archive_of({first, hand_entry("BAD.TXT", c.stream.data(), 1, "ten bytes!"),
                       e2e::make_entry("NEVER.TXT", "never\n", 0, 1)});
  const int first_ticks = e2e::stored_ticks(e2e::data_offsets(arc)[0], 6);

  const bool extract = command[0] == 'x';
  const std::string verb = extract ? "Extracting " : "Testing    ";
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("D.ZAL"), arc);
  int spinner = 0;
  const std::string first_progress = progress(first_ticks, spinner);
  const std::string bad_progress = progress(1, spinner);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {command, "d"});
  EXPECT_EQ(r.out, e2e::archive_lines("D.ZAL", e2e::ARCHIVE_DATES) + verb + pad("FIRST.TXT") +
                       "  " + first_progress + "CRC OK\n" + verb + pad("BAD.TXT") + "  " +
                       bad_progress + "\nBad Huffman code\n");
  EXPECT_EQ(r.status, 1);
  if (extract) {
    EXPECT_EQ(e2e::read_bytes(dir.at("FIRST.TXT")), "first\n");
    EXPECT_EQ(e2e::mtime_of(dir.at("FIRST.TXT")), e2e::dos_local_time(first.header.date_time));
    EXPECT_EQ(e2e::list_dir(dir.run()),
              (std::vector<std::string>{"BAD.TXT", "D.ZAL", "FIRST.TXT"}));
    EXPECT_EQ(e2e::read_bytes(dir.at("BAD.TXT")), "");
  } else {
    EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{"D.ZAL"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, BadHuffmanCode,
    testing::Combine(testing::ValuesIn(bad_code_cases()),
                     testing::Values(std::string("x"), std::string("t"))),
    [](const testing::TestParamInfo<std::tuple<bad_code_case, std::string>>& p) {
      return std::string(std::get<0>(p.param).label) + "_" + std::get<1>(p.param);
    });

// The archive ends inside CUT.TXT's data. The 'A'/'B' stream makes the
// damage exact: every bit past the cut reads as 1, so from there on the
// symbols are 'B'; the CRC fails, and the next header read finds the end of
// the file.
struct compressed_cut_case {
  std::size_t kept;  // data bytes left of CUT.TXT; 21 keeps the end marker too
  std::string written;
  const char* ending;
};

void PrintTo(const compressed_cut_case& c, std::ostream* os) { *os << "kept " << c.kept; }

class CompressedDataCutShort : public testing::TestWithParam<compressed_cut_case> {};

TEST_P(CompressedDataCutShort, EndsAsTheCutBitsRead) {
  const compressed_cut_case& c = GetParam();
  bits ab = ab_block(100);
  ab.put(0, 100);
  ASSERT_EQ(ab.data().size(), 21u);  // 166 bits

  zalw::archive_plan arc =
      e2e::archive_of({e2e::make_entry("FIRST.TXT", "first\n", 0, 1),
                       hand_entry("CUT.TXT", ab.data(), 1, std::string(100, 'A'))});
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  const int first_ticks = e2e::stored_ticks(offsets[0], 6);
  zalw::bytes archive = zalw::build_archive(arc);
  if (c.kept < 21) archive.resize(static_cast<std::size_t>(offsets[1]) + c.kept);
  e2e::temp_dir dir;
  zalw::write_file(dir.at("C.ZAL"), archive);
  int spinner = 0;
  const std::string first_progress = progress(first_ticks, spinner);
  const std::string cut_progress = progress(1, spinner);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "c"});
  EXPECT_EQ(r.out, e2e::archive_lines("C.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       pad("FIRST.TXT") + "  " + first_progress + "CRC OK\nExtracting " +
                       pad("CUT.TXT") + "  " + cut_progress + c.ending);
  EXPECT_EQ(r.status, c.kept == 21 ? 0 : 1);
  EXPECT_EQ(e2e::read_bytes(dir.at("FIRST.TXT")), "first\n");
  EXPECT_EQ(e2e::read_bytes(dir.at("CUT.TXT")), c.written);
}

const char* const CRC_THEN_EOF = "CRC error!\n\nCan't read file or unexpected end of file\n";

INSTANTIATE_TEST_SUITE_P(
    Cuts, CompressedDataCutShort,
    testing::Values(compressed_cut_case{21, std::string(100, 'A'), "CRC OK\n    2 file(s)\n"},
                    // Symbol i sits at bit 66 + i; 12 bytes hold bits 0-95, so from
                    // i = 30 on it is 'B'.
                    compressed_cut_case{12, std::string(30, 'A') + std::string(70, 'B'),
                                        CRC_THEN_EOF},
                    // Bits 64 and 65 change the unused distance symbol; every symbol
                    // is 'B'.
                    compressed_cut_case{8, std::string(100, 'B'), CRC_THEN_EOF},
                    // The block header itself reads as ones: 31 pre-tree lengths
                    // announced.
                    compressed_cut_case{0, "", "\nBad Huffman code\n"}));

// A stored entry cut short fails on its first piece.
TEST(TruncatedEntry, StoredDataCutShort) {
  zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("FIRST.TXT", "first\n", 0, 1),
                                            e2e::make_entry("CUT.BIN", std::string(5000, 'z'))});
  const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
  ASSERT_GT(4096 - offsets[1] % 4096, 1000) << "the first piece must reach past the cut";
  zalw::bytes archive = zalw::build_archive(arc);
  archive.resize(static_cast<std::size_t>(offsets[1]) + 1000);

  e2e::temp_dir dir;
  zalw::write_file(dir.at("C.ZAL"), archive);
  int spinner = 0;
  const std::string first_progress = progress(e2e::stored_ticks(offsets[0], 6), spinner);
  const std::string cut_progress = progress(1, spinner);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "c"});
  EXPECT_EQ(r.out, e2e::archive_lines("C.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       pad("FIRST.TXT") + "  " + first_progress + "CRC OK\nExtracting " +
                       pad("CUT.BIN") + "  " + cut_progress +
                       "\nCan't read file or unexpected end of file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::read_bytes(dir.at("FIRST.TXT")), "first\n");
  EXPECT_EQ(e2e::read_bytes(dir.at("CUT.BIN")), "");
}

}  // namespace
