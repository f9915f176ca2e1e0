// Command L: a two-line heading before the first entry, one line per entry,
// then a separator and the totals. A line is 79 characters wide as long as
// its name part has at most 12 characters and its numbers fit their columns.
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "commands/commands.h"

namespace zalx {

std::int64_t total_original = 0;
std::int64_t total_compressed = 0;

namespace {

constexpr std::size_t LIST_NAME_WIDTH = 12;
constexpr const char* TYPE_LETTERS = "BT?DV";
// The date column shows the date text from its third character on.
constexpr int DATE_COLUMN_SKIP = 2;

char type_letter(std::int16_t entry_type) {
  return entry_type >= TYPE_BINARY && entry_type <= TYPE_LABEL ? TYPE_LETTERS[entry_type] : '?';
}

char flag_letter(std::uint8_t flags, std::uint8_t bit, char letter) {
  return (flags & bit) != 0 ? letter : ' ';
}

}  // namespace

void print_list_heading() { std::fputs(LIST_HEADING, stdout); }

namespace {

// A ratio as printed: whole units and thousandths.
struct ratio_parts {
  std::int64_t whole;
  std::int64_t thousandths;
};

// One decimal digit of r / o for r < o: r * 10 = digit * o + r', found by
// adding r ten times modulo o, so nothing leaves 64 bits.
std::uint64_t next_digit(std::uint64_t& r, std::uint64_t o) {
  std::uint64_t digit = 0;
  std::uint64_t sum = 0;
  for (int i = 0; i < 10; ++i) {
    if (sum >= o - r) {
      sum -= o - r;
      ++digit;
    } else {
      sum += r;
    }
  }
  r = sum;
  return digit;
}

// (compressed x 1000 + original / 2) / original, exact for every pair of
// 64-bit values: a listing's totals times 1000 need more than 64 bits, and
// so may the result, which is why it comes in two parts. A negative
// compressed size or an original of 0 or below gives 0.
ratio_parts split_ratio(std::int64_t compressed, std::int64_t original) {
  if (original <= 0 || compressed <= 0) return {0, 0};
  const auto o = static_cast<std::uint64_t>(original);
  const auto c = static_cast<std::uint64_t>(compressed);
  std::uint64_t whole = c / o;
  std::uint64_t r = c % o;
  std::uint64_t thousandths = next_digit(r, o) * 100;
  thousandths += next_digit(r, o) * 10;
  thousandths += next_digit(r, o);
  // Half up: one more when the remainder plus original / 2 reaches original.
  if (r >= o - o / 2) ++thousandths;
  if (thousandths == 1000) {
    ++whole;
    thousandths = 0;
  }
  return {static_cast<std::int64_t>(whole), static_cast<std::int64_t>(thousandths)};
}

// The DOS attribute bits the listing shows besides ATTRIBUTE_READ_ONLY,
// whose 'R' stands where a writable file has 'W'.
constexpr std::uint16_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint16_t ATTRIBUTE_SYSTEM = 0x04;
constexpr std::uint16_t ATTRIBUTE_HIDDEN = 0x02;

}  // namespace

void attribute_text(char* buffer, std::uint16_t attributes) {
  std::memcpy(buffer, "---W", 5);
  if ((attributes & ATTRIBUTE_ARCHIVE) != 0) buffer[0] = 'A';
  if ((attributes & ATTRIBUTE_SYSTEM) != 0) buffer[1] = 'S';
  if ((attributes & ATTRIBUTE_HIDDEN) != 0) buffer[2] = 'H';
  if ((attributes & ATTRIBUTE_READ_ONLY) != 0) buffer[3] = 'R';
}

std::int64_t ratio_permille(std::int64_t compressed, std::int64_t original) {
  const ratio_parts ratio = split_ratio(compressed, original);
  // A listing's totals can pass INT64_MAX thousandths; they print exactly
  // through split_ratio, and here the value saturates.
  if (ratio.whole > (INT64_MAX - 999) / 1000) return INT64_MAX;
  return ratio.whole * 1000 + ratio.thousandths;
}

void print_list_line(std::int32_t index) {
  const header_fields& h = entry_header;
  if (index == 0) print_list_heading();
  // 32-bit sizes: the ratio in thousandths fits 64 bits whole.
  const std::int64_t ratio = ratio_permille(h.compressed_size, h.original_size);
  total_original += h.original_size;
  total_compressed += h.compressed_size;

  char date_text[DATE_TEXT_SIZE];
  format_date_time(date_text, h.date_time);
  char attributes[5] = "    ";
  if (h.host_system == 0) attribute_text(attributes, h.attributes);

  // Widths count characters: a DOS name keeps the layout DOS showed.
  char name[UTF8_NAME_SIZE];
  host_name(name, entry_name_part(), h.host_system);
  if (character_count(name) > LIST_NAME_WIDTH)
    print_with_name(LIST_LONG_NAME, name);
  else
    print_with_name(LIST_NAME, name, LIST_NAME_WIDTH);

  std::printf(LIST_LINE, h.original_size, h.compressed_size, ratio / 1000, ratio % 1000,
              date_text + DATE_COLUMN_SKIP, h.data_crc, attributes,
              flag_letter(h.entry_flags, FLAG_B, '*'), type_letter(h.entry_type),
              h.name_pos > 0 ? '+' : ' ', static_cast<int>(h.method),
              flag_letter(h.entry_flags, FLAG_ENCRYPTED, 'G'),
              flag_letter(h.entry_flags, FLAG_V, 'V'), flag_letter(h.entry_flags, FLAG_X, 'X'));
}

void print_list_summary(std::int32_t entry_count, const char* archive_date_text) {
  std::fputs(LIST_SEPARATOR, stdout);
  const ratio_parts ratio = split_ratio(total_compressed, total_original);
  std::printf(LIST_TOTALS, static_cast<int>(entry_count), total_original, total_compressed,
              ratio.whole, ratio.thousandths, archive_date_text + DATE_COLUMN_SKIP);
}

}  // namespace zalx
