// The base that every subsystem stands on: the run state that the whole
// program shares, the fatal ending, the guarded open and allocation, the
// progress indicator, the date text and the small text helpers.
//
// It uses nothing of the program: the archive reader, the decoder, the
// commands and the driver all include it, and it includes none of them.
// All run state is module-level and lives for the process; the driver
// resets it before the archive is opened. There is one run per process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace zalx {

// Size of every name buffer: at most 511 characters and a terminator.
inline constexpr int NAME_SIZE = 512;

// --- run state (run_state.cpp) ---
extern char command;                // 'E', 'L', 'T' or 'X'
extern std::int32_t error_count;    // entries that failed
extern std::uint16_t spinner_index; // next progress character, 0-3
extern std::FILE* archive_file;
extern std::FILE* output_file;
extern bool test_mode;              // decode without writing

// --- fatal endings, guarded open and allocation, progress (fatal.cpp) ---
// Prints a line feed, `format` with `argument` and error_count, a line
// feed, and ends the process with status 1.
[[noreturn]] void fatal(const char* format, const char* argument);
void show_progress();
// The archive is opened through resolve_case_insensitive.
std::FILE* open_checked(const char* name, const char* mode);
void* alloc_checked(std::uint16_t size);

// Ends the process with the status. The product's version exits at once
// (end_process.cpp); the test and fuzz builds link one that throws
// process_ended instead (end_process_throw.cpp).
[[noreturn]] void end_process(int status);
struct process_ended {
  int status;
};

// --- text helpers (text.cpp) ---
void copy_bounded(char* destination, const char* source, std::int16_t size);
void upper_case(char* text);
int split_path(const char* path);
// Turns every '\' into '/', in place.
void to_host_separators(char* path);

// --- date text (date_time.cpp) ---
// "%04u-%02u-%02u %02u:%02u:%02u": always 19 characters and a terminator.
inline constexpr std::size_t DATE_TEXT_SIZE = 20;
void format_date_time(std::span<char, DATE_TEXT_SIZE> buffer, std::uint32_t stamp);

// --- host paths (host_path.cpp) ---
// Finds the host file that `name` stands for: each component matched
// exactly, else ignoring ASCII letter case (first in byte order). Writes the
// path found into `found`; false when nothing matches or it does not fit.
bool resolve_case_insensitive(const char* name, std::span<char> found);

}  // namespace zalx
