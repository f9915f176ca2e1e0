// The entry commands: what E, X and T do with one entry, and the listing.
// They stand on the archive reader (the entry's header, skipping its data)
// and the decoder; only the driver above uses them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive.h"
#include "base/base.h"
#include "decode/decode.h"

namespace zalx {

// --- skip rules (check.cpp) ---
// Which skip rule passes the current entry over, the first that applies.
enum skip_rule { SKIP_NONE, SKIP_VERSION, SKIP_ENCRYPTED, SKIP_METHOD, SKIP_TYPE };
skip_rule entry_skip_rule();
// Prints the rule's reason and "Skipped" and skips the data, or gives 0 when
// no rule applies; -1 when the entry was passed over.
int check_supported();

// --- entry lines (entry_line.cpp) ---
// Prints `format` with the host name `name` as shown_name makes it, padded
// to `width` characters.
void print_with_name(const char* format, const char* name, std::size_t width = 0);

// --- extract and test (extract.cpp) ---
int extract_entry();
int test_entry();
// Gives back the decoder's buffers that an entry cut short by a fatal
// ending left taken (only the test and fuzz builds, and zalxinfo, come
// back from one); each run starts here too.
void release_command_buffers();

// --- listing (list.cpp) ---
// Sums of the listed entries' sizes, 64-bit so that they never wrap.
extern std::int64_t total_original;
extern std::int64_t total_compressed;
void print_list_heading();
void print_list_line(std::int32_t index);
void print_list_summary(std::int32_t entry_count, const char* archive_date_text);
// compressed / original in thousandths, rounded half up; 0 when original <= 0.
std::int64_t ratio_permille(std::int64_t compressed, std::int64_t original);
// The listing's four attribute letters and a terminator ("---W", "A--R").
void attribute_text(char* buffer, std::uint16_t attributes);

}  // namespace zalx
