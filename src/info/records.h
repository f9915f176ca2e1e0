// zalxinfo's records and how they are written: one JSON object per line
// (JSON Lines), or one CSV row (RFC 4180) per entry and per error.
//
// A record is a fixed array of values indexed by field, filled by the
// report and written by one of the two writers, so that both formats carry
// the same fields under the same names and cannot drift apart. The writers
// are a few dozen lines of our own rather than a JSON library: the product
// depends on the C and C++ standard libraries alone (and, like zalx, needs
// no C++ runtime library at run time), records are flat, and what matters
// (valid UTF-8 whatever the bytes, escapes, speed on 200,000 entries) is
// easier to hold in a short writer than around a general one.
//
// Records go into one fixed buffer, handed on whenever it fills, so a
// record of any size is written and memory stays the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zalx::info {

enum class output_format { json, csv };

// Every field any record has. JSON writes "type" first and then the fields
// that are set, in this order; CSV writes "archive" first, then every field
// that has a CSV column, in this order, whether set or not.
enum field : int {
  F_TYPE,  // archive, entry, error, summary ("record" in CSV)
  F_ARCHIVE,
  F_SIZE,
  F_START,
  F_INDEX,
  F_NAME,
  F_NAME_PART,
  F_NAME_HEX,
  F_ORIGINAL_SIZE,
  F_COMPRESSED_SIZE,
  F_METHOD,
  F_WRITER_VERSION,
  F_NEEDED_VERSION,
  F_HOST_SYSTEM,
  F_FLAGS,
  F_ENTRY_TYPE,
  F_ENTRY_TYPE_NAME,
  F_ATTRIBUTES,
  F_ATTRIBUTE_LETTERS,
  F_DATE_TIME,
  F_DATE_TIME_RAW,
  F_CREATED,
  F_CREATED_RAW,
  F_MODIFIED,
  F_MODIFIED_RAW,
  F_CRC,
  F_HEADER_OFFSET,
  F_DATA_OFFSET,
  F_ENCRYPTED,
  F_COMMENT,
  F_RESULT,
  F_REASON,
  F_ERROR_KIND,
  F_MESSAGE,
  F_OFFSET,
  F_ENTRIES,
  F_FAILED,
  F_COMPLETE,
  FIELD_COUNT
};

// The key of a field in JSON, and its column in CSV (nullptr: none).
struct field_names {
  std::string_view json;
  const char* csv;
};
extern const std::array<field_names, FIELD_COUNT> FIELD_NAMES;

enum class value_kind : std::uint8_t {
  absent,   // not in this record (JSON leaves it out, CSV leaves it empty)
  null,     // JSON null, CSV empty
  number,   // unsigned decimal
  boolean,  // true or false
  text,     // any bytes: written as UTF-8, each invalid byte as U+FFFD
  hex,      // any bytes, written as two lower-case hex digits each
};

struct value {
  value_kind kind = value_kind::absent;
  std::uint64_t number = 0;  // number; boolean (0 or 1)
  std::string_view bytes;    // text, hex
};

using record = std::array<value, FIELD_COUNT>;

inline value number_value(std::uint64_t n) { return {value_kind::number, n, {}}; }
inline value boolean_value(bool b) { return {value_kind::boolean, b ? 1u : 0u, {}}; }
inline value text_value(std::string_view bytes) { return {value_kind::text, 0, bytes}; }
inline value hex_value(std::string_view bytes) { return {value_kind::hex, 0, bytes}; }
inline value null_value() { return {value_kind::null, 0, {}}; }

// The report being written: bytes[0, used) wait to be handed on.
inline constexpr std::size_t REPORT_SIZE = 64 * 1024;
struct report_buffer {
  char bytes[REPORT_SIZE];
  std::size_t used;
};
extern report_buffer report;
// Hands the waiting bytes on and empties the buffer. zalxinfo writes them
// to standard output (main.cpp); tests and the fuzz target keep them.
void write_report();
// Appends bytes, handing the buffer on as it fills.
void put_bytes_slow(const char* bytes, std::size_t count);
inline void put_bytes(const char* bytes, std::size_t count) {
  if (count <= REPORT_SIZE - report.used) {
    std::memcpy(report.bytes + report.used, bytes, count);
    report.used += count;
  } else {
    put_bytes_slow(bytes, count);
  }
}

// Appends `bytes` as a JSON string: quotes, '"' and '\' escaped, bytes
// below 0x20 and 0x7F as escapes, valid UTF-8 as it is, each byte that
// does not belong to a valid sequence as U+FFFD.
void append_json_string(std::string_view bytes);
// Appends `bytes` as one CSV field, in UTF-8 as above. A text that a
// spreadsheet would run as a formula (its first byte one of = + - @, tab or
// carriage return) gets a leading apostrophe; a field holding a comma, a
// quote, a carriage return or a line feed is quoted, its quotes doubled.
void append_csv_text(std::string_view bytes);

// One record as a line of JSON ending in "\n".
void write_json(const record& r);
// The CSV header row, and one record as a CSV row; rows end in CR LF.
void write_csv_header();
void write_csv(const record& r);

}  // namespace zalx::info
