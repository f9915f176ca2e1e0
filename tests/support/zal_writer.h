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
std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute,
                        int second);

// Every field of one header block. Unset optionals are derived from the
// entry's data (sizes, CRC) or its name (name_pos).
struct header_spec {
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
  bytes fixed_extra;          // bytes 30 .. fixed_size-1 (padded with zeros)
  std::string name;           // stored as is, then a NUL
  std::string comment;        // stored as is, then a NUL
  bool omit_name_nul = false; // leave the name's and comment's NULs out
  std::optional<std::uint16_t> header_size;  // override the basic header size
  bytes basic_header_tail;    // extra bytes after the comment's NUL
  bool bad_header_crc = false;
  std::optional<std::uint16_t> mark;  // override HEADER_MARK
  // Extended headers: each written as its size word, its bytes and 4 bytes.
  std::vector<bytes> ext_headers;
};

// Encoder options for methods 1-3; the defaults make an ordinary stream.
struct lz_options {
  int block_symbols = 0;          // symbols per block; 0: as large as pays
  bool symbol_count_65536 = false;// force blocks of 65536 symbols (field 0)
  bool single_pretree = false;    // pre-tree sent in its single-symbol form
  bool single_literal = false;    // literal/length list in its single form
  bool single_distance = false;   // distance list in its single form
  bool long_codes = false;        // skew frequencies so codes reach 13-16 bits
  bool lazy = true;               // lazy match evaluation
  int max_chain = 128;            // hash-chain search depth
  bool literals_only = false;     // no matches at all
};

// Encoder options for method 4.
struct fast_options {
  int max_chain = 64;
  bool literals_only = false;
};

bytes encode_huffman_lz(const bytes& plain, const lz_options& options = {});
bytes encode_fast(const bytes& plain, const fast_options& options = {});
// Encodes `plain` for `method` (0 stored, 1-3, 4) with default options.
bytes encode(int method, const bytes& plain);

// One entry: its header fields, its decoded bytes and, unless data is set
// explicitly, the data made by encoding plain with the header's method.
struct entry_spec {
  header_spec header;
  bytes plain;
  std::optional<bytes> data;  // raw entry data, overriding the encoder
  lz_options lz;
  fast_options fast;
};

struct archive_spec {
  bytes leading;            // bytes before the main header
  header_spec main;         // the main header (its sizes default to 0)
  std::vector<entry_spec> entries;
  bool end_marker = true;
  bytes trailing;           // bytes after the end marker
};

// One header block: mark, size, basic header, CRC, extended headers, 0 word.
bytes header_block(const header_spec& header);
// The entry's data as it will be written, with the header's derived fields
// filled in `header` (compressed_size, original_size, data_crc, name_pos).
bytes entry_data(const entry_spec& entry, header_spec& header);
bytes build_archive(const archive_spec& archive);
void write_file(const std::string& path, const bytes& data);
bytes read_file(const std::string& path);
bytes to_bytes(const std::string& text);

}  // namespace zalw
