// Writes the fuzz targets' seed corpora, all made by our own writer:
//
//   zalx_fuzz_seeds OUTPUT_DIR
//
// OUTPUT_DIR/archive    whole archives: every method, text and binary, every
//                       encoder shape option, and the header oddities that
//                       the reader has to survive
// OUTPUT_DIR/huffman_lz entry data of methods 1-3, and OUTPUT_DIR/fast of
//                       method 4, each entry as 8 bytes of sizes (original,
//                       then compressed, little-endian) and its data; some
//                       seeds hold two entries in a row (decoder_fuzz.h)
//
// Most seeds are small (a few KiB, the code shapes' tens of KiB) so that
// libFuzzer's mutations stay quick; a few decode to far more (the window's whole cycle), and one entry
// a target is over 64 KiB of data, which the product reads from the
// archive's descriptor rather than through the stream. The code-shape seeds
// are valid streams whose encoder statistics are checked, so a writer
// change that loses a shape fails the build instead of the coverage.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "noise.h"
#include "zal_writer.h"

namespace {

using zalw::bytes;
namespace fs = std::filesystem;

fs::path out_dir;

void seed(const std::string& corpus, const std::string& name, const bytes& data) {
  zalw::write_file((out_dir / corpus / name).string(), data);
}

using zalw::noise;

bytes text(std::size_t n) {
  static const char* words[] = {"the ",  "archive ", "holds ", "entries ", "and ",
                                "each ", "header ",  "names ", "a ",       "file\n",
                                "data ", "block ",   "of ",    "code ",    "lengths, "};
  bytes out;
  std::uint32_t state = 7;
  while (out.size() < n) {
    state = state * 1664525u + 1013904223u;
    const char* w = words[(state >> 24) % (sizeof words / sizeof *words)];
    for (const char* p = w; *p != '\0' && out.size() < n; ++p)
      out.push_back(static_cast<std::uint8_t>(*p));
  }
  return out;
}

bytes repeated(std::size_t n, std::uint8_t value) { return bytes(n, value); }

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Data offering matches at every distance class of method 4, up to the
// farthest, 15872 bytes back.
bytes far_matches() {
  bytes out = noise(15872, 99);
  // Appends `length` bytes that repeat what stands `distance` bytes back.
  auto repeat_back = [&out](std::size_t distance, std::size_t length) {
    const bytes piece(out.end() - static_cast<std::ptrdiff_t>(distance),
                      out.end() - static_cast<std::ptrdiff_t>(distance - length));
    out.insert(out.end(), piece.begin(), piece.end());
  };
  for (std::size_t distance :
       std::initializer_list<std::size_t>{15872, 8000, 5000, 3000, 1000, 100})
    repeat_back(distance, distance == 15872 ? 256 : 30);
  const bytes run(129, 'r');  // position code 0
  out.insert(out.end(), run.begin(), run.end());
  return out;
}

// A match whose source runs across the window's end (26623 to 0): 110 bytes
// that repeat what stands 110 bytes back, 76 bytes into the second window.
bytes source_wrap() {
  bytes out = noise(26700, 31);
  const bytes piece(out.end() - 110, out.end());
  out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Over eight windows of output from a few KiB of data: the window hands on
// all its areas and moves its history to the front twice.
bytes window_moves() {
  return concat({text(3000), repeated(110000, 'm'), text(2000), repeated(110000, 'n'), text(500)});
}

zalw::header_plan main_header() {
  zalw::header_plan h;
  h.writer_version = 6;
  h.date_time = zalw::dos_stamp(1995, 6, 15, 13, 45, 30);
  h.compressed_size = zalw::dos_stamp(2001, 2, 3, 4, 5, 6);
  h.name = "SEED.ZAL";
  return h;
}

zalw::entry_plan entry(const std::string& name, int method, const bytes& plain,
                       std::uint8_t type = 0) {
  zalw::entry_plan e;
  e.header.name = name;
  e.header.method = static_cast<std::uint8_t>(method);
  e.header.entry_type = type;
  e.header.date_time = zalw::dos_stamp(2020, 1, 2, 3, 4, 6);
  e.plain = plain;
  return e;
}

zalw::archive_plan archive_of(std::vector<zalw::entry_plan> entries) {
  zalw::archive_plan a;
  a.main = main_header();
  a.entries = std::move(entries);
  return a;
}

void archive_seed(const std::string& name, const zalw::archive_plan& a) {
  seed("archive", name + ".zal", zalw::build_archive(a));
}

bytes sized(std::int32_t original, const bytes& data, std::int32_t compressed) {
  bytes out;
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(original) >> (8 * i)));
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(compressed) >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bytes sized(const bytes& plain, const bytes& data) {
  return sized(static_cast<std::int32_t>(plain.size()), data,
               static_cast<std::int32_t>(data.size()));
}

void methods_and_types() {
  const bytes words = text(600);
  const bytes binary = concat({noise(200, 1), repeated(100, 0), noise(50, 2)});
  for (int method = 0; method <= 4; ++method) {
    archive_seed("method" + std::to_string(method),
                 archive_of({entry("DOCS\\README.TXT", method, words, 1),
                             entry("BIN\\DATA.BIN", method, binary, 0)}));
  }
  archive_seed("all_methods",
               archive_of({entry("S.TXT", 0, text(40), 1), entry("M1.BIN", 1, binary),
                           entry("M2.TXT", 2, words, 1), entry("M3.BIN", 3, repeated(300, 'z')),
                           entry("M4.TXT", 4, words, 1)}));
  archive_seed("empty_entries", archive_of({entry("E0", 0, {}), entry("E1", 1, {}),
                                            entry("E4", 4, {}), entry("ONE", 1, {'x'})}));
  archive_seed("no_entries", archive_of({}));
  zalw::archive_plan many = archive_of({});
  for (int i = 0; i < 40; ++i)
    many.entries.push_back(
        entry("F" + std::to_string(i) + ".TXT", i % 5, text(static_cast<std::size_t>(i)), 1));
  archive_seed("forty_entries", many);
}

struct lz_shape {
  const char* name;
  zalw::lz_options options;
  bytes plain;
};

void lz_shapes() {
  auto with = [](auto set) {
    zalw::lz_options o;
    set(o);
    return o;
  };
  const bytes words = text(2000);
  const lz_shape shapes[] = {
      {"plain", {}, words},
      {"tiny_blocks", with([](auto& o) { o.block_symbols = 7; }), text(300)},
      {"count65536", with([](auto& o) {
         o.symbol_count_65536 = true;
         o.literals_only = true;
       }),
       concat({repeated(40000, 'a'), repeated(30000, 'b')})},
      {"single_pretree", with([](auto& o) { o.single_pretree = true; }), words},
      {"single_literal", with([](auto& o) { o.single_literal = true; }), repeated(500, 'q')},
      {"single_distance", with([](auto& o) { o.single_distance = true; }), repeated(800, 'd')},
      {"long_codes", with([](auto& o) { o.long_codes = true; }),
       concat({noise(400, 5), repeated(3000, 'e')})},
      {"no_lazy", with([](auto& o) { o.lazy = false; }), words},
      {"literals_only", with([](auto& o) { o.literals_only = true; }), noise(300, 6)},
      {"overlapping", {}, concat({text(10), repeated(1000, ' '), text(10)})},
      {"window_exact", {}, concat({noise(1024, 8), repeated(26624 - 1024, 'w')})},
      {"window_cross",
       {},
       concat({noise(2000, 9), repeated(24000, 'c'), noise(2000, 9), text(1500)})},
      {"source_wrap", {}, source_wrap()},
  };
  for (const lz_shape& s : shapes) {
    zalw::entry_plan e = entry("LZ.BIN", 1, s.plain);
    e.lz = s.options;
    archive_seed("lz_" + std::string(s.name), archive_of({e}));
    seed("huffman_lz", s.name, sized(s.plain, zalw::encode_huffman_lz(s.plain, s.options)));
  }
  // Two entries over one stream: the second meets the first one's tables.
  const bytes first = text(700), second = repeated(90, 'k');
  seed("huffman_lz", "two_entries",
       concat({sized(first, zalw::encode_huffman_lz(first)),
               sized(second, zalw::encode_huffman_lz(second))}));
  seed("huffman_lz", "empty", sized({}, zalw::encode_huffman_lz({})));
  // Data too short for its size: the stream goes on with zero bits.
  seed("huffman_lz", "short_data", sized(5000, zalw::encode_huffman_lz(text(100)), 60));
  // Long enough for the window to move its history to the front twice.
  const bytes moves = window_moves();
  seed("huffman_lz", "window_moves", sized(moves, zalw::encode_huffman_lz(moves)));
  // Blocks with code sets no encoder makes, then random symbol bits: every
  // length from 1 to 16 in both codes; an empty distance set, which leaves
  // the previous entry's table in force; a literal/length set filled twice.
  auto staircase = [](std::size_t symbols, std::size_t first) {
    std::vector<std::uint8_t> lengths(symbols);
    for (std::uint8_t l = 1; l <= 16; ++l) lengths[first + l - 1] = l;
    lengths[first + 16] = 16;
    return lengths;
  };
  zalw::raw_block stairs;
  stairs.symbol_count = 900;
  stairs.literal_lengths = staircase(510, 250);
  stairs.distance_lengths = staircase(17, 0);
  bytes raw = concat({zalw::raw_block_header(stairs), noise(1500, 21)});
  seed("huffman_lz", "raw_staircase_codes",
       sized(20000, raw, static_cast<std::int32_t>(raw.size())));
  zalw::raw_block empty_distance = stairs;
  empty_distance.distance_lengths.assign(17, 0);
  raw = concat({zalw::raw_block_header(empty_distance), noise(800, 22)});
  seed("huffman_lz", "raw_empty_distance_set",
       concat({sized(first, zalw::encode_huffman_lz(first)),
               sized(9000, raw, static_cast<std::int32_t>(raw.size()))}));
  zalw::raw_block twice = stairs;
  std::vector<std::uint8_t> half = staircase(255, 0);
  twice.literal_lengths.assign(510, 0);
  std::copy(half.begin(), half.end(), twice.literal_lengths.begin());
  std::copy(half.begin(), half.end(), twice.literal_lengths.begin() + 255);
  raw = concat({zalw::raw_block_header(twice), noise(800, 23)});
  seed("huffman_lz", "raw_literal_set_filled_twice",
       sized(9000, raw, static_cast<std::int32_t>(raw.size())));
}

// Fails the seed build when a shape did not come out of the writer.
void require(bool shape_made, const std::string& what) {
  if (!shape_made) throw std::runtime_error("seed shape not made: " + what);
}

// Text with bytes of noise between its phrases: matches at many distances
// and lengths, and literals of every value, about one symbol per 4 bytes.
bytes mixed(std::size_t n, std::uint32_t seed) {
  bytes out;
  const bytes words = text(n);
  const bytes random = noise(n / 4 + 16, seed);
  for (std::size_t i = 0; out.size() < n; ++i) {
    out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i * 48 % (n - 48)),
               words.begin() + static_cast<std::ptrdiff_t>(i * 48 % (n - 48) + 48));
    out.insert(out.end(), random.begin() + static_cast<std::ptrdiff_t>(i * 8 % (n / 4)),
               random.begin() + static_cast<std::ptrdiff_t>(i * 8 % (n / 4) + 8));
  }
  out.resize(n);
  return out;
}

// A valid method 1-3 entry, as a huffman_lz seed and inside an archive.
void lz_entry_seed(const std::string& name, const bytes& plain, const zalw::lz_options& options,
                   const zalw::lz_stats& wanted_at_least) {
  zalw::lz_stats stats;
  const bytes data = zalw::encode_huffman_lz(plain, options, stats);
  require(stats.blocks >= wanted_at_least.blocks, name + ": blocks");
  require(stats.matches >= wanted_at_least.matches, name + ": matches");
  require(stats.longest_code >= wanted_at_least.longest_code, name + ": longest code");
  require(stats.single_pretree >= wanted_at_least.single_pretree, name + ": single pre-tree");
  require(stats.single_literal >= wanted_at_least.single_literal, name + ": single literal");
  require(stats.single_distance >= wanted_at_least.single_distance, name + ": single distance");
  seed("huffman_lz", name, sized(plain, data));
  zalw::entry_plan e = entry("SHAPE.BIN", 3, plain);
  e.lz = options;
  archive_seed("shape_" + name, archive_of({e}));
}

// Code shapes of methods 1-3 that the decoder takes different paths for:
// every code length from 1 to 16 in each of the three codes, the single
// forms in long blocks, blocks just under, at and over the size from which
// matches are fused (2048 symbols) and twice that, and a process's run of
// 4096 symbols without the fused table crossed inside a block, at a block's
// start and in a second entry.
void lz_code_shapes() {
  auto with = [](auto set) {
    zalw::lz_options o;
    set(o);
    return o;
  };
  auto least = [](auto set) {
    zalw::lz_stats s;
    set(s);
    return s;
  };
  const bytes words = mixed(40000, 41);
  lz_entry_seed("lengths_1_to_16", words, with([](auto& o) { o.long_codes = true; }),
                least([](auto& s) {
                  s.longest_code = 16;
                  s.matches = 1000;
                }));
  lz_entry_seed("lengths_1_to_16_blocks_2048", words, with([](auto& o) {
                  o.long_codes = true;
                  o.block_symbols = 2048;
                }),
                least([](auto& s) {
                  s.longest_code = 16;
                  s.blocks = 3;
                }));
  for (int symbols : {2047, 2048, 2049, 4095, 4096, 4097})
    lz_entry_seed("blocks_" + std::to_string(symbols), words,
                  with([symbols](auto& o) { o.block_symbols = symbols; }),
                  least([](auto& s) {
                    s.blocks = 2;
                    s.matches = 1000;
                  }));
  // 1500 + 2500 symbols stay within the run, the next block crosses it.
  lz_entry_seed("budget_crossed_in_block", words, with([](auto& o) {
                  o.block_symbols = 1500;
                  o.other_block_symbols = 2500;
                }),
                least([](auto& s) { s.blocks = 4; }));
  // Two blocks of 2048 use the run up exactly; the third starts past it.
  lz_entry_seed("budget_used_up_by_blocks", words, with([](auto& o) { o.block_symbols = 2048; }),
                least([](auto& s) { s.blocks = 3; }));
  lz_entry_seed("single_pretree_long", noise(9000, 42),
                with([](auto& o) {
                  o.single_pretree = true;
                  o.block_symbols = 4500;
                }),
                least([](auto& s) {
                  s.single_pretree = 2;
                  s.blocks = 2;
                }));
  lz_entry_seed("single_literal_long",
                concat({repeated(3000, 'a'), repeated(2100, 'b'), repeated(5000, 'c')}),
                with([](auto& o) {
                  o.single_literal = true;
                  o.literals_only = true;
                }),
                least([](auto& s) { s.single_literal = 3; }));
  lz_entry_seed("single_distance_long", concat({text(300), repeated(60000, 'd'), text(300)}),
                with([](auto& o) { o.single_distance = true; }),
                least([](auto& s) { s.single_distance = 1; }));

  // The run crossed in the second entry, whose tables are the first one's
  // replaced.
  const bytes first = mixed(12000, 43), second = mixed(9000, 44);
  zalw::lz_stats first_stats;
  const bytes first_data = zalw::encode_huffman_lz(first, {}, first_stats);
  require(first_stats.matches + first_stats.literals < 4096, "budget_second_entry: first entry");
  seed("huffman_lz", "budget_crossed_in_second_entry",
       concat({sized(first, first_data), sized(second, zalw::encode_huffman_lz(second))}));

  // Over 64 KiB of data: read from the descriptor, in more than one block.
  const bytes wide = concat({noise(70000, 45), mixed(20000, 46)});
  zalw::lz_stats wide_stats;
  const bytes wide_data = zalw::encode_huffman_lz(wide, {}, wide_stats);
  require(wide_data.size() > 64 * 1024, "direct_input: data size");
  seed("huffman_lz", "direct_input", sized(wide, wide_data));
}

struct fast_shape {
  const char* name;
  zalw::fast_options options;
  bytes plain;
};

void fast_shapes() {
  auto with = [](auto set) {
    zalw::fast_options o;
    set(o);
    return o;
  };
  const fast_shape shapes[] = {
      {"plain", {}, text(2000)},
      {"literals_only", with([](auto& o) { o.literals_only = true; }), noise(300, 11)},
      {"short_matches", with([](auto& o) { o.max_length = 3; }), text(800)},
      {"longest_matches", {}, repeated(2000, 'L')},
      {"cover_classes", with([](auto& o) { o.cover_classes = true; }), far_matches()},
      {"binary", {}, concat({noise(500, 12), repeated(200, 0), noise(500, 12)})},
  };
  for (const fast_shape& s : shapes) {
    zalw::entry_plan e = entry("FAST.BIN", 4, s.plain);
    e.fast = s.options;
    archive_seed("fast_" + std::string(s.name), archive_of({e}));
    seed("fast", s.name, sized(s.plain, zalw::encode_fast(s.plain, s.options)));
  }
  const bytes first = text(500), second = noise(40, 13);
  seed("fast", "two_entries",
       concat({sized(first, zalw::encode_fast(first)), sized(second, zalw::encode_fast(second))}));
  seed("fast", "empty", sized({}, zalw::encode_fast({})));
  seed("fast", "short_data", sized(3000, zalw::encode_fast(text(100)), 50));
  const bytes moves = window_moves();
  seed("fast", "window_moves", sized(moves, zalw::encode_fast(moves)));

  // Every length and position class over a long entry, and an entry of over
  // 64 KiB of data, read from the descriptor.
  const bytes classes = concat({far_matches(), mixed(30000, 47), far_matches()});
  zalw::fast_stats stats;
  const bytes class_data = zalw::encode_fast(classes, with([](auto& o) { o.cover_classes = true; }),
                                             stats);
  for (int k = 0; k < 8; ++k) require(stats.length_classes[k] > 0, "fast: a length class");
  for (int k = 0; k < 5; ++k) require(stats.position_classes[k] > 0, "fast: a position class");
  seed("fast", "every_class_long", sized(classes, class_data));
  zalw::entry_plan e = entry("CLASSES.BIN", 4, classes);
  e.fast.cover_classes = true;
  archive_seed("fast_every_class_long", archive_of({e}));
  const bytes wide = concat({noise(66000, 48), mixed(20000, 49)});
  const bytes wide_data = zalw::encode_fast(wide);
  require(wide_data.size() > 64 * 1024, "fast direct_input: data size");
  seed("fast", "direct_input", sized(wide, wide_data));
}

void header_oddities() {
  static const bytes small = text(64);
  auto one = [&](auto change) {
    zalw::archive_plan a =
        archive_of({entry("ODD.TXT", 1, small, 1), entry("NEXT.BIN", 0, noise(20, 3))});
    change(a);
    return a;
  };
  struct oddity {
    const char* name;
    zalw::archive_plan archive;
  };
  const oddity oddities[] = {
      {"leading_bytes", one([](auto& a) {
         a.leading = concat({noise(500, 21), bytes{0x60, 0xEA, 0xFF, 0xFF},
                             bytes{0x60, 0xEA, 4, 0, 1, 2, 3, 4, 0, 0, 0, 0}});
       })},
      {"trailing_bytes", one([](auto& a) { a.trailing = noise(100, 22); })},
      {"no_end_marker", one([](auto& a) { a.end_marker = false; })},
      {"writer_version5", one([](auto& a) { a.main.writer_version = 5; })},
      {"main_bad_crc", one([](auto& a) { a.main.bad_header_crc = true; })},
      {"entry_bad_crc", one([](auto& a) { a.entries[0].header.bad_header_crc = true; })},
      {"entry_bad_mark", one([](auto& a) { a.entries[1].header.mark = 0xEA61; })},
      {"header_2600", one([](auto& a) { a.entries[0].header.header_size = 2600; })},
      {"header_2601", one([](auto& a) { a.entries[0].header.header_size = 2601; })},
      {"header_short", one([](auto& a) { a.entries[0].header.header_size = 20; })},
      {"fixed_beyond_header", one([](auto& a) {
         a.entries[0].header.fixed_size = 60;
         a.entries[0].header.header_size = 40;
       })},
      {"fixed_extra", one([](auto& a) {
         a.entries[0].header.fixed_size = 34;
         a.entries[0].header.fixed_extra = {1, 2, 3, 4};
       })},
      {"name_without_nul", one([](auto& a) { a.entries[0].header.omit_name_nul = true; })},
      {"name_pos_beyond", one([](auto& a) { a.entries[0].header.name_pos = 300; })},
      {"name_pos_negative", one([](auto& a) { a.entries[0].header.name_pos = 0x8000; })},
      {"name_600", one([](auto& a) { a.entries[0].header.name = std::string(600, 'n'); })},
      {"ext_headers", one([](auto& a) {
         a.entries[0].header.ext_headers = {bytes{7}, noise(100, 23)};
         a.main.ext_headers = {bytes{1, 2, 3}};
       })},
      {"compressed_top_bit",
       one([](auto& a) { a.entries[0].header.compressed_size = 0x80000010u; })},
      {"original_top_bit", one([](auto& a) { a.entries[0].header.original_size = 0x80000000u; })},
      {"original_larger", one([](auto& a) { a.entries[0].header.original_size = 9000; })},
      {"wrong_data_crc", one([](auto& a) { a.entries[1].header.data_crc = 0x12345678; })},
      {"encrypted", one([](auto& a) { a.entries[0].header.entry_flags = 0x01; })},
      {"all_flags", one([](auto& a) { a.entries[0].header.entry_flags = 0x3C; })},
      {"needed_version4", one([](auto& a) { a.entries[0].header.needed_version = 4; })},
      {"method5", one([](auto& a) { a.entries[1].header.method = 5; })},
      {"method12", one([](auto& a) { a.entries[1].header.method = 12; })},
      {"method4_writer1", one([](auto& a) {
         a.entries[0] = entry("W1.BIN", 4, small);
         a.entries[0].header.writer_version = 1;
       })},
      {"type3", one([](auto& a) { a.entries[0].header.entry_type = 3; })},
      {"type2", one([](auto& a) { a.entries[1].header.entry_type = 2; })},
      {"host1_high_bits", one([](auto& a) {
         a.entries[0].header.host_system = 1;
         a.entries[0].header.name = "\xC4\xC9\xD2\xDC\xE6.txt\x80tail";
         a.entries[1].header.host_system = 1;
       })},
      {"slashes", one([](auto& a) {
         a.entries[0].header.entry_flags = 0x10;
         a.entries[0].header.name = "dir/sub/file.txt";
       })},
      {"unsafe_names", one([](auto& a) {
         a.entries[0].header.name = "..\\up.txt";
         a.entries[1].header.name = "C:\\root.bin";
         a.entries.push_back(entry("/abs.txt", 0, small, 1));
         a.entries.push_back(entry("dir\\..\\x.txt", 0, small, 1));
         a.entries.push_back(entry("", 0, small, 1));
       })},
      {"same_name_twice", one([](auto& a) { a.entries[1].header.name = "A\\ODD.TXT"; })},
      {"read_only", one([](auto& a) { a.entries[1].header.attributes = 0x21; })},
      {"stamps", one([](auto& a) {
         a.main.date_time = 0;
         a.main.compressed_size = 0xFFFFFFFFu;
         a.entries[0].header.date_time = 0xFFFFFFFFu;
       })},
      {"stored_empty_crc0", one([](auto& a) { a.entries[1] = entry("Z.BIN", 0, {}); })},
  };
  for (const oddity& o : oddities) archive_seed("odd_" + std::string(o.name), o.archive);

  // The main header at the last offset the scan tries, and one beyond it.
  zalw::archive_plan far = archive_of({entry("FAR.TXT", 0, small, 1)});
  far.leading = bytes(24999, 0);
  archive_seed("scan_24999", far);
  far.leading.push_back(0);
  archive_seed("scan_25000", far);

  // An end marker where the main header should be, and files too short.
  seed("archive", "main_is_end_marker.zal", {0x60, 0xEA, 0, 0, 0, 0, 0, 0});
  seed("archive", "three_bytes.zal", {0x60, 0xEA, 0});
  seed("archive", "two_bytes.zal", {0x60, 0xEA});
  // Cut inside the first entry's data.
  bytes whole = zalw::build_archive(archive_of({entry("CUT.TXT", 1, text(500), 1)}));
  whole.resize(whole.size() - 40);
  seed("archive", "truncated.zal", whole);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  out_dir = argv[1];
  try {
    for (const char* corpus : {"archive", "huffman_lz", "fast"})
      fs::create_directories(out_dir / corpus);
    methods_and_types();
    lz_shapes();
    lz_code_shapes();
    fast_shapes();
    header_oddities();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
