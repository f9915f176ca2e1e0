// Systematic damage: one small archive that mixes methods 0 to 4, cut at
// every length and with every single bit flipped (a flip inside a basic
// header also once with that header's CRC repaired), each run through
// `zalx t` in a private directory with a timeout.
//
// Every run must end by itself with status 0 or 1, print nothing to stderr,
// and end its output in a named outcome: a framed fatal message of the
// list, the "%5d file(s)\n" line, or that line and the framed error count.
// The entries before the damage must test exactly as in the whole archive.
// Where the damaged region says more (a flipped data bit can only fail its
// own entry, a header flip only its CRC test), the test holds the run to it.
//
// Several thousand runs: a pool of threads keeps the cores busy, and the
// outcomes are judged afterwards in the test's own thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

using zalw::bytes;

constexpr const char* ARCHIVE = "D.ZAL";
constexpr const char* DATES = "2021-03-04 05:06:08, modified: 2022-07-08 09:10:12";
constexpr int RUN_TIMEOUT_MS = 10000;

// Where each piece of one header block lies in the archive.
struct block_layout {
  std::size_t start = 0;  // the mark
  std::size_t basic = 0;  // first byte of the basic header
  std::size_t basic_size = 0;
  std::size_t crc = 0;   // the stored header CRC
  std::size_t ext = 0;   // the ext_header_size word that ends the block
  std::size_t data = 0;  // first data byte (entries only)
  std::size_t data_size = 0;
};

struct fixture {
  zalw::archive_plan arc;
  bytes archive;
  block_layout main;
  std::vector<block_layout> entries;
  std::size_t end_marker = 0;
  // What T prints for each whole entry, progress characters included; the
  // spinner runs on from entry to entry.
  std::vector<std::string> lines;
  std::vector<int> methods;
};

zalw::entry_plan entry_of(const std::string& name, int method, const std::string& plain, int type) {
  zalw::entry_plan e;
  e.header.name = name;
  e.header.method = static_cast<std::uint8_t>(method);
  e.header.entry_type = static_cast<std::uint8_t>(type);
  e.header.date_time = zalw::dos_stamp(2020, 5, 6, 7, 8, 10);
  e.plain = zalw::to_bytes(plain);
  return e;
}

block_layout layout_of(std::size_t at, const zalw::header_plan& header) {
  block_layout b;
  b.start = at;
  b.basic = at + 4;
  b.basic_size = zalw::basic_header(header).size();
  b.crc = b.basic + b.basic_size;
  b.ext = b.crc + 4;
  return b;
}

fixture make_fixture() {
  fixture f;
  f.arc.main.writer_version = 6;
  f.arc.main.date_time = zalw::dos_stamp(2021, 3, 4, 5, 6, 8);
  f.arc.main.compressed_size = zalw::dos_stamp(2022, 7, 8, 9, 10, 12);
  f.arc.main.name = "D";
  f.arc.entries = {
      entry_of("s0", 0, "stored, as it is\n", 1),
      entry_of("m1", 1, "abcabcabcabcabc-xyz-xyz-xyz\n", 1),
      entry_of("m2", 2, "mississippi mississippi\n", 0),
      entry_of("m3", 3, "zzzzzzzzzzzzzzzzzzzzzzzzzz0123\n", 0),
      entry_of("m4", 4, "fast, fast, fast method four\n", 1),
  };
  f.archive = zalw::header_block(f.arc.main);
  f.main = layout_of(0, f.arc.main);
  int spinner = 0;
  for (const zalw::entry_plan& e : f.arc.entries) {
    zalw::header_plan header = e.header;
    const bytes data = zalw::entry_data(e, header);
    block_layout b = layout_of(f.archive.size(), header);
    const bytes block = zalw::header_block(header);
    f.archive.insert(f.archive.end(), block.begin(), block.end());
    b.data = f.archive.size();
    b.data_size = data.size();
    f.archive.insert(f.archive.end(), data.begin(), data.end());
    f.entries.push_back(b);
    f.methods.push_back(e.header.method);
    const int ticks = e.header.method == 0
                          ? e2e::stored_ticks(static_cast<std::int64_t>(b.data),
                                              static_cast<std::int64_t>(data.size()))
                          : e2e::window_ticks(static_cast<std::int64_t>(e.plain.size()));
    f.lines.push_back("Testing    " + e2e::pad(e.header.name) + "  " +
                      e2e::progress(ticks, spinner) + "CRC OK\n");
  }
  f.end_marker = f.archive.size();
  f.archive.insert(f.archive.end(), {0x60, 0xEA, 0x00, 0x00});
  return f;
}

const fixture& the_fixture() {
  static const fixture f = make_fixture();
  return f;
}

std::string head() { return e2e::archive_lines(ARCHIVE, DATES); }

// What every run prints before the main header has been read.
std::string opening() {
  return "ZALX unpack program V1.00\nProcessing archive: " + std::string(ARCHIVE) + "\n";
}

// The output of T over the first `count` entries, all whole.
std::string intact_prefix(std::size_t count) {
  std::string out = head();
  for (std::size_t i = 0; i < count; ++i) out += the_fixture().lines[i];
  return out;
}

std::string whole_output() { return intact_prefix(the_fixture().lines.size()) + "    5 file(s)\n"; }

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The messages a damaged archive may end T with (framed by line feeds).
const std::vector<std::string>& damage_messages() {
  static const std::vector<std::string> messages{
      std::string(ARCHIVE) + " is not an ZAL archive",
      "Invalid comment header",
      "Bad header",
      "Header CRC error!",
      "Can't read file or unexpected end of file",
      "Bad Huffman code",
  };
  return messages;
}

// The fatal message that ends `out`, if one of the list does.
std::optional<std::string> fatal_ending(const std::string& out) {
  for (const std::string& m : damage_messages())
    if (ends_with(out, "\n" + m + "\n")) return m;
  return std::nullopt;
}

bool is_count_line(const std::string& line, const std::string& tail) {
  // "%5d" then tail: at least five characters, spaces then digits.
  if (line.size() < 5 + tail.size() || !ends_with(line, tail)) return false;
  const std::string number = line.substr(0, line.size() - tail.size());
  const std::size_t digits = number.find_first_not_of(' ');
  return digits != std::string::npos &&
         number.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The line of `out` that ends (with its line feed) at position `end`.
std::string line_before(const std::string& out, std::size_t end) {
  const std::size_t before = end >= 2 ? out.rfind('\n', end - 2) : std::string::npos;
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  return out.substr(start, end - start);
}

// A named outcome: the count line, or the count line and the framed error
// count (status 1 with at least one error), or a framed fatal message.
std::string outcome_problem(const e2e::run_result& r) {
  if (r.timed_out) return "did not end within the time limit";
  if (r.status != 0 && r.status != 1) return "ended with status " + std::to_string(r.status);
  if (!r.err.empty()) return "wrote to stderr: " + r.err;
  const std::string& out = r.out;
  if (r.status == 0) {
    if (out.size() < 2 || !is_count_line(line_before(out, out.size()), " file(s)\n"))
      return "status 0 without the closing count line";
    return "";
  }
  if (fatal_ending(out)) return "";
  const std::string found = "\nFound ";
  const std::size_t at = out.rfind(found);
  if (at == std::string::npos || at == 0) return "status 1 without a named ending";
  const std::string tail = out.substr(at + found.size());
  if (!is_count_line(tail, " error(s)!\n") || std::stoi(tail) < 1) return "malformed error count";
  if (!is_count_line(line_before(out, at), " file(s)\n"))
    return "error count not after the closing count line";
  return "";
}

// --- the cases ---

struct damage_case {
  std::string label;  // what was done, for the failure message
  bytes archive;
  // Extra expectations beyond the named outcome; empty when satisfied.
  std::function<std::string(const e2e::run_result&)> check;
};

std::string expect_start(const e2e::run_result& r, const std::string& start) {
  return starts_with(r.out, start) ? "" : "the entries before the damage did not test as whole";
}

std::string expect_prefix(const e2e::run_result& r, std::size_t intact) {
  return expect_start(r, intact_prefix(intact));
}

std::string expect_fatal(const e2e::run_result& r, const std::string& start,
                         const std::string& message) {
  if (std::string p = expect_start(r, start); !p.empty()) return p;
  if (r.status != 1 || fatal_ending(r.out) != message)
    return "expected the framed \"" + message + "\"";
  return "";
}

std::string expect_fatal(const e2e::run_result& r, std::size_t intact, const std::string& message) {
  return expect_fatal(r, intact_prefix(intact), message);
}

// A flipped data bit of entry k: that entry alone fails its CRC (a stored
// one always; a compressed one may also decode alike when the bit was
// padding, or, for methods 1-3, end the run with a refused code set);
// every other entry tests whole.
std::string expect_entry_damage(const e2e::run_result& r, std::size_t k) {
  const fixture& f = the_fixture();
  const int method = f.methods[k];
  if (method != 0 && r.out == whole_output() && r.status == 0) return "";
  std::string failed = intact_prefix(k);
  std::string line = f.lines[k];
  line.replace(line.size() - std::string("CRC OK\n").size(), std::string::npos, "CRC error!\n");
  failed += line;
  for (std::size_t i = k + 1; i < f.lines.size(); ++i) failed += f.lines[i];
  failed += "    5 file(s)\n\nFound     1 error(s)!\n";
  if (r.out == failed && r.status == 1) return "";
  if (method >= 1 && method <= 3 && fatal_ending(r.out) == std::string("Bad Huffman code")) {
    const std::string start =
        intact_prefix(k) + "Testing    " + e2e::pad(f.arc.entries[k].header.name) + "  ";
    if (!starts_with(r.out, start)) return "the entries before the damage did not test as whole";
    std::string rest = r.out.substr(start.size());
    rest.resize(rest.size() - std::string("\nBad Huffman code\n").size());
    for (std::size_t i = 0; i < rest.size(); i += 6)
      if (rest.compare(i, 1, "(") != 0 || rest.compare(i + 2, 4, ")\b\b\b") != 0)
        return "more than progress characters before \"Bad Huffman code\"";
    return "";
  }
  return "a damaged data byte of entry " + std::to_string(k) + " did more than fail that entry";
}

// The archive's blocks, each with the data after it: the main header, the
// entries of methods 0 to 4, the end marker. Damage in each block is a case
// of its own; within a block, the sweep over every byte is one.
constexpr const char* BLOCK_NAMES[] = {"MainHeader",   "StoredEntry",  "Method1Entry",
                                       "Method2Entry", "Method3Entry", "Method4Entry",
                                       "EndMarker"};
constexpr int BLOCKS = static_cast<int>(std::size(BLOCK_NAMES));

// The offsets of block `block`: from its mark to the next block's.
struct span {
  std::size_t from, to;
};

span span_of(int block) {
  const fixture& f = the_fixture();
  const auto k = static_cast<std::size_t>(block);
  if (block == 0) return {0, f.entries.front().start};
  if (k <= f.entries.size())
    return {f.entries[k - 1].start, k < f.entries.size() ? f.entries[k].start : f.end_marker};
  return {f.end_marker, f.archive.size()};
}

// The archive cut to every length that ends inside `where`.
void add_truncations(std::vector<damage_case>& cases, span where) {
  const fixture& f = the_fixture();
  for (std::size_t length = where.from; length < where.to; ++length) {
    damage_case c;
    c.label = "cut to " + std::to_string(length) + " bytes";
    c.archive.assign(f.archive.begin(), f.archive.begin() + static_cast<std::ptrdiff_t>(length));
    // Entries whose data ends within the cut test whole; the run ends at
    // the end of the file, or at a code set made of the 0xFF bytes that
    // stand in for missing data.
    std::size_t intact = 0;
    bool in_lz_data = false;
    for (std::size_t k = 0; k < f.entries.size(); ++k) {
      const block_layout& b = f.entries[k];
      if (b.data + b.data_size <= length) intact = k + 1;
      if (f.methods[k] >= 1 && f.methods[k] <= 3 && length >= b.data &&
          length < b.data + b.data_size)
        in_lz_data = true;
    }
    // Before the main header is whole, nothing but the opening lines.
    const std::string start = length < f.main.ext + 2 ? opening() : intact_prefix(intact);
    c.check = [length, start, in_lz_data](const e2e::run_result& r) -> std::string {
      if (length <= 2)
        return expect_fatal(r, start, std::string(ARCHIVE) + " is not an ZAL archive");
      if (in_lz_data && fatal_ending(r.out) == std::string("Bad Huffman code"))
        return expect_start(r, start);
      return expect_fatal(r, start, "Can't read file or unexpected end of file");
    };
    cases.push_back(std::move(c));
  }
}

void put_crc(bytes& archive, const block_layout& b) {
  const bytes basic(archive.begin() + static_cast<std::ptrdiff_t>(b.basic),
                    archive.begin() + static_cast<std::ptrdiff_t>(b.crc));
  const std::uint32_t crc = zalw::crc32(basic);
  for (int i = 0; i < 4; ++i)
    archive[b.crc + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
}

std::uint16_t size_after_flip(const block_layout& b, std::size_t offset, int bit) {
  auto size = static_cast<std::uint16_t>(b.basic_size);
  return static_cast<std::uint16_t>(size ^ (1u << (bit + (offset == b.start + 3 ? 8 : 0))));
}

// What a flipped bit at `offset` must lead to, region by region.
std::function<std::string(const e2e::run_result&)> flip_check(std::size_t offset, int bit,
                                                              bool repaired) {
  const fixture& f = the_fixture();
  const std::size_t total = f.archive.size();
  // The main header.
  if (offset < f.main.ext) {
    if (repaired) {
      // A main header read with other field values: only its date line can
      // change, every entry tests whole.
      return [](const e2e::run_result& r) -> std::string {
        const std::string whole = whole_output();
        const std::size_t dates = opening().size();
        const std::size_t after = r.out.find('\n', dates);
        if (r.status != 0 || !starts_with(r.out, opening() + "Archive created: ") ||
            after == std::string::npos || r.out.substr(after) != whole.substr(head().size() - 1))
          return "a main header with other field values changed how the entries test";
        return "";
      };
    }
    // The scan passes the main header over and takes the first entry's
    // header as the archive's; the next header is then due where the first
    // entry's data begins. A size word that reaches past the file's end
    // makes the scan's own read fail.
    if (offset == f.main.start + 2 || offset == f.main.start + 3) {
      const std::uint16_t size = size_after_flip(f.main, offset, bit);
      if (size <= 2600 && 8u + size > total)
        return [](const e2e::run_result& r) {
          return expect_fatal(r, opening(), "Can't read file or unexpected end of file");
        };
    }
    return [](const e2e::run_result& r) { return expect_fatal(r, opening(), "Bad header"); };
  }
  if (offset < f.main.ext + 2)
    return [](const e2e::run_result& r) { return expect_start(r, opening()); };
  for (std::size_t k = 0; k < f.entries.size(); ++k) {
    const block_layout& b = f.entries[k];
    if (offset < b.start) continue;
    if (offset < b.start + 2)
      return [k](const e2e::run_result& r) { return expect_fatal(r, k, "Bad header"); };
    if (offset < b.basic) {
      const std::uint16_t size = size_after_flip(b, offset, bit);
      const char* message = size > 2600 ? "Bad header"
                            : b.basic + size + 4 > total
                                ? "Can't read file or unexpected end of file"
                                : "Header CRC error!";
      return [k, message](const e2e::run_result& r) { return expect_fatal(r, k, message); };
    }
    if (offset < b.ext) {
      if (repaired) return [k](const e2e::run_result& r) { return expect_prefix(r, k); };
      return [k](const e2e::run_result& r) { return expect_fatal(r, k, "Header CRC error!"); };
    }
    // A non-zero extended-header size sends the reader somewhere else.
    if (offset < b.data) return [k](const e2e::run_result& r) { return expect_prefix(r, k); };
    if (offset < b.data + b.data_size)
      return [k](const e2e::run_result& r) { return expect_entry_damage(r, k); };
  }
  // The end marker: its mark, or a size that makes it a block whose
  // contents run past the end of the file.
  const std::size_t n = f.entries.size();
  if (offset < f.end_marker + 2)
    return [n](const e2e::run_result& r) { return expect_fatal(r, n, "Bad header"); };
  const int value_bit = bit + (offset == f.end_marker + 3 ? 8 : 0);
  const char* message =
      (1u << value_bit) > 2600 ? "Bad header" : "Can't read file or unexpected end of file";
  return [n, message](const e2e::run_result& r) { return expect_fatal(r, n, message); };
}

bool in_basic_header(std::size_t offset) {
  const fixture& f = the_fixture();
  if (offset >= f.main.basic && offset < f.main.crc) return true;
  for (const block_layout& b : f.entries)
    if (offset >= b.basic && offset < b.crc) return true;
  return false;
}

const block_layout& block_holding(std::size_t offset) {
  const fixture& f = the_fixture();
  if (offset < f.main.crc) return f.main;
  for (const block_layout& b : f.entries)
    if (offset >= b.basic && offset < b.crc) return b;
  return f.main;
}

// A decoded entry of 2^20 to 2^30 more bytes is no damage to survive but
// work to do: its time grows with the size, so such flips are left out of
// a test that has a fixed time per run. (Bit 31 makes the size negative and
// stays in.)
bool makes_a_large_size(std::size_t offset, int bit) {
  const fixture& f = the_fixture();
  constexpr std::size_t ORIGINAL_SIZE_OFFSET = 16;
  for (std::size_t k = 0; k < f.entries.size(); ++k) {
    const std::size_t field = f.entries[k].basic + ORIGINAL_SIZE_OFFSET;
    if (f.methods[k] == 0 || offset < field || offset >= field + 4) continue;
    const std::size_t value_bit = 8 * (offset - field) + static_cast<std::size_t>(bit);
    return value_bit >= 20 && value_bit <= 30;
  }
  return false;
}

// Every bit of every byte of `where` flipped.
void add_flips(std::vector<damage_case>& cases, span where) {
  const fixture& f = the_fixture();
  for (std::size_t offset = where.from; offset < where.to; ++offset) {
    for (int bit = 0; bit < 8; ++bit) {
      damage_case c;
      c.label = "bit " + std::to_string(bit) + " of byte " + std::to_string(offset) + " flipped";
      c.archive = f.archive;
      c.archive[offset] = static_cast<std::uint8_t>(c.archive[offset] ^ (1u << bit));
      c.check = flip_check(offset, bit, false);
      cases.push_back(c);
      if (!in_basic_header(offset) || makes_a_large_size(offset, bit)) continue;
      // The same flip behind a repaired CRC; elsewhere repairing changes
      // nothing.
      c.label += ", header CRC repaired";
      put_crc(c.archive, block_holding(offset));
      c.check = flip_check(offset, bit, true);
      cases.push_back(std::move(c));
    }
  }
}

// The environment of each run. Under AddressSanitizer the leak check at
// exit would double the cost of these thousands of short runs; leaks are
// the business of the other tests and the fuzzers, which keep it on.
const std::vector<std::string>& child_environment() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> env;
    bool asan = false;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string word = *e;
      if (starts_with(word, "ASAN_OPTIONS=")) {
        word += ":detect_leaks=0";
        asan = true;
      }
      env.push_back(word);
    }
    if (!asan) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
  }();
  return words;
}

// Runs zalx like e2e::run_zalx, but started with posix_spawn: a fork of
// this process, large under the sanitizers, would cost more than the run.
e2e::run_result spawn_zalx(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<char*> envp;
  for (const std::string& word : child_environment())
    envp.push_back(const_cast<char*>(word.c_str()));
  envp.push_back(nullptr);
  std::vector<std::string> words{ZALX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  e2e::run_result result;
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("posix_spawn failed");
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_TIMEOUT_MS);
  e2e::drain(out[0], err[0], result, deadline);
  if (result.timed_out) ::kill(pid, SIGKILL);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

// Runs every case on a pool of threads, each in a directory of its own.
std::vector<e2e::run_result> run_all(const std::vector<damage_case>& cases) {
  std::vector<e2e::run_result> results(cases.size());
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      e2e::temp_dir dir;
      for (std::size_t i = next++; i < cases.size(); i = next++) {
        zalw::write_file(dir.at(ARCHIVE), cases[i].archive);
        results[i] = spawn_zalx(dir.run(), {"t", ARCHIVE});
      }
    });
  }
  for (std::thread& t : pool) t.join();
  return results;
}

void judge(const std::vector<damage_case>& cases, const std::vector<e2e::run_result>& results) {
  int failures = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string problem = outcome_problem(results[i]);
    if (problem.empty()) problem = cases[i].check(results[i]);
    if (problem.empty()) continue;
    if (++failures <= 20)
      ADD_FAILURE() << cases[i].label << ": " << problem << "\n--- status " << results[i].status
                    << ", stdout:\n"
                    << results[i].out;
  }
  EXPECT_EQ(failures, 0) << "damaged archives with a wrong ending (first 20 shown)";
}

// The fixture itself: its expectations rest on these facts.
TEST(Damage, WholeArchiveTestsCleanly) {
  const fixture& f = the_fixture();
  e2e::temp_dir dir;
  zalw::write_file(dir.at(ARCHIVE), f.archive);
  ASSERT_EQ(f.archive, zalw::build_archive(f.arc));
  // No mark, or a byte pair one bit away from it, lies outside the block
  // starts: so a flip cannot make a new block for the scan to find.
  for (std::size_t i = 0; i + 1 < f.archive.size(); ++i) {
    const bool block_start = i == f.main.start || i == f.end_marker ||
                             std::any_of(f.entries.begin(), f.entries.end(),
                                         [i](const block_layout& b) { return b.start == i; });
    if (block_start) continue;
    const int near =
        __builtin_popcount(f.archive[i] ^ 0x60u) + __builtin_popcount(f.archive[i + 1] ^ 0xEAu);
    ASSERT_GT(near, 1) << "byte pair at " << i << " is one flip from a header mark";
  }
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"t", ARCHIVE});
  EXPECT_EQ(r.out, whole_output());
  EXPECT_EQ(r.status, 0);
}

TEST(Damage, BlocksCoverTheArchive) {
  const fixture& f = the_fixture();
  ASSERT_EQ(static_cast<int>(f.entries.size()), BLOCKS - 2);
  for (int block = 1; block < BLOCKS; ++block)
    EXPECT_EQ(span_of(block).from, span_of(block - 1).to);
  EXPECT_EQ(span_of(BLOCKS - 1).to, f.archive.size());
}

class DamageInBlock : public testing::TestWithParam<int> {};

TEST_P(DamageInBlock, EveryTruncationEndsInANamedOutcome) {
  std::vector<damage_case> cases;
  add_truncations(cases, span_of(GetParam()));
  judge(cases, run_all(cases));
}

TEST_P(DamageInBlock, EveryBitFlipEndsInANamedOutcome) {
  std::vector<damage_case> cases;
  add_flips(cases, span_of(GetParam()));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<e2e::run_result> results = run_all(cases);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << cases.size() << " damaged archives tested in " << seconds << " s\n";
  judge(cases, results);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamageInBlock, testing::Range(0, BLOCKS),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(BLOCK_NAMES[p.param]);
                         });

}  // namespace
