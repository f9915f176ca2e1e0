// The two writers of zalxinfo's records. Both take text through the same
// UTF-8 check, so that no input, however hostile, makes a line that a
// strict parser refuses: JSON escapes what JSON must, CSV quotes what
// RFC 4180 must and keeps spreadsheets from running a name as a formula.
#include "info/records.h"

#include <cstddef>
#include <cstring>

namespace zalx::info {

const std::array<field_names, FIELD_COUNT> FIELD_NAMES = {{
    {"type", "record"},
    {"archive", "archive"},
    {"size", nullptr},
    {"start", nullptr},
    {"index", "index"},
    {"name", "name"},
    {"name_part", "name_part"},
    {"name_hex", "name_hex"},
    {"original_size", "original_size"},
    {"compressed_size", "compressed_size"},
    {"method", "method"},
    {"writer_version", "writer_version"},
    {"needed_version", "needed_version"},
    {"host_system", "host_system"},
    {"flags", "flags"},
    {"entry_type", "entry_type"},
    {"entry_type_name", "entry_type_name"},
    {"attributes", "attributes"},
    {"attribute_letters", "attribute_letters"},
    {"date_time", "date_time"},
    {"date_time_raw", "date_time_raw"},
    {"created", nullptr},
    {"created_raw", nullptr},
    {"modified", nullptr},
    {"modified_raw", nullptr},
    {"crc", "crc"},
    {"header_offset", "header_offset"},
    {"data_offset", "data_offset"},
    {"encrypted", "encrypted"},
    {"comment", "comment"},
    {"result", "result"},
    {"reason", "reason"},
    {"kind", "error_kind"},
    {"message", "error_message"},
    {"offset", "error_offset"},
    {"entries", nullptr},
    {"failed", nullptr},
    {"complete", nullptr},
}};

report_buffer report;

void put_bytes_slow(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (report.used == REPORT_SIZE) write_report();
    std::size_t room = REPORT_SIZE - report.used;
    std::size_t take = count < room ? count : room;
    std::memcpy(report.bytes + report.used, bytes, take);
    report.used += take;
    bytes += take;
    count -= take;
  }
}

namespace {

inline void put_byte(char c) {
  if (report.used == REPORT_SIZE) write_report();
  report.bytes[report.used++] = c;
}

void put_text(std::string_view text) { put_bytes(text.data(), text.size()); }
void put_text(const char* text, std::size_t count) { put_bytes(text, count); }

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong
// form, no surrogate, nothing above U+10FFFF) at the front of `s`, 2 to 4;
// 0 when there is none. `s` starts with a byte from 0x80 up.
std::size_t sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return length;
}

// Appends the bytes from 0x80 up at the front of `s` as UTF-8 (valid
// sequences whole, each other byte as U+FFFD); gives how many were taken.
std::size_t append_high(std::string_view s) {
  std::size_t length = sequence_length(s);
  if (length == 0) {
    put_text(REPLACEMENT, 3);
    return 1;
  }
  put_text(s.data(), length);
  return length;
}

void append_decimal(std::uint64_t n) {
  char digits[20];
  std::size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  put_bytes(digits + first, sizeof digits - first);
}

void append_hex(std::string_view bytes) {
  // A piece at a time through a small buffer of its own.
  char pair[256];
  std::size_t used = 0;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    pair[used++] = HEX_DIGITS[b >> 4];
    pair[used++] = HEX_DIGITS[b & 0xF];
    if (used == sizeof pair) {
      put_bytes(pair, used);
      used = 0;
    }
  }
  put_bytes(pair, used);
}

// A byte that JSON takes as it is inside a string: printable ASCII but the
// quote and the backslash.
bool json_plain(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

void append_json_value(const value& v) {
  switch (v.kind) {
    case value_kind::absent:
    case value_kind::null: put_text("null"); break;
    case value_kind::number: append_decimal(v.number); break;
    case value_kind::boolean: put_text(v.number != 0 ? "true" : "false"); break;
    case value_kind::text: append_json_string(v.bytes); break;
    case value_kind::hex:
      put_byte('"');
      append_hex(v.bytes);
      put_byte('"');
      break;
  }
}

void append_json_field(field f, const value& v) {
  put_byte(',');
  put_byte('"');
  put_text(FIELD_NAMES[static_cast<std::size_t>(f)].json);
  put_byte('"');
  put_byte(':');
  append_json_value(v);
}

void append_csv_value(const value& v) {
  switch (v.kind) {
    case value_kind::absent:
    case value_kind::null: break;
    case value_kind::number: append_decimal(v.number); break;
    case value_kind::boolean: put_text(v.number != 0 ? "true" : "false"); break;
    case value_kind::text: append_csv_text(v.bytes); break;
    case value_kind::hex: append_hex(v.bytes); break;
  }
}

}  // namespace

void append_json_string(std::string_view bytes) {
  put_byte('"');
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A run of plain bytes goes in with one append.
    std::size_t run = i;
    while (run < bytes.size() && json_plain(static_cast<unsigned char>(bytes[run]))) ++run;
    put_text(bytes.data() + i, run - i);
    i = run;
    if (i == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) {
      i += append_high({bytes.data() + i, bytes.size() - i});
      continue;
    }
    ++i;
    switch (b) {
      case '"': put_text("\\\""); break;
      case '\\': put_text("\\\\"); break;
      case '\b': put_text("\\b"); break;
      case '\f': put_text("\\f"); break;
      case '\n': put_text("\\n"); break;
      case '\r': put_text("\\r"); break;
      case '\t': put_text("\\t"); break;
      default:
        put_text("\\u00");
        put_byte(HEX_DIGITS[b >> 4]);
        put_byte(HEX_DIGITS[b & 0xF]);
        break;
    }
  }
  put_byte('"');
}

void append_csv_text(std::string_view bytes) {
  bool formula = !bytes.empty() && (bytes[0] == '=' || bytes[0] == '+' || bytes[0] == '-' ||
                                    bytes[0] == '@' || bytes[0] == '\t' || bytes[0] == '\r');
  bool quoted = bytes.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) put_byte('"');
  if (formula) put_byte('\'');
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) {
      i += append_high({bytes.data() + i, bytes.size() - i});
      continue;
    }
    if (b == '"') put_byte('"');
    put_byte(static_cast<char>(b));
    ++i;
  }
  if (quoted) put_byte('"');
}

void write_json(const record& r) {
  put_text("{\"type\":");
  append_json_value(r[F_TYPE]);
  for (int f = F_TYPE + 1; f < FIELD_COUNT; ++f) {
    const value& v = r[static_cast<std::size_t>(f)];
    if (v.kind != value_kind::absent) append_json_field(static_cast<field>(f), v);
  }
  put_text("}\n");
}

void write_csv_header() {
  put_text(FIELD_NAMES[F_ARCHIVE].csv);
  for (int f = 0; f < FIELD_COUNT; ++f) {
    const char* column = FIELD_NAMES[static_cast<std::size_t>(f)].csv;
    if (f == F_ARCHIVE || column == nullptr) continue;
    put_byte(',');
    put_text(column);
  }
  put_text("\r\n");
}

void write_csv(const record& r) {
  append_csv_value(r[F_ARCHIVE]);
  for (int f = 0; f < FIELD_COUNT; ++f) {
    if (f == F_ARCHIVE || FIELD_NAMES[static_cast<std::size_t>(f)].csv == nullptr) continue;
    put_byte(',');
    append_csv_value(r[static_cast<std::size_t>(f)]);
  }
  put_text("\r\n");
}

}  // namespace zalx::info
