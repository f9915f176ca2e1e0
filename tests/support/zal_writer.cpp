// Archive assembly for our own ZAL writer: header blocks, entries, the end
// marker and the bytes around them, built field by field so that a test can
// set any field to a right or a deliberately wrong value. The CRC-32 here is
// written separately from the product's so that a shared mistake cannot hide.
#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "zal_writer.h"

namespace zalw {

namespace {

// Written through put16, so it lands in the archive as the bytes 60 EA.
constexpr std::uint16_t HEADER_MARK = 0xEA60;
// The bit-reversed form of the CRC-32 polynomial, which goes with the right shifts in crc_table
// and crc_of.
constexpr std::uint32_t CRC_POLY = 0xEDB88320u;

// Entry i is what eight single-bit steps make of the byte i, so crc_of can take a whole byte per
// lookup. Built once, on the first call.
const std::array<std::uint32_t, 256>& crc_table() {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ CRC_POLY : r >> 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

// An empty range gives 0, as the starting value and the final inversion cancel out.
template <class It>
std::uint32_t crc_of(It first, It last) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (; first != last; ++first)
    r = crc_table()[(r ^ static_cast<std::uint8_t>(*first)) & 0xFFu] ^ (r >> 8);
  return r ^ 0xFFFFFFFFu;
}

void put16(bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low byte first whatever the host's own order: 0x12345678 becomes 78 56 34 12.
void put32(bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `more` must not be `out` itself: a vector cannot insert a range of its own elements.
void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

std::uint32_t crc32(const bytes& data) { return crc_of(data.begin(), data.end()); }
std::uint32_t crc32(const std::string& data) { return crc_of(data.begin(), data.end()); }

// Date in the high half, time in the low: 2024-03-15 12:30:45 gives 0x586F63D6. Seconds are halved
// to fit five bits, so 45 is stored as 22 and stands for 44.
std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute, int second) {
  // The mask keeps an out-of-range value from spilling into its neighbours; a month of 16 becomes
  // 0.
  const auto field = [](int v, int bits, int shift) {
    return (static_cast<std::uint32_t>(v) & ((1u << bits) - 1u)) << shift;
  };
  return field(year - 1980, 7, 25) | field(month, 4, 21) | field(day, 5, 16) | field(hour, 5, 11) |
         field(minute, 6, 5) | field(second / 2, 5, 0);
}

// Index just past the last separator of either kind: 4 for "dir/a.txt", 0 for a bare name.
std::uint16_t name_pos_of(const std::string& name) {
  const auto cut = name.find_last_of("\\/");
  return cut == std::string::npos ? 0 : static_cast<std::uint16_t>(cut + 1);
}

bytes basic_header(const header_plan& h) {
  bytes out;
  out.push_back(h.fixed_size);
  out.push_back(h.writer_version);
  out.push_back(h.needed_version);
  out.push_back(h.host_system);
  out.push_back(h.entry_flags);
  out.push_back(h.method);
  out.push_back(h.entry_type);
  out.push_back(h.reserved);
  put32(out, h.date_time);
  put32(out, h.compressed_size.value_or(0));
  put32(out, h.original_size.value_or(0));
  put32(out, h.data_crc.value_or(0));
  put16(out, h.name_pos.value_or(name_pos_of(h.name)));
  put16(out, h.attributes);
  put16(out, h.aux_word);
  // A fixed_size below 30 cannot move the fixed fields; the name then just
  // follows them and the reader finds it elsewhere.
  append(out, h.fixed_extra);
  // The fields above take 30 bytes, so a fixed_size of 34 with no fixed_extra gets four zeros. A
  // longer fixed_extra is never cut.
  if (out.size() < h.fixed_size) out.resize(h.fixed_size, 0);
  out.insert(out.end(), h.name.begin(), h.name.end());
  if (!h.omit_name_nul) out.push_back(0);
  out.insert(out.end(), h.comment.begin(), h.comment.end());
  if (!h.omit_name_nul) out.push_back(0);
  append(out, h.basic_header_tail);
  // Comes last, so it may cut into the name and comment or pad after the tail.
  if (h.header_size) out.resize(*h.header_size, 0);
  return out;
}

bytes header_block(const header_plan& h) {
  const bytes basic = basic_header(h);
  bytes out;
  put16(out, h.mark.value_or(HEADER_MARK));
  put16(out, static_cast<std::uint16_t>(basic.size()));
  append(out, basic);
  // Taken over the block as already resized, so a forced header_size still gets a matching CRC.
  std::uint32_t crc = h.header_crc.value_or(crc32(basic));
  if (h.bad_header_crc) crc ^= 1u;
  put32(out, crc);
  for (const bytes& ext : h.ext_headers) {
    put16(out, static_cast<std::uint16_t>(ext.size()));
    append(out, ext);
    put32(out, crc32(ext));
  }
  // A size of zero ends the list of extended headers.
  put16(out, 0);
  return out;
}

bytes encode(int method, const bytes& plain) {
  if (method >= 1 && method <= 3) return encode_huffman_lz(plain);
  if (method == 4) return encode_fast(plain);
  return plain;
}

// Fills only the header fields left unset, so a deliberately wrong value survives. Sizes and CRC
// of the original come from entry.plain even when ready-made data is given.
bytes entry_data(const entry_plan& entry, header_plan& header) {
  bytes data;
  if (entry.data) {
    data = *entry.data;
  } else if (header.method >= 1 && header.method <= 3) {
    data = encode_huffman_lz(entry.plain, entry.lz);
  } else if (header.method == 4) {
    data = encode_fast(entry.plain, entry.fast);
  } else {
    data = entry.plain;
  }
  if (!header.compressed_size) header.compressed_size = static_cast<std::uint32_t>(data.size());
  if (!header.original_size) header.original_size = static_cast<std::uint32_t>(entry.plain.size());
  if (!header.data_crc) header.data_crc = crc32(entry.plain);
  if (!header.name_pos) header.name_pos = name_pos_of(header.name);
  return data;
}

bytes build_archive(const archive_plan& archive) {
  bytes out = archive.leading;
  append(out, header_block(archive.main));
  for (const entry_plan& entry : archive.entries) {
    header_plan header = entry.header;
    // Must run before header_block, which would write the unset sizes and CRC as 0.
    const bytes data = entry_data(entry, header);
    append(out, header_block(header));
    append(out, data);
  }
  // The end marker is a header mark with a size of zero and no CRC: 60 EA 00 00.
  if (archive.end_marker) {
    put16(out, HEADER_MARK);
    put16(out, 0);
  }
  append(out, archive.trailing);
  return out;
}

void write_file(const std::string& path, const bytes& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Flushing here brings out a late write error, which the destructor would swallow; a failed open
  // ends here too.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("cannot read " + path);
  return data;
}

bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

}  // namespace zalw
