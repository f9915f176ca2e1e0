// zalxinfo, the second front end: lists and tests any number of archives
// for scripts, writing records (JSON Lines or CSV) instead of zalx's
// console. It stands above the commands like the driver and uses the same
// header reader, decoders and CRC; nothing below includes it.
//
// The seam with the layers below is at link time, as the process ending
// is: they print progress through show_progress and end the run through
// fatal (base.h), and zalxinfo links its own definitions of both
// (front_end.cpp) in place of the console's (base/progress.cpp,
// base/fatal.cpp), which zalx links. Its fatal jumps back to the archive's
// report, so that one archive ends and the next is read.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "info/records.h"

namespace zalx::info {

// Exit statuses; over several archives the highest wins.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_ENTRY_FAILED = 1;
inline constexpr int STATUS_ARCHIVE_FAILED = 2;
inline constexpr int STATUS_USAGE = 3;

struct options {
  bool test = false;
  output_format format = output_format::json;
};

// --- the fatal ending of zalxinfo (front_end.cpp) ---
// Where fatal jumps back to: set by report_archive around one archive.
// Nothing between it and fatal has a destructor to run (the reader and the
// decoders hold plain module-level state), so the jump skips nothing.
extern std::jmp_buf failure_return;
// The message format fatal was given (one of messages.h's), and the message
// as zalx would print it (a path longer than the system takes is cut).
extern const char* failure_format;
inline constexpr std::size_t FAILURE_MESSAGE_SIZE = 8192;
extern char failure_message[FAILURE_MESSAGE_SIZE];

// --- one archive (report.cpp) ---
// Reads the archive at `path` (taken exactly as given) and appends its
// records to the report as they are read; gives its status. Every piece of
// run state is set afresh first, so any number of archives run in one
// process.
int report_archive(const char* path, const options& opts);

}  // namespace zalx::info
