// The base that every subsystem stands on: the run state that the whole
// program shares, the output file from its creation to its name, standard
// output's part in the exit status, the fatal ending, the guarded allocation,
// the progress indicator, the DOS date-time, the small text helpers and the
// host form of stored names. One .cpp file per concern, as
// the section headings below name them.
//
// It uses nothing of the program: the archive reader, the decoder, the
// commands and the driver all include it, and it includes none of them.
// All run state is module-level and lives for the process; the driver
// resets it before the archive is opened. There is one run per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace zalx {

// Size of every name buffer: at most 511 characters and a terminator.
inline constexpr int NAME_SIZE = 512;
// A stored name in UTF-8: each of its 511 bytes may become three.
inline constexpr std::size_t UTF8_NAME_SIZE = (NAME_SIZE - 1) * 3 + 1;
// The widest column a name is padded to ("%-25s").
inline constexpr std::size_t NAME_COLUMN_WIDTH = 25;
// A name ready to print: UTF-8 and padding up to the widest column.
inline constexpr std::size_t SHOWN_NAME_SIZE = UTF8_NAME_SIZE + NAME_COLUMN_WIDTH;

// --- run state (run_state.cpp; output_file in output_file.cpp) ---
extern char command;                 // 'E', 'L', 'T' or 'X'
extern std::int32_t error_count;     // entries that failed
extern std::uint16_t spinner_index;  // next progress character, 0-3
extern std::FILE* archive_file;
extern bool test_mode;  // decode without writing

// --- the output file (output_file.cpp: creating, writing; output_naming.cpp:
// naming, hidden names, the signal guard) ---
// The entry being extracted, until its file has its name: written unnamed
// (or under a hidden name) in its directory, so that a signal leaves
// nothing under the final name, and named when it is done.
inline constexpr std::size_t TEMP_NAME_SIZE = 64;
struct output_file_state {
  std::FILE* stream;               // output_file: open while the entry is written
  int fd;                          // its descriptor; -1: no file waits for its name
  int directory;                   // the directory it goes into
  char name[UTF8_NAME_SIZE];       // its final name there
  char temp_name[TEMP_NAME_SIZE];  // hidden name; empty for an unnamed file
};
extern output_file_state output_state;
inline constexpr auto& output_file = output_state.stream;
// Off only where a test stands in for a file system without unnamed files:
// the hidden name is then used.
extern bool use_unnamed_files;
// DOS attribute bits that extraction carries over.
inline constexpr std::uint16_t ATTRIBUTE_MASK = 0x27;
inline constexpr std::uint16_t ATTRIBUTE_READ_ONLY = 0x01;

// 1 when any directory entry of that name exists, a dangling link included.
int file_exists(const char* path);
// Opens the output file in the directory that `path` names (walked without
// following a link, once per run), its final name kept in output_state;
// nullptr when a file of that name could not be created, `exists` set when
// that is because something has the name.
std::FILE* create_output_file(const char* path, bool text, bool* exists);
// Writes decoded bytes; a short write ends the run as a full disk.
void write_output_file(const std::uint8_t* bytes, std::size_t count);
// Flushes the output file (a failure ends the run as a full disk), gives it
// the date-time and the mode, names it without replacing anything, and
// closes it. A naming that fails for lack of space ends the run as a full
// disk too; 0, or the errno of another failure.
int finish_output_file(std::uint32_t date_time, std::uint16_t attributes, std::uint8_t host_system);
// For fatal: flushes the file and names it as it stands.
void keep_output_file();
// Before the run's first write, standard output's included: a file-size
// limit (`ulimit -f`) then fails a write like a full disk, so the run ends
// with its message and the bytes written stay on disk.
void prepare_output_files();
// For a new run: closes the file and discards it without a name.
void discard_output_file();

// --- standard output (standard_output.cpp) ---
// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file opened later takes its place. A closed standard output
// counts as a failed write.
void open_standard_descriptors();
// The status a run ends with: 1 when standard output failed (a write, the
// final flush, or a descriptor closed at start), else `status`.
int settle_exit_status(int status);
bool stdout_is_terminal();

// --- the fatal ending (fatal.cpp) ---
// Prints a line feed, `format` with `argument` and error_count, a line
// feed, and ends the process with status 1.
[[noreturn]] void fatal(const char* format, const char* argument);

// --- the archive file's open (regular_file.cpp) ---
// Opens `path` for reading when it names a regular file (nullptr for
// anything else, or when it cannot be opened) and gives its length in
// `*size` unless `size` is nullptr.
std::FILE* open_regular_file(const char* path, std::int64_t* size);

// --- guarded allocation (guarded.cpp) ---
void* alloc_checked(std::uint16_t size);
// The same for a block of any size starting at a multiple of `alignment` (a
// power of two), cut from a larger one that malloc gives, so that blocks of
// every alignment reuse the same memory; `*taken` is what to give back to
// free (the block itself where malloc's own alignment is enough).
void* alloc_checked_aligned(std::size_t size, std::size_t alignment, void** taken);

// Ends the process with the status. The product's version exits at once
// (end_process.cpp); the test and fuzz builds link one that throws
// process_ended instead (end_process_throw.cpp).
[[noreturn]] void end_process(int status);
struct process_ended {
  int status;
};

// --- the progress indicator (progress.cpp) ---
// Prints the next progress character and moves spinner_index on.
void show_progress();

// --- text helpers (text.cpp) ---
void copy_bounded(char* destination, const char* source, std::int16_t size);
void upper_case(char* text);
int split_path(const char* path);
// Turns every '\' into '/', in place.
void to_host_separators(char* path);

// --- names (names.cpp) ---
// The Unicode character that a code-page-437 byte stands for.
std::uint32_t cp437_character(std::uint8_t byte);
// The host form of a stored name: a DOS name (host 0) has each byte from
// 0x80 up written as its code-page-437 character in UTF-8; other names are
// copied. Cut at a whole character when `out` is too small.
void host_name(std::span<char> out, const char* stored, std::uint8_t host_system);
// Characters of a UTF-8 text (bytes that start a character).
std::size_t character_count(const char* text);
// A host name as it is printed, whatever standard output is: every byte
// below 0x20 and 0x7F shows as '?'; then spaces up to `width` characters.
void shown_name(std::span<char> out, const char* name, std::size_t width);

// --- DOS date-time (date_time.cpp) ---
// The fields of a packed stamp as they stand, none checked against its
// range: seconds in steps of 2, months 0-15, days 0-31 and so on.
struct dos_date_time {
  unsigned year;  // 1980-2107
  unsigned month;
  unsigned day;
  unsigned hour;
  unsigned minute;
  unsigned second;
};
dos_date_time unpack_date_time(std::uint32_t stamp);
// "%04u-%02u-%02u %02u:%02u:%02u": always 19 characters and a terminator.
inline constexpr std::size_t DATE_TEXT_SIZE = 20;
void format_date_time(std::span<char, DATE_TEXT_SIZE> buffer, std::uint32_t stamp);

}  // namespace zalx
