// The command driver: the command line, the archive name, the one pass over
// the archive, fatal errors and the progress indicator.
//
// All run state is module-level and lives for the process; main resets it
// before the archive is opened. There is one run per process.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zalx {

// Size of every name buffer: at most 511 characters and a terminator.
inline constexpr int NAME_SIZE = 512;
// The archive name keeps room for ".ZAL" after a name of 511 characters.
inline constexpr int ARCHIVE_NAME_SIZE = NAME_SIZE + 4;
inline constexpr const char* COMMAND_LETTERS = "ELTX";
inline constexpr const char* DEFAULT_EXTENSION = ".ZAL";
inline constexpr const char* BANNER = "ZALX unpack program V1.00\n";

// --- run state (defined in process.cpp) ---
extern char command;                          // 'E', 'L', 'T' or 'X'
extern char archive_name[ARCHIVE_NAME_SIZE];  // normalised, as printed
extern std::int32_t error_count;              // entries that failed
extern std::uint16_t spinner_index;           // next progress character, 0-3
extern std::FILE* archive_file;
extern std::FILE* output_file;
extern bool test_mode;                        // decode without writing
extern std::int64_t archive_start;            // offset of the main header
extern std::int64_t total_original;           // listing totals
extern std::int64_t total_compressed;

// --- command line (command_line.cpp) ---
// Runs the whole program on the words after the program's name and gives
// the exit status (fatal conditions end the process from inside).
int run_main(int argc, char** argv);
void copy_bounded(char* destination, const char* source, std::int16_t size);
void upper_case(char* text);
int split_path(const char* path);
// Fills archive_name from the archive argument: upper case, default extension.
void normalise_archive_name(const char* argument);
// Sets every piece of run state to its start value.
void reset_run_state();

// --- fatal errors and progress (fatal.cpp) ---
[[noreturn]] void fatal(const char* format, const char* argument);
void show_progress();
std::FILE* open_checked(const char* name, const char* mode);
void* alloc_checked(std::uint16_t size);

// Ends the process with the status. The product's version exits at once;
// the test and fuzz builds link one that throws process_ended instead.
[[noreturn]] void end_process(int status);
struct process_ended {
  int status;
};

// --- archive processing (process.cpp) ---
void process_archive();
void format_date_time(char* buffer, std::uint32_t stamp);

// --- host paths (host_path.cpp) ---
// Turns every '\' into '/', in place.
void to_host_separators(char* path);
// Finds the host file that `name` stands for: each component matched
// exactly, else ignoring ASCII letter case (first in byte order). Writes the
// path found into `found` (NAME_SIZE*2 bytes); false when nothing matches.
bool resolve_case_insensitive(const char* name, char* found, int found_size);

}  // namespace zalx
