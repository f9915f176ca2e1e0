// libFuzzer target: the input as an archive given to zalxinfo's report, as
// it is and with its header CRCs rewritten (so that mutated fields get past
// the CRC test), listed and tested, as JSON Lines and as CSV, in one run of
// the report as a process would make it. Every line must be one JSON object
// in valid UTF-8 (checked by a strict validator written here, apart from
// the writer), the records of each archive must come in their order
// (archive, entries numbered from 0, an error if the reading stopped, a
// summary agreeing with them), every CSV row as wide as the header, and the
// status must agree with the summary. Anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "header_walk.h"
#include "info/info.h"

namespace zalx::info {

// What zalxinfo would write to standard output, kept for the checks.
std::string handed_on;

void write_report() {
  handed_on.append(report.bytes, report.used);
  report.used = 0;
}

}  // namespace zalx::info

namespace {

using zalx::info::handed_on;

// --- a strict JSON Lines reader for flat records ------------------------------

struct json_reader {
  std::string_view s;
  std::size_t at = 0;

  bool more() const { return at < s.size(); }
  char peek() const { return more() ? s[at] : '\0'; }

  // A well-formed UTF-8 sequence of 2 to 4 bytes at `at`, taken.
  void take_utf8() {
    const auto b0 = static_cast<unsigned char>(s[at]);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
      length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
      length = 3, low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
      length = 4, low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    else
      fuzz::fail("report: a byte that starts no UTF-8 sequence");
    if (at + length > s.size()) fuzz::fail("report: a cut UTF-8 sequence");
    for (std::size_t i = 1; i < length; ++i) {
      const auto b = static_cast<unsigned char>(s[at + i]);
      if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
        fuzz::fail("report: an ill-formed UTF-8 sequence");
    }
    at += length;
  }

  std::string string_value() {
    if (peek() != '"') fuzz::fail("report: a string expected");
    ++at;
    std::string text;
    for (;;) {
      if (!more()) fuzz::fail("report: an unterminated string");
      const auto b = static_cast<unsigned char>(s[at]);
      if (b == '"') break;
      if (b < 0x20) fuzz::fail("report: a raw control byte in a string");
      if (b == '\\') {
        ++at;
        const char e = peek();
        if (e == 'u') {
          if (at + 5 > s.size()) fuzz::fail("report: a cut \\u escape");
          unsigned code = 0;
          for (std::size_t i = 1; i <= 4; ++i) {
            const char h = s[at + i];
            unsigned digit = h >= '0' && h <= '9'   ? static_cast<unsigned>(h - '0')
                             : h >= 'a' && h <= 'f' ? static_cast<unsigned>(h - 'a' + 10)
                             : h >= 'A' && h <= 'F' ? static_cast<unsigned>(h - 'A' + 10)
                                                    : 16;
            if (digit == 16) fuzz::fail("report: a bad \\u escape");
            code = code * 16 + digit;
          }
          // The writer escapes control characters only, never a surrogate.
          if (code >= 0xD800 && code <= 0xDFFF) fuzz::fail("report: a surrogate escape");
          at += 5;
        } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
          ++at;
        } else {
          fuzz::fail("report: a bad escape");
        }
        text.push_back('?');
        continue;
      }
      const std::size_t start = at;
      if (b >= 0x80)
        take_utf8();
      else
        ++at;
      text.append(s.data() + start, at - start);
    }
    ++at;
    return text;
  }

  // The value after a key: its text for a string or a number, "" otherwise.
  std::string value(bool& is_number) {
    is_number = false;
    const char c = peek();
    if (c == '"') return string_value();
    for (const char* word : {"true", "false", "null"}) {
      if (s.substr(at, std::strlen(word)) == word) {
        at += std::strlen(word);
        return word;
      }
    }
    // An unsigned integer: the writer makes no other number.
    const std::size_t start = at;
    while (peek() >= '0' && peek() <= '9') ++at;
    if (at == start || (s[start] == '0' && at - start > 1)) fuzz::fail("report: a bad value");
    is_number = true;
    return std::string(s.substr(start, at - start));
  }
};

struct record_seen {
  std::string type, archive;
  std::string index;  // as written; "" when not a number
  std::string entries, failed, complete;
};

// One line of JSON: an object whose first key is "type", no key twice.
record_seen parse_line(std::string_view line) {
  json_reader r{line};
  record_seen seen;
  std::vector<std::string> keys;
  if (r.peek() != '{') fuzz::fail("report: a line that is not an object");
  ++r.at;
  for (;;) {
    std::string key = r.string_value();
    for (const std::string& k : keys)
      if (k == key) fuzz::fail("report: a key twice");
    if (keys.empty() && key != "type") fuzz::fail("report: type is not the first key");
    keys.push_back(key);
    if (r.peek() != ':') fuzz::fail("report: ':' expected");
    ++r.at;
    bool is_number = false;
    std::string v = r.value(is_number);
    if (key == "type") seen.type = v;
    if (key == "archive") seen.archive = v;
    if (key == "index" && is_number) seen.index = v;
    if (key == "entries") seen.entries = v;
    if (key == "failed") seen.failed = v;
    if (key == "complete") seen.complete = v;
    if (r.peek() == ',') {
      ++r.at;
      continue;
    }
    if (r.peek() != '}') fuzz::fail("report: ',' or '}' expected");
    ++r.at;
    break;
  }
  if (r.more()) fuzz::fail("report: bytes after the object");
  return seen;
}

// The records of one archive, in order; gives the status they stand for.
int check_json(const std::string& text, const std::string& archive) {
  if (text.empty() || text.back() != '\n') fuzz::fail("report: not ended by a line feed");
  std::vector<record_seen> records;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    records.push_back(parse_line(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  std::size_t i = 0;
  for (const record_seen& r : records)
    if (r.archive != archive) fuzz::fail("report: a record of another archive");
  if (records[i].type == "archive") ++i;
  std::size_t entries = 0;
  for (; i < records.size() && records[i].type == "entry"; ++i, ++entries) {
    if (records[0].type != "archive") fuzz::fail("report: entries without the archive record");
    if (records[i].index != std::to_string(entries)) fuzz::fail("report: entries out of order");
  }
  bool error = i < records.size() && records[i].type == "error";
  if (error) ++i;
  if (!error && records[0].type != "archive") fuzz::fail("report: neither archive nor error");
  if (i + 1 != records.size() || records[i].type != "summary")
    fuzz::fail("report: the records are not in their order");
  const record_seen& summary = records[i];
  if (summary.entries != std::to_string(entries)) fuzz::fail("report: the summary's count");
  if (summary.complete != (error ? "false" : "true")) fuzz::fail("report: complete and error");
  if (error) return 2;
  return summary.failed == "0" ? 0 : 1;
}

// --- a strict RFC 4180 reader --------------------------------------------------

// Every row as wide as the header and ended by CR LF; bytes valid UTF-8.
void check_csv(const std::string& text) {
  json_reader utf8{text};
  while (utf8.more()) {
    if (static_cast<unsigned char>(utf8.peek()) >= 0x80)
      utf8.take_utf8();
    else
      ++utf8.at;
  }
  std::size_t at = 0;
  std::size_t width = 0;
  for (std::size_t row = 0; at < text.size(); ++row) {
    std::size_t fields = 0;
    for (;;) {
      ++fields;
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at >= text.size()) fuzz::fail("csv: an unterminated quoted field");
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              ++at;
              continue;
            }
            ++at;
            break;
          }
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r') {
          if (text[at] == '"' || text[at] == '\n') fuzz::fail("csv: a quote or line feed unquoted");
          ++at;
        }
      }
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (text.compare(at, 2, "\r\n") != 0) fuzz::fail("csv: a row not ended by CR LF");
      at += 2;
      break;
    }
    if (row == 0)
      width = fields;
    else if (fields != width)
      fuzz::fail("csv: a row of another width than the header");
  }
}

// One archive through the report; gives the records written for it.
std::string report_one(const char* path, bool test, zalx::info::output_format format, int& status) {
  zalx::info::options opts;
  opts.test = test;
  opts.format = format;
  status = zalx::info::report_archive(path, opts);
  zalx::info::write_report();
  std::string text;
  text.swap(handed_on);
  if (zalx::archive_file != nullptr) fuzz::fail("the archive stays open");
  if (zalx::window != nullptr) fuzz::fail("the window stays taken");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::private_directory where;
  where.enter();
  std::vector<std::uint8_t> raw(data, data + size);
  std::vector<std::uint8_t> repaired = raw;
  const bool raw_large = fuzz::walk_headers(raw, false);
  const bool repaired_large = fuzz::walk_headers(repaired, true);
  fuzz::write_whole_file("raw.zal", raw.data(), raw.size());
  fuzz::write_whole_file("repaired.zal", repaired.data(), repaired.size());
  // Both archives one after another, as one run reads them: the second
  // must not depend on how the first ended.
  const struct {
    const char* path;
    bool large;
  } archives[] = {{"raw.zal", raw_large}, {"repaired.zal", repaired_large}};
  for (const auto& archive : archives) {
    for (bool test : {false, true}) {
      if (test && archive.large) continue;
      int status = 0;
      const std::string json =
          report_one(archive.path, test, zalx::info::output_format::json, status);
      if (check_json(json, archive.path) != status)
        fuzz::fail("the status disagrees with the records");
    }
    int status = 0;
    zalx::info::write_csv_header();
    check_csv(report_one(archive.path, !archive.large, zalx::info::output_format::csv, status));
  }
  where.leave();
  return 0;
}
