// The output window, the stored copy and put_output. A match's bytes are
// checked against the definition (each byte copied from d + 1 bytes back,
// zero before the entry's first byte, distances wrapping at 26624), at the
// places where the window changes its ways: the copy in chunks no wider
// than the distance, the area handed on in a match's middle, the history
// moved to the front after it (a source across that move) and distances
// beyond the window. Progress characters are counted as printed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode_support.h"
#include "unit/unit_support.h"

namespace {

using dtest::bytes;

// What window_copy(d, length) appends, from the definition.
void copy_model(bytes& out, std::uint32_t d, int length) {
  std::size_t back = d % 26624 + 1;
  for (int i = 0; i < length; ++i) out.push_back(out.size() >= back ? out[out.size() - back] : 0);
}

struct window_run {
  std::string console;
  bytes written;
  std::uint32_t crc;
};

// Runs `body` between window_start and window_finish on an entry of the
// given type and host.
template <class Body>
window_run through_window(Body&& body, std::int16_t type = zalx::TYPE_BINARY, std::uint8_t host = 0,
                          bool test_mode = false) {
  dtest::entry_input input;
  input.entry_type = type;
  input.host_system = host;
  input.test_mode = test_mode;
  dtest::entry_stream stream(input);
  testing::internal::CaptureStdout();
  zalx::window_start();
  body();
  zalx::window_finish();
  window_run r{testing::internal::GetCapturedStdout(), stream.written(), zalx::crc_value()};
  EXPECT_EQ(zalx::window, nullptr) << "the window was not given back";
  return r;
}

void put_all(const bytes& data) {
  for (std::uint8_t b : data) dtest::window_put(b);
}

// One progress character when the window is taken, one per full window;
// the last partial window prints none and nothing is written twice.
struct fill_case {
  std::size_t bytes;
  int progress;
};

const fill_case fill_cases[] = {{0, 1},     {1, 1},     {26623, 1}, {26624, 2},
                                {26625, 2}, {53248, 3}, {53249, 3}};

void PrintTo(const fill_case& c, std::ostream* os) { *os << c.bytes << " bytes"; }

class WindowFill : public testing::TestWithParam<fill_case> {};

TEST_P(WindowFill, FullWindowsAndProgress) {
  const fill_case& f = GetParam();
  const bytes data = zalw::noise(f.bytes, 99);
  window_run r = through_window([&] { put_all(data); });
  EXPECT_EQ(r.written, data);
  EXPECT_EQ(r.crc, zalw::crc32(data));
  EXPECT_EQ(r.console, zalw::progress_text(f.progress));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowFill, testing::ValuesIn(fill_cases),
                         [](const testing::TestParamInfo<fill_case>& row) {
                           return std::to_string(row.param.bytes) + "_bytes";
                         });

TEST(Window, ExactlyOneWindowPrintsTwoCharacters) {
  window_run r = through_window([] { put_all(bytes(26624, 'w')); });
  EXPECT_EQ(r.console, "(|)\b\b\b(/)\b\b\b");
  EXPECT_EQ(r.written.size(), 26624u);
}

struct copy_case {
  const char* name;
  std::size_t before;  // bytes produced before the match
  std::uint32_t d;
  int length;
};

// Bytes of output when the last area of the window is full.
constexpr std::size_t LAST_AREA_END = std::size_t{zalx::WINDOW_AREAS} * 26624;

const copy_case copy_cases[] = {
    {"d 0 repeats the last byte", 100, 0, 256},
    {"d 1 repeats two bytes", 100, 1, 256},
    {"d 2 overlaps", 100, 2, 255},
    {"d 6 overlaps", 100, 6, 100},
    {"d 7 overlaps by one", 100, 7, 17},
    {"d 8 copies without overlap", 100, 8, 9},
    {"d 15 and a length that is not a multiple of eight", 100, 15, 23},
    {"longest direct copy before the window end", 26366, 3, 256},
    {"first copy past the direct bound", 26367, 3, 256},
    {"a match across the window end", 26500, 4, 256},
    {"a match ending on the window end", 26368, 40, 256},
    {"a source that wraps from 26623 to 0", 26630, 10, 20},
    {"the whole window back", 30000, 26623, 256},
    {"a source before the first byte reads zeros", 3, 10, 20},
    {"a distance of 26624 + 4 wraps to 4", 1000, 26624 + 4, 30},
    {"the largest distance code wraps to 12287", 20000, 65535, 40},
    // The window's last area ends after WINDOW_AREAS windows of output:
    // there the history moves to the front, with what a match wrote past
    // the area.
    {"a match across the last area's end", LAST_AREA_END - 100, 4, 256},
    {"a match ending on the last area's end", LAST_AREA_END - 256, 40, 256},
    {"a match across the second area's end", 2 * 26624 - 9, 26000, 200},
    {"a far source across the move", LAST_AREA_END + 5, 26623, 256},
    {"a near source across the move", LAST_AREA_END + 2, 6, 100},
    {"a match across the last area's end, second round", 2 * LAST_AREA_END - 1, 0, 256},
};

void PrintTo(const copy_case& c, std::ostream* os) { *os << c.name; }

class WindowCopy : public testing::TestWithParam<copy_case> {};

TEST_P(WindowCopy, CopiesFromDPlusOneBack) {
  const copy_case& c = GetParam();
  bytes expected = zalw::noise(c.before, 99);
  copy_model(expected, c.d, c.length);
  expected.push_back('!');  // the window goes on right after the match
  window_run r = through_window([&] {
    put_all(zalw::noise(c.before, 99));
    dtest::window_copy(c.d, c.length);
    dtest::window_put('!');
  });
  EXPECT_EQ(r.written, expected) << zalw::printable(r.written, 64);
  EXPECT_EQ(r.console, zalw::progress_text(1 + static_cast<int>(expected.size() / 26624)));
}

INSTANTIATE_TEST_SUITE_P(Matches, WindowCopy, testing::ValuesIn(copy_cases), dtest::by_name());

// The window is reused from entry to entry: after entries that handed on
// one area, and several, a source before the next entry's first byte still
// reads zeros, never the earlier entry's bytes.
class WindowReuse : public testing::TestWithParam<std::size_t> {};

TEST_P(WindowReuse, EachEntryStartsOnZerosAfterALongOne) {
  through_window([&] { put_all(zalw::noise(GetParam(), 7)); });
  bytes expected = {'a', 'b', 'c'};
  copy_model(expected, 26623, 256);
  window_run r = through_window([&] {
    put_all({'a', 'b', 'c'});
    dtest::window_copy(26623, 256);
  });
  EXPECT_EQ(r.written, expected) << zalw::printable(r.written, 64);
}

// The first window of a process gives its history's pages back instead of
// writing zeros: memory that an earlier block left dirty must read as zeros
// all the same.
TEST_P(WindowReuse, TheFirstWindowOfAProcessStartsOnZerosToo) {
  through_window([&] { put_all(zalw::noise(GetParam(), 7)); });
  zalx::window_taken_before = false;
  // The source lies well inside the history, on its whole pages.
  const bytes first = zalw::noise(20000, 8);
  bytes expected = first;
  copy_model(expected, 26623, 256);
  window_run r = through_window([&] {
    put_all(first);
    dtest::window_copy(26623, 256);
  });
  EXPECT_TRUE(zalx::window_taken_before);
  EXPECT_EQ(r.written, expected) << zalw::printable(r.written, 64);
}

INSTANTIATE_TEST_SUITE_P(EarlierEntries, WindowReuse,
                         testing::Values(std::size_t{26624}, std::size_t{3 * 26624 + 77}),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           return std::to_string(row.param) + "_bytes_before";
                         });

// Matches of every short distance and many lengths, each followed by a
// literal, through ten windows: the window meets each way of copying at
// every alignment, and the move of its history to the front twice.
TEST(WindowCopy, SweepThroughTenWindows) {
  bytes expected = zalw::noise(300, 99);
  std::vector<std::pair<std::uint32_t, int>> matches;
  for (int i = 0; expected.size() < 10 * 26624; ++i) {
    std::uint32_t d = static_cast<std::uint32_t>(i % 19 == 18 ? 200 + i % 26000 : i % 19);
    int length = 1 + (i * 7) % 256;
    matches.push_back({d, length});
    copy_model(expected, d, length);
    expected.push_back(static_cast<std::uint8_t>(i));
  }
  window_run r = through_window([&] {
    put_all(zalw::noise(300, 99));
    std::uint8_t i = 0;
    for (auto [d, length] : matches) {
      dtest::window_copy(d, length);
      dtest::window_put(i++);
    }
  });
  ASSERT_EQ(r.written.size(), expected.size());
  EXPECT_TRUE(r.written == expected);
  EXPECT_EQ(r.console, zalw::progress_text(1 + static_cast<int>(expected.size() / 26624)));
}

// Text from another host loses bit 7 on the way to the file; text from
// host 0 and binary data keep every byte; on this host no CR is added. The
// CRC always covers the bytes as decoded.
enum class file_gets { every_byte, bit_7_cleared, nothing };

struct sink_case {
  const char* name;
  std::int16_t type;
  std::uint8_t host;
  bool test_mode;
  file_gets file;
};

const sink_case sink_cases[] = {
    {"text from host 1", zalx::TYPE_TEXT, 1, false, file_gets::bit_7_cleared},
    {"text from host 11", zalx::TYPE_TEXT, 11, false, file_gets::bit_7_cleared},
    {"text from host 0", zalx::TYPE_TEXT, 0, false, file_gets::every_byte},
    {"binary from host 1", zalx::TYPE_BINARY, 1, false, file_gets::every_byte},
    {"text in test mode", zalx::TYPE_TEXT, 1, true, file_gets::nothing},
};

void PrintTo(const sink_case& c, std::ostream* os) { *os << c.name; }

class PutOutput : public testing::TestWithParam<sink_case> {};

TEST_P(PutOutput, TextAndHosts) {
  const sink_case& c = GetParam();
  const bytes data =
      dtest::concat({0x41, 0xC1, 0x0A, 0xFF, 0x0D, 0x0A, 0x80, 0x7F}, zalw::noise(30000, 99));
  bytes file;
  if (c.file == file_gets::every_byte) file = data;
  if (c.file == file_gets::bit_7_cleared)
    for (std::uint8_t b : data) file.push_back(static_cast<std::uint8_t>(b & 0x7F));
  window_run r = through_window([&] { put_all(data); }, c.type, c.host, c.test_mode);
  EXPECT_EQ(r.written, file) << zalw::printable(r.written, 64);
  EXPECT_EQ(r.crc, zalw::crc32(data));
  EXPECT_EQ(r.console, zalw::progress_text(2));
}

INSTANTIATE_TEST_SUITE_P(Sinks, PutOutput, testing::ValuesIn(sink_cases), dtest::by_name());

// --- the stored copy ---

struct stored_case {
  const char* name;
  std::size_t offset;  // archive position of the data's first byte
  std::size_t size;
  int pieces;  // one progress character each, after the first
};

const stored_case stored_cases[] = {
    {"empty entry reads nothing", 100, 0, 0},
    {"aligned, one full piece", 0, 4096, 1},
    {"aligned, one byte more", 0, 4097, 2},
    {"one byte before a boundary: a first piece of 1", 4095, 4097, 2},
    {"one byte before a boundary, two more", 4095, 4098, 3},
    {"first piece up to the boundary", 100, 3996, 1},
    {"one byte past the boundary", 100, 3997, 2},
    {"aligned at 8192", 8192, 10000, 3},
    {"unaligned, several pieces", 5000, 20000, 6},
    // A read takes 32 pieces: the first one cut short, then whole reads.
    {"exactly one read of whole pieces", 0, 32 * 4096, 32},
    {"one byte more than a read", 0, 32 * 4096 + 1, 33},
    {"unaligned, a first read of 31 whole pieces and a cut one", 5000, 32 * 4096 - 904, 32},
    {"unaligned, three reads and some", 5000, 100 * 4096 + 17, 101},
};

void PrintTo(const stored_case& c, std::ostream* os) { *os << c.name; }

class StoredCopy : public testing::TestWithParam<stored_case> {};

TEST_P(StoredCopy, PiecesAlignToTheArchive) {
  const stored_case& c = GetParam();
  dtest::entry_input input;
  input.before = bytes(c.offset, 0xAA);
  input.data = zalw::noise(c.size, 7);
  input.after = {0x60, 0xEA};
  dtest::entry_stream stream(input);
  testing::internal::CaptureStdout();
  zalx::copy_stored();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), zalw::progress_text(1 + c.pieces));
  EXPECT_EQ(stream.written(), input.data);
  EXPECT_EQ(zalx::crc_value(), zalw::crc32(input.data));
  EXPECT_EQ(zalx::entry_header.compressed_size, 0);
  EXPECT_EQ(stream.position(), stream.data_end());
}

INSTANTIATE_TEST_SUITE_P(Entries, StoredCopy, testing::ValuesIn(stored_cases), dtest::by_name());

TEST(StoredCopy, ShortFileEndsTheRun) {
  dtest::entry_input input;
  input.data = zalw::noise(4500, 99);
  input.compressed_size = 5000;
  dtest::entry_stream stream(input);
  const unit::outcome result = unit::capture([] { zalx::copy_stored(); });
  // The first piece of 4096 arrives; the second comes up short.
  EXPECT_EQ(result.out, zalw::progress_text(2) + "\nCan't read file or unexpected end of file\n");
  EXPECT_EQ(result.status, 1);
}

// The file ends inside the second read: every piece of the first read and
// every whole piece of the second goes out before the ending, the last
// piece's progress character not.
TEST(StoredCopy, ShortFileInTheSecondReadEndsTheRun) {
  dtest::entry_input input;
  input.data = zalw::noise(40 * 4096 + 100, 99);
  input.compressed_size = 50 * 4096;
  dtest::entry_stream stream(input);
  const unit::outcome result = unit::capture([] { zalx::copy_stored(); });
  EXPECT_EQ(result.out,
            zalw::progress_text(1 + 40) + "\nCan't read file or unexpected end of file\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(stream.written(), bytes(input.data.begin(), input.data.begin() + 40 * 4096));
}

// A stream whose position cannot be told: the first piece could not be
// sized, so the copy ends the run before it reads or ticks anything.
TEST(StoredCopy, UntellablePositionEndsTheRun) {
  dtest::entry_input input;
  input.data = zalw::noise(5000, 99);
  dtest::entry_stream stream(input);
  cookie_io_functions_t untellable{};
  untellable.read = [](void*, char* buffer, std::size_t size) -> ssize_t {
    std::memset(buffer, 0x5A, size);
    return static_cast<ssize_t>(size);
  };
  untellable.seek = [](void*, off64_t*, int) { return -1; };
  std::FILE* archive = fopencookie(nullptr, "rb", untellable);
  ASSERT_NE(archive, nullptr);
  zalx::archive_file = archive;
  const unit::outcome result = unit::capture([] { zalx::copy_stored(); });
  EXPECT_EQ(result.out, "\nCan't read file or unexpected end of file\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(stream.written(), bytes{});
  std::fclose(archive);
}

}  // namespace
