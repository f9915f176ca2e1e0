// What the output file's two halves share: output_file.cpp creates and
// writes it, output_naming.cpp gives it its name, or none, and guards its
// hidden name against signals. Both work on output_state (base.h).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zalx {

// Every file the output makes, hidden or unnamed, before the umask.
inline constexpr mode_t NEW_FILE_MODE = 0666;

// The stream's buffer (output_file.cpp): whole windows go out in few, large
// writes; 128 KiB keeps the peak memory of an extraction well under 2 MiB.
// A copy made by hand at naming time goes through it, once the stream no
// longer needs it.
inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 128 * 1024;
extern char output_buffer[OUTPUT_BUFFER_SIZE];

// --- naming (output_naming.cpp) ---
// Creates a hidden file in `directory`, recorded in output_state before it
// exists, so that a signal at any moment finds the name to remove; its
// descriptor, or -1.
int create_hidden_file(int directory);
// Keeps the file under its final name, made from its descriptor, never
// replacing a file, and clears output_state (the descriptor stays open); a
// hidden name is gone afterwards in every outcome. An unnamed file that
// cannot be linked here is copied to a hidden name first (and
// `*no_unnamed_files` set, when given), whose descriptor `copy` then gives
// (to be closed by the caller; else -1). Where the file system has no hard
// links the hidden name is renamed, after checking that it still names the
// file written; `renamed` tells that this was done. 0, or the errno of the
// failure (ENOSPC or EDQUOT: the disk is full).
int keep_file(bool* renamed, int* copy, bool* no_unnamed_files);
// Discards the file without a name (its hidden name removed) and clears
// output_state.
void discard_file();
// For a new run: the signals guarded again, the first hidden name and the
// first link by descriptor tried afresh.
void reset_naming();

}  // namespace zalx
