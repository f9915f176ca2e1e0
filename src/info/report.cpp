// One archive, front to back, as records: the archive's own record after
// its main header, one record per entry as its header is read (after its
// data is tested, with --test), an error record where a fatal condition
// stops the reading, and a summary. Records are appended to the report as
// they are made, so memory does not grow with the entries.
//
// The reading is zalx's: the same scan (without its 25000-byte limit), the
// same header reader, skip rules, decoders and CRC verdict; only what is
// printed differs, and the run state is set afresh for every archive.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "decode/decode.h"
#include "info/info.h"

namespace zalx::info {

namespace {

// The archive stream's buffer: as zalx's, so that both read alike.
constexpr std::size_t ARCHIVE_BUFFER_SIZE = 2048;
char archive_buffer[ARCHIVE_BUFFER_SIZE];

// The texts of the record being made: a record holds views of them until
// it is written. A comment (of a main header, or an entry's) may take the
// whole basic header, each byte three in UTF-8.
char name_text[UTF8_NAME_SIZE];
char name_part_text[UTF8_NAME_SIZE];
char comment_text[MAX_HEADER_SIZE * 3 + 1];
// An ISO 8601 date-time without a zone, "1995-06-15T13:45:30".
constexpr std::size_t ISO_DATE_SIZE = 19;
char date_text[ISO_DATE_SIZE];
char second_date_text[ISO_DATE_SIZE];
char crc_text[8];
// Where pass_over_data reads a small entry's data to drop it.
char pass_buffer[ARCHIVE_BUFFER_SIZE];
char attribute_letters[5];

void close_archive() {
  if (archive_file != nullptr) std::fclose(archive_file);
  archive_file = nullptr;
}

// What zalx's reset does before its one run, for each archive: the
// decoders start from a fresh process's state, so that an archive's
// results never depend on the archives before it.
void begin_run() {
  close_archive();
  error_count = 0;
  spinner_index = 0;
  test_mode = false;
  release_command_buffers();
  reset_decoder_state();
}

bool leap_year(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A stamp as ISO 8601 local time ("1995-06-15T13:45:30"), or null when it
// names no real moment (a month of 0, a 31st of April, 24:00, 60 seconds).
value date_value(char* buffer, std::uint32_t stamp) {
  const dos_date_time t = unpack_date_time(stamp);
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return null_value();
  unsigned days = DAYS[t.month - 1] + (t.month == 2 && leap_year(t.year) ? 1 : 0);
  if (t.day < 1 || t.day > days) return null_value();
  // "%04u-%02u-%02uT%02u:%02u:%02u", by hand: a listing of many entries
  // spends more in a formatted print than in the rest of the record.
  auto two = [](char* at, unsigned n) {
    at[0] = static_cast<char>('0' + n / 10);
    at[1] = static_cast<char>('0' + n % 10);
  };
  two(buffer, t.year / 100);
  two(buffer + 2, t.year % 100);
  buffer[4] = '-';
  two(buffer + 5, t.month);
  buffer[7] = '-';
  two(buffer + 8, t.day);
  buffer[10] = 'T';
  two(buffer + 11, t.hour);
  buffer[13] = ':';
  two(buffer + 14, t.minute);
  buffer[16] = ':';
  two(buffer + 17, t.second);
  return text_value({buffer, ISO_DATE_SIZE});
}

// Eight upper-case hexadecimal digits, as the listing shows a CRC.
value crc_field(std::uint32_t crc) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i, crc >>= 4) crc_text[i] = DIGITS[crc & 0xF];
  return text_value({crc_text, 8});
}

// Passes over an entry's data, as skip_entry_data does, but reads a small
// one through the stream's buffer instead of moving the stream: each move
// is a system call, and a listing of many small entries would make one per
// entry.
void pass_over_data() {
  const auto count = static_cast<std::uint32_t>(entry_header.compressed_size);
  if (count > sizeof pass_buffer) {
    skip_entry_data();
    return;
  }
  // A short read leaves the stream at the end of the file, as a move past
  // it would: the next header meets the end there.
  if (std::fread(pass_buffer, 1, count, archive_file) != count) return;
}

// The stored bytes of the header block read last from `offset` of its basic
// header up to the next NUL (read_header zeroes the buffer past the block).
std::string_view stored_text(std::size_t offset) {
  if (offset >= entry_header.header_size) return {};
  const char* start = reinterpret_cast<const char*>(header_buffer) + offset;
  return {start, std::strlen(start)};
}

// A name in its host form: '/' between directories, a DOS name's bytes from
// 0x80 up as their code-page-437 characters.
std::string_view host_form(char* buffer, const char* stored) {
  host_name({buffer, UTF8_NAME_SIZE}, stored, entry_header.host_system);
  to_host_separators(buffer);
  return {buffer, std::strlen(buffer)};
}

// The comment after the stored name: a DOS comment in code page 437, any
// other taken as UTF-8 (what is not valid UTF-8 becomes U+FFFD as it is
// written); null when the block has none.
value comment_value(std::string_view stored_name) {
  std::string_view comment = stored_text(entry_header.fixed_size + stored_name.size() + 1);
  if (comment.empty()) return null_value();
  if (entry_header.host_system != 0) return text_value(comment);
  host_name(comment_text, comment.data(), 0);
  return text_value({comment_text, std::strlen(comment_text)});
}

void fill_common(record& r, const char* type, std::string_view archive) {
  r = record{};
  r[F_TYPE] = text_value(type);
  r[F_ARCHIVE] = text_value(archive);
}

void fill_archive(record& r, std::string_view archive, std::int64_t size, std::int64_t start) {
  const header_fields& h = entry_header;
  fill_common(r, "archive", archive);
  r[F_SIZE] = number_value(static_cast<std::uint64_t>(size));
  r[F_START] = number_value(static_cast<std::uint64_t>(start));
  std::string_view stored_name = stored_text(h.fixed_size);
  r[F_NAME] = text_value(host_form(name_text, h.entry_name));
  r[F_NAME_HEX] = hex_value(stored_name);
  r[F_WRITER_VERSION] = number_value(h.writer_version);
  r[F_NEEDED_VERSION] = number_value(h.needed_version);
  r[F_HOST_SYSTEM] = number_value(h.host_system);
  r[F_FLAGS] = number_value(h.entry_flags);
  r[F_CREATED] = date_value(date_text, h.date_time);
  r[F_CREATED_RAW] = number_value(h.date_time);
  if (h.writer_version >= 6) {
    r[F_MODIFIED] = date_value(second_date_text, archive_modified_stamp());
    r[F_MODIFIED_RAW] = number_value(archive_modified_stamp());
  } else {
    r[F_MODIFIED] = null_value();
    r[F_MODIFIED_RAW] = null_value();
  }
  r[F_COMMENT] = comment_value(stored_name);
}

const char* entry_type_name(std::int16_t type) {
  switch (type) {
    case TYPE_BINARY: return "binary";
    case TYPE_TEXT: return "text";
    case TYPE_COMMENT: return "comment";
    case TYPE_DIRECTORY: return "directory";
    case TYPE_LABEL: return "label";
    default: return "other";
  }
}

void fill_entry(record& r, std::string_view archive, std::int64_t index, std::int64_t header_offset,
                std::int64_t data_offset) {
  const header_fields& h = entry_header;
  fill_common(r, "entry", archive);
  r[F_INDEX] = number_value(static_cast<std::uint64_t>(index));
  std::string_view stored_name = stored_text(h.fixed_size);
  r[F_NAME] = text_value(host_form(name_text, h.entry_name));
  r[F_NAME_PART] = text_value(host_form(name_part_text, entry_name_part()));
  r[F_NAME_HEX] = hex_value(stored_name);
  // Sizes are unsigned 32-bit counts, as the reader skips by them.
  r[F_ORIGINAL_SIZE] = number_value(static_cast<std::uint32_t>(h.original_size));
  r[F_COMPRESSED_SIZE] = number_value(static_cast<std::uint32_t>(h.compressed_size));
  r[F_METHOD] = number_value(static_cast<std::uint64_t>(h.method));
  r[F_WRITER_VERSION] = number_value(h.writer_version);
  r[F_NEEDED_VERSION] = number_value(h.needed_version);
  r[F_HOST_SYSTEM] = number_value(h.host_system);
  r[F_FLAGS] = number_value(h.entry_flags);
  r[F_ENTRY_TYPE] = number_value(static_cast<std::uint64_t>(h.entry_type));
  r[F_ENTRY_TYPE_NAME] = text_value(entry_type_name(h.entry_type));
  r[F_ATTRIBUTES] = number_value(h.attributes);
  if (h.host_system == 0) {
    attribute_text(attribute_letters, h.attributes);
    r[F_ATTRIBUTE_LETTERS] = text_value({attribute_letters, 4});
  } else {
    r[F_ATTRIBUTE_LETTERS] = null_value();
  }
  r[F_DATE_TIME] = date_value(date_text, h.date_time);
  r[F_DATE_TIME_RAW] = number_value(h.date_time);
  r[F_CRC] = crc_field(h.data_crc);
  r[F_HEADER_OFFSET] = number_value(static_cast<std::uint64_t>(header_offset));
  r[F_DATA_OFFSET] = number_value(static_cast<std::uint64_t>(data_offset));
  r[F_ENCRYPTED] = boolean_value((h.entry_flags & FLAG_ENCRYPTED) != 0);
  r[F_COMMENT] = comment_value(stored_name);
}

const char* skip_reason(skip_rule rule) {
  switch (rule) {
    case SKIP_VERSION: return "unsupported_version";
    case SKIP_ENCRYPTED: return "encrypted";
    case SKIP_METHOD: return "unsupported_method";
    default: return "unsupported_type";
  }
}

// Directory, label and comment entries carry no data: passing them over
// loses nothing, so it never counts as a failure.
bool carries_data(std::int16_t type) { return type < TYPE_COMMENT || type > TYPE_LABEL; }

// The kind of a fatal condition, by the message it was raised with.
const char* failure_kind(const char* format) {
  if (format == CANT_OPEN) return "cannot_open";
  if (format == NOT_AN_ARCHIVE) return "not_an_archive";
  if (format == CANT_READ) return "truncated";
  if (format == OUT_OF_MEMORY) return "out_of_memory";
  return "damaged";
}

void emit(const record& r, const options& opts) {
  if (opts.format == output_format::json) {
    write_json(r);
  } else if (r[F_TYPE].bytes == "entry" || r[F_TYPE].bytes == "error") {
    write_csv(r);
  }
}

// The archive being read. Module-level, as what a jump back from fatal
// finds must not sit in the registers of report_archive's frame.
struct archive_run {
  std::string_view path;
  std::int64_t size;
  std::int64_t entries;  // records of entries written
  std::int64_t failed;
  // Where a condition was met: the header block being read, or the data
  // of the entry being tested (whose record r holds, not yet written).
  std::int64_t header_offset;
  bool in_data;
};
archive_run run;
record r;

void read_archive(const options& opts) {
  const char* path = run.path.data();
  archive_file = open_regular_file(path, &run.size);
  if (archive_file == nullptr) fatal(CANT_OPEN, path);
  std::setvbuf(archive_file, archive_buffer, _IOFBF, ARCHIVE_BUFFER_SIZE);
  const std::int64_t start = find_archive_start(archive_file, INT64_MAX);
  if (start < 0) fatal(NOT_AN_ARCHIVE, path);
  run.header_offset = start;
  if (read_header(1, archive_file, path) == 0) fatal(INVALID_COMMENT_HEADER, "");
  fill_archive(r, run.path, run.size, start);
  emit(r, opts);

  for (;; ++run.entries) {
    run.header_offset = ::ftello(archive_file);
    if (read_header(0, archive_file, path) == 0) return;
    fill_entry(r, run.path, run.entries, run.header_offset, ::ftello(archive_file));
    if (opts.test) {
      const skip_rule rule = entry_skip_rule();
      if (rule == SKIP_NONE) {
        run.in_data = true;
        test_mode = true;
        crc_start();
        decode_entry();
        run.in_data = false;
        const bool ok = crc_value() == entry_header.data_crc;
        r[F_RESULT] = text_value(ok ? "ok" : "crc_error");
        if (!ok) ++run.failed;
      } else {
        pass_over_data();
        r[F_RESULT] = text_value("skipped");
        r[F_REASON] = text_value(skip_reason(rule));
        if (carries_data(entry_header.entry_type)) ++run.failed;
      }
    } else {
      pass_over_data();
    }
    emit(r, opts);
  }
}

// The records after fatal: the tested entry's own, if its data failed, and
// the error.
void report_failure(const options& opts) {
  const bool in_entry = run.in_data;
  if (in_entry) {
    r[F_RESULT] = text_value("error");
    emit(r, opts);
    ++run.failed;
    ++run.entries;
  }
  const value index = in_entry ? r[F_INDEX] : null_value();
  const value name = in_entry ? r[F_NAME] : null_value();
  const value data_offset = r[F_DATA_OFFSET];
  fill_common(r, "error", run.path);
  r[F_ERROR_KIND] = text_value(failure_kind(failure_format));
  r[F_MESSAGE] = text_value({failure_message, std::strlen(failure_message)});
  // Truncated: where the bytes ran out. Else the header block that failed,
  // or the data of the entry whose decoding failed.
  if (failure_format == CANT_OPEN || failure_format == NOT_AN_ARCHIVE)
    r[F_OFFSET] = null_value();
  else if (failure_format == CANT_READ)
    r[F_OFFSET] = number_value(static_cast<std::uint64_t>(run.size));
  else if (in_entry)
    r[F_OFFSET] = data_offset;
  else
    r[F_OFFSET] = number_value(static_cast<std::uint64_t>(run.header_offset));
  r[F_INDEX] = index;
  r[F_NAME] = name;
  emit(r, opts);
}

}  // namespace

int report_archive(const char* path, const options& opts) {
  begin_run();
  run = {path, -1, 0, 0, -1, false};
  bool complete = true;
  if (setjmp(failure_return) == 0) {
    read_archive(opts);
  } else {
    complete = false;
    report_failure(opts);
    // What the decoder held when the condition was met.
    release_command_buffers();
  }
  close_archive();
  fill_common(r, "summary", run.path);
  r[F_ENTRIES] = number_value(static_cast<std::uint64_t>(run.entries));
  r[F_FAILED] = number_value(static_cast<std::uint64_t>(run.failed));
  r[F_COMPLETE] = boolean_value(complete);
  emit(r, opts);
  if (!complete) return STATUS_ARCHIVE_FAILED;
  return run.failed > 0 ? STATUS_ENTRY_FAILED : STATUS_OK;
}

}  // namespace zalx::info
