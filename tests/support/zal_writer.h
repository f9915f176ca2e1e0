// Our own ZAL archive writer, for tests, the sample archive, benchmarks and
// fuzz seeds. It builds archives byte by byte so that every field, right or
// deliberately wrong, can be set; the encoders make real compressed streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zalw {

using bytes = std::vector<std::uint8_t>;

// Standard CRC-32 of a byte string (reflected, 0xEDB88320), written apart
// from the product's so that both cannot share a mistake.
std::uint32_t crc32(const bytes& data);
std::uint32_t crc32(const std::string& data);

// Packs a DOS date-time stamp.
std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute, int second);

// Every field of one header block. Unset optionals are derived from the
// entry's data (sizes, CRC) or its name (name_pos).
struct header_plan {
  std::uint8_t fixed_size = 30;
  std::uint8_t writer_version = 6;
  std::uint8_t needed_version = 1;
  std::uint8_t host_system = 0;
  std::uint8_t entry_flags = 0;
  std::uint8_t method = 0;
  std::uint8_t entry_type = 0;
  std::uint8_t reserved = 0;  // offset 7, never read
  std::uint32_t date_time = 0;
  std::optional<std::uint32_t> compressed_size;
  std::optional<std::uint32_t> original_size;
  std::optional<std::uint32_t> data_crc;
  std::optional<std::uint16_t> name_pos;
  std::uint16_t attributes = 0x20;
  std::uint16_t aux_word = 0;
  bytes fixed_extra;                         // bytes 30 .. fixed_size-1 (padded with zeros)
  std::string name;                          // stored as is, then a NUL
  std::string comment;                       // stored as is, then a NUL
  bool omit_name_nul = false;                // leave the name's and comment's NULs out
  std::optional<std::uint16_t> header_size;  // override the basic header size
  bytes basic_header_tail;                   // extra bytes after the comment's NUL
  bool bad_header_crc = false;               // store the CRC with its lowest bit flipped
  std::optional<std::uint32_t> header_crc;   // store exactly this CRC
  std::optional<std::uint16_t> mark;         // override HEADER_MARK
  // Extended headers: each written as its size word, its bytes and 4 bytes.
  std::vector<bytes> ext_headers;
};

// Encoder options for methods 1-3; the defaults make an ordinary stream.
struct lz_options {
  int block_symbols = 0;            // symbols per block; 0: as large as pays
  int other_block_symbols = 0;      // with block_symbols: every other block's size
  bool symbol_count_65536 = false;  // force blocks of 65536 symbols (field 0)
  // Pre-tree in its single-symbol form: literals only, through a flat code
  // (the first 2^L literals all of length L) whose items are all alike.
  bool single_pretree = false;
  // Literal/length list in its single form: a block ends wherever the
  // literal/length symbol changes.
  bool single_literal = false;
  // Distance list in its single form: a block ends wherever the distance
  // symbol of a match changes.
  bool single_distance = false;
  // Every symbol of each code gets a length, one longer per frequency rank,
  // cut at 16 bits, so that codes of 13-16 bits appear.
  bool long_codes = false;
  bool lazy = true;            // lazy match evaluation
  int max_chain = 128;         // hash-chain search depth
  bool literals_only = false;  // no matches at all
};

// What an encoder run produced, so that a test can check that the shape it
// asked for really occurred in the stream.
struct lz_stats {
  int blocks = 0;
  int literals = 0;
  int matches = 0;
  int distance_zero = 0;         // matches with d = 0 (repeat the last byte)
  int overlapping = 0;           // matches longer than their distance d + 1
  int window_end_crossings = 0;  // output crosses window position 26623 -> 0
  int source_wraps = 0;          // source crosses window position 26623 -> 0
  int max_distance = 0;          // largest d sent
  int longest_code = 0;          // longest code length sent, any of the codes
  int single_pretree = 0;        // blocks using each single-symbol form
  int single_literal = 0;
  int single_distance = 0;
  int count_65536 = 0;  // blocks whose symbol count field is 0
};

// Encoder options for method 4.
struct fast_options {
  int max_chain = 64;
  bool literals_only = false;
  int max_length = 256;  // cap on match lengths (3..256)
  // Steer the choice of matches, while any is missing, towards every length
  // class, every position class and the position codes 0 and 15871. The
  // data must offer such matches; fast_stats tells what was reached.
  bool cover_classes = false;
};

struct fast_stats {
  int literals = 0;
  int matches = 0;
  int length_classes[8] = {};    // [0]: literals; [k]: length code prefix k
  int position_classes[5] = {};  // [k]: position code prefix k
  int position_code_0 = 0;       // matches with position code 0
  int position_code_max = 0;     // matches with position code 15871
};

// One block header of methods 1-3 written as given, whatever the lengths:
// the symbol count, a complete pre-tree of 4- and 5-bit codes, the
// literal/length lengths (count = their number, 1 to 510) or the single
// form, the distance lengths (count = their number, 1 to 17) or the single
// form, padded with 0-bits to a byte. For tests and fuzz seeds that need
// code sets no encoder makes: incomplete, over-full, empty (which leaves
// the previous table in force) or with a symbol beyond the set.
struct raw_block {
  std::uint16_t symbol_count = 0;  // 0 stands for 65536
  std::vector<std::uint8_t> literal_lengths;
  int literal_single = -1;  // >= 0: the single form, this symbol (9 bits)
  std::vector<std::uint8_t> distance_lengths;
  int distance_single = -1;  // >= 0: the single form, this symbol (5 bits)
};
bytes raw_block_header(const raw_block& block);

bytes encode_huffman_lz(const bytes& plain, const lz_options& options = {});
bytes encode_fast(const bytes& plain, const fast_options& options = {});
bytes encode_huffman_lz(const bytes& plain, const lz_options& options, lz_stats& stats);
bytes encode_fast(const bytes& plain, const fast_options& options, fast_stats& stats);
// Encodes `plain` for `method` (0 stored, 1-3, 4) with default options;
// any other method gets the plain bytes as they are.
bytes encode(int method, const bytes& plain);

// One entry: its header fields, its decoded bytes and, unless data is set
// explicitly, the data made by encoding plain with the header's method.
struct entry_plan {
  header_plan header;
  bytes plain;
  std::optional<bytes> data;  // raw entry data, overriding the encoder
  lz_options lz;
  fast_options fast;
};

struct archive_plan {
  bytes leading;     // bytes before the main header
  header_plan main;  // the main header (its sizes default to 0)
  std::vector<entry_plan> entries;
  bool end_marker = true;
  bytes trailing;  // bytes after the end marker
};

// The basic header alone: fixed fields, padding, name, comment and tail,
// cut or zero-padded to header_size when that is set. Unset sizes and CRC
// are written as 0, an unset name_pos as name_pos_of(name).
bytes basic_header(const header_plan& header);
// One header block: mark, size, basic header, CRC, extended headers, 0 word.
// Each extended header's 4 further bytes are the CRC-32 of its bytes.
bytes header_block(const header_plan& header);
// Offset of the file name proper: after the last '\' or '/', else 0.
std::uint16_t name_pos_of(const std::string& name);
// The entry's data as it will be written, with the header's derived fields
// filled in `header` (compressed_size, original_size, data_crc, name_pos).
bytes entry_data(const entry_plan& entry, header_plan& header);
bytes build_archive(const archive_plan& archive);
// Both throw std::runtime_error when the file cannot be written or read.
void write_file(const std::string& path, const bytes& data);
bytes read_file(const std::string& path);
bytes to_bytes(const std::string& text);

}  // namespace zalw
