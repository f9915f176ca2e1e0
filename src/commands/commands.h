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
int check_supported();
// Prints `format` with the host name `name` as shown_name makes it, padded
// to `width` characters.
void print_with_name(const char* format, const char* name, std::size_t width = 0);

// --- extract and test (extract.cpp) ---
int extract_entry();
int test_entry();

// --- listing (list.cpp) ---
// Sums of the listed entries' sizes, 64-bit so that they never wrap.
extern std::int64_t total_original;
extern std::int64_t total_compressed;
void print_list_heading();
void print_list_line(std::int32_t index);
void print_list_summary(std::int32_t entry_count, const char* archive_date_text);
// compressed / original in thousandths, rounded half up; 0 when original <= 0.
std::int64_t ratio_permille(std::int64_t compressed, std::int64_t original);

}  // namespace zalx
