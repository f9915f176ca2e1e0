// The spinner: "(c)" and three backspaces per tick, so that the next tick or
// message overwrites it in place. The decoders tick it once as an entry's
// data starts and once per window or stored piece; the sequence runs on
// from entry to entry.
#include <time.h>

#include <cstdio>

#include "base/base.h"
#include "base/messages.h"

namespace zalx {

namespace {

// A terminal sees the spinner move at most this often; the bytes written are
// the same whatever standard output is.
constexpr std::int64_t PROGRESS_FLUSH_INTERVAL_NS = 50'000'000;

// When standard output was last flushed for the spinner's sake.
std::int64_t last_progress_flush_ns = 0;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void show_progress() {
  const char indicator[] = {'(', PROGRESS_CHARACTERS[spinner_index], ')', '\b', '\b', '\b'};
  // One thread: the stream's lock is not needed, and it is most of the cost
  // of a character that a stored entry prints every 4 KiB.
  fwrite_unlocked(indicator, 1, sizeof indicator, stdout);
  spinner_index = static_cast<std::uint16_t>((spinner_index + 1) & 3);
  if (stdout_is_terminal()) {
    std::int64_t now = monotonic_ns();
    if (now - last_progress_flush_ns >= PROGRESS_FLUSH_INTERVAL_NS) {
      std::fflush(stdout);
      last_progress_flush_ns = now;
    }
  }
}

}  // namespace zalx
