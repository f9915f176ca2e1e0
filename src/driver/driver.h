// The command driver, on top of everything: the command line, the archive
// name, and the one pass over the archive with its dispatch to the commands
// and its summary. Nothing includes this header but the entry point and the
// tests; it may use every subsystem below it.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "base/base.h"

namespace zalx {

// The longest archive name the host opens, and its terminator: a longer
// one is never cut to fit, it ends the run as a name that cannot be opened.
inline constexpr int ARCHIVE_NAME_SIZE = PATH_MAX;
inline constexpr const char* COMMAND_LETTERS = "ELTX";
inline constexpr const char* DEFAULT_EXTENSION = ".ZAL";

// --- the run's own state (process.cpp) ---
extern char archive_name[ARCHIVE_NAME_SIZE];  // normalised, as printed
// The archive argument as typed, with the extension where archive_name got
// one: the file tried first.
extern char archive_typed_name[ARCHIVE_NAME_SIZE];
extern std::int64_t archive_start;  // offset of the main header

// --- command line (command_line.cpp) ---
// Runs the whole program on the words after the program's name and gives
// the exit status (fatal conditions end the process from inside).
int run_main(int argc, char** argv);
// Sets every piece of run state to its start value, closing and freeing
// what a fatal ending left open (only tests and fuzz targets come back).
void reset_run_state();

// --- the archive name (archive_name.cpp) ---
// Fills archive_name from the whole archive argument (upper case, default
// extension) and archive_typed_name (the argument, the same extension); a
// name that does not fit ends the run with "Can't open" and that name.
void normalise_archive_name(const char* argument);
// Opens `typed` exactly as it is when it is given and names a regular file,
// else the host file that `name` stands for, each component of its path
// matched exactly or else ignoring ASCII letter case (the first in byte
// order); a failure ends the run with "Can't open" and `name`.
std::FILE* open_archive(const char* name, const char* typed);

// --- archive processing (process.cpp) ---
void process_archive();
// Closes archive_file, if open, and frees its buffer.
void close_archive();

}  // namespace zalx
