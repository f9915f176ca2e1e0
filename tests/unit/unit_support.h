// Helpers shared by the unit tests: run a piece of the product with standard
// output captured, catching the ending that fatal throws in the test build;
// run the whole program in-process; hand bytes to the readers as a stream;
// and give a test its own current directory for archives it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "driver/driver.h"
#include "support/temp_dir.h"
#include "support/zal_writer.h"

namespace unit {

// What one call printed and how it ended. `ended` tells a fatal ending
// (process_ended) from an ordinary return.
struct outcome {
  std::string out;
  int status = 0;
  bool ended = false;
};

template <class Body>
outcome capture(Body&& body) {
  outcome result;
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (const zalx::process_ended& ending) {
    result.status = ending.status;
    result.ended = true;
  }
  result.out = testing::internal::GetCapturedStdout();
  return result;
}

// A DOS packed date-time, packed here rather than by the writer.
constexpr std::uint32_t stamp(unsigned year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second) {
  return ((year - 1980u) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
         (second / 2u);
}

// What every run prints first, written out rather than taken from the
// product, so that a wrong name or version fails every test of a run.
inline std::string banner() { return "ZALX unpack program V1.00\n"; }

// The fatal framing: a line feed, the message, a line feed.
inline std::string framed(const std::string& message) { return "\n" + message + "\n"; }

// Runs the program on the words after its name, from a clean run state.
inline outcome run_zalx(const std::vector<std::string>& arguments) {
  zalx::reset_run_state();
  std::vector<std::string> words{"zalx"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int status = 0;
  outcome result =
      capture([&] { status = zalx::run_main(static_cast<int>(words.size()), argv.data()); });
  if (!result.ended) result.status = status;
  return result;
}

struct file_closer {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using stream_ptr = std::unique_ptr<std::FILE, file_closer>;

// An unnamed file holding `data`, positioned at its start.
inline stream_ptr stream_of(const zalw::bytes& data) {
  stream_ptr stream(std::tmpfile());
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stream.get());
  std::rewind(stream.get());
  return stream;
}

// A fresh directory that is the current one for the fixture's lifetime.
class temp_dir : public zalw::temp_dir {
 public:
  temp_dir() : zalw::temp_dir("unit", where::enter) {}
  ~temp_dir() { zalx::reset_run_state(); }  // closes whatever a fatal ending left open
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
};

inline void write_archive(const std::string& path, const zalw::archive_plan& archive) {
  zalw::write_file(path, zalw::build_archive(archive));
}

// An archive with a main header and the end marker only.
inline zalw::archive_plan empty_archive(std::uint32_t created, std::uint32_t modified = 0,
                                        std::uint8_t writer_version = 6) {
  zalw::archive_plan archive;
  archive.main.writer_version = writer_version;
  archive.main.date_time = created;
  archive.main.compressed_size = modified;
  archive.main.name = "ARC.ZAL";
  return archive;
}

}  // namespace unit
