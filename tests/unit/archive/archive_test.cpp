// The archive reader: CRC-32, the scan for the archive's start, reading and
// checking one header block, and the skip over an entry's data. Archives and
// header blocks come from our writer, handed to the reader as unnamed files;
// byte strings that the writer cannot make (broken size words, extended
// header sizes that wrap) are put together by hand.
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/noise.h"
#include "support/printable.h"
#include "unit/unit_support.h"

namespace {

using unit::framed;
using zalw::bytes;

// Expected wherever a read meets the end of the stream. It is compared through framed(), so it
// holds the bare text without the frame.
const char* const READ_FAILURE = "Can't read file or unexpected end of file";

// The reader works on shared variables such as zalx::crc, zalx::entry_header and
// zalx::archive_file. The reset on both sides of a test keeps what one test leaves there from
// deciding the result of the next.
class ArchiveReader : public testing::Test {
 protected:
  void SetUp() override { zalx::reset_run_state(); }
  void TearDown() override { zalx::reset_run_state(); }
};

// Parts are joined in the order given and an empty part adds nothing. A braced list of byte values
// can stand as a part, which lets the tests append hand-made bytes to the writer's blocks.
bytes concat(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// --- CRC-32 -----------------------------------------------------------------

std::uint32_t product_crc(const std::uint8_t* data, std::size_t count) {
  // The register is shared and keeps its value between calls, so crc_start must come first.
  // crc_value gives the finished sum, which is the complement of the register.
  zalx::crc_start();
  zalx::update_crc(data, count);
  return zalx::crc_value();
}

TEST_F(ArchiveReader, CrcOfTheCheckString) {
  const char* check = "123456789";
  // 0xCBF43926 is the well-known CRC-32 check value for these nine digits. Table entry 1 pins the
  // reflected polynomial and entry 255 shows that the table is filled to its end.
  EXPECT_EQ(product_crc(reinterpret_cast<const std::uint8_t*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(zalx::crc_table[1], 0x77073096u);
  EXPECT_EQ(zalx::crc_table[255], 0x2D02EF8Du);
}

TEST_F(ArchiveReader, CrcOfNothingLeavesTheRegister) {
  // An arbitrary register value, neither all ones nor zero, so that a call which restarts or
  // complements the register would show. With a fresh start and no bytes the finished sum is 0,
  // which is why a header of size 0 matches a stored CRC of 0.
  zalx::crc = 0x13579BDFu;
  zalx::update_crc(nullptr, 0);
  EXPECT_EQ(zalx::crc, 0x13579BDFu);
  EXPECT_EQ(product_crc(nullptr, 0), 0u);
}

TEST_F(ArchiveReader, CrcOfALongBufferInUnevenPieces) {
  const bytes data = zalw::noise(100003, 12345);
  // The expected sum comes from the writer's separate implementation. Comparing the single call
  // first means that a later mismatch can only come from cutting the data into pieces.
  const std::uint32_t expected = zalw::crc32(data);
  EXPECT_EQ(product_crc(data.data(), data.size()), expected);
  // Pieces of every length up to 17 and starting at odd addresses give the
  // same register as one call.
  zalx::crc_start();
  std::size_t at = 0;
  // Lengths run 1, 2, ... 17 and start again at 1, since 17 % 17 + 1 is 1. One round covers 153
  // bytes, an odd number, so the same length starts at the other parity in the next round. After
  // 653 rounds and lengths 1 to 13, three bytes remain and min() cuts the piece of 14 to 3.
  for (std::size_t piece = 1; at < data.size(); piece = piece % 17 + 1) {
    std::size_t count = std::min(piece, data.size() - at);
    zalx::update_crc(data.data() + at, count);
    at += count;
  }
  EXPECT_EQ(zalx::crc_value(), expected);
}

// --- find_archive_start -----------------------------------------------------

bytes valid_archive() {
  // A main header and an end marker with no entries, the least that the scan has to recognise. Its
  // block starts at offset 0, so the number of bytes put before it is the offset the scan must
  // report.
  zalw::archive_plan archive;
  archive.main.name = "ARC.ZAL";
  archive.main.date_time = 0x2A4F6B2Fu;
  return zalw::build_archive(archive);
}

bytes with_leading(bytes leading) { return concat({leading, valid_archive()}); }

// The file is given as a function so that its bytes are built when the case runs, not when the
// table is made. When read_failure is set, the test returns early and does not look at expected.
struct scan_case {
  const char* what;
  std::function<bytes()> file;
  std::int64_t expected;  // offset found, or -1
  bool read_failure;      // the scan ends the run instead
};

// googletest finds this by argument type and shows the description in place of a dump of the
// struct's bytes.
void PrintTo(const scan_case& c, std::ostream* os) { *os << c.what; }

class ArchiveStart : public ArchiveReader, public testing::WithParamInterface<scan_case> {};

TEST_P(ArchiveStart, IsTheFirstValidBlockInRange) {
  const scan_case& c = GetParam();
  unit::stream_ptr stream = unit::stream_of(c.file());
  // -2 is neither an offset nor the -1 for "not found", so a scan that never returned a value
  // cannot pass for a result.
  std::int64_t found = -2;
  unit::outcome result = unit::capture([&] { found = zalx::find_archive_start(stream.get()); });
  if (c.read_failure) {
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, framed(READ_FAILURE));
    return;
  }
  ASSERT_FALSE(result.ended) << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(found, c.expected);
  if (c.expected >= 0) {
    // The scan must leave the stream at the block it found, not behind the bytes it examined,
    // because the header is read next from that same position.
    EXPECT_EQ(std::ftell(stream.get()), c.expected);
  }
}

bytes candidate_inside_bad_block() {
  // The inner block is the tail of the outer basic header: 4 bytes of mark
  // and size, 30 fixed bytes and the two empty texts' NULs put it at 36.
  zalw::header_plan outer;
  // The inner block takes 42 bytes: 4 of mark and size, 32 of basic header, 4 of CRC and the
  // 2-byte 0 word. The outer basic header is thus 74 bytes long, and a scan that jumped over it
  // after the CRC mismatch would miss the inner block.
  outer.basic_header_tail = zalw::header_block(zalw::header_plan{});
  outer.bad_header_crc = true;
  return concat({zalw::header_block(outer), {0x60, 0xEA, 0x00, 0x00}});
}

bytes block_at_start_of_bad_block() {
  // A candidate whose basic header is itself a valid block, and whose own
  // CRC is wrong: the valid block begins 4 bytes in.
  const bytes inner = zalw::header_block(zalw::header_plan{});
  // The inner block's 42 bytes fit the low byte of the size word, so the high byte is written as
  // 0. The four bytes after the inner block stand where the outer CRC is read and do not match it.
  const auto size = static_cast<std::uint8_t>(inner.size());
  return concat({{0x60, 0xEA, size, 0x00}, inner, {0x01, 0x02, 0x03, 0x04, 0x00, 0x00}});
}

// Together the cases fix the scan's rules: a candidate is a mark with at least one byte after it,
// a size above 2600 or a wrong CRC drops the candidate but not the bytes behind it, and 24999 is
// the last offset tried. A candidate whose block is cut short ends the run.
std::vector<scan_case> scan_cases() {
  return {
      {"empty file", [] { return bytes{}; }, -1, false},
      {"one byte", [] { return bytes{0x60}; }, -1, false},
      {"two bytes",
       [] {
         return bytes{0x60, 0xEA};
       },
       -1, false},
      {"three bytes, a candidate",
       [] {
         // The mark is followed by half a size word. That makes it a candidate, and reading the
         // word then runs off the end of the file.
         return bytes{0x60, 0xEA, 0x07};
       },
       0, true},
      {"a mark in the last two bytes is never a candidate",
       [] {
         return bytes{0x00, 0x00, 0x60, 0xEA};
       },
       -1, false},
      {"a mark three bytes from the end is",
       [] {
         return bytes{0x00, 0x60, 0xEA, 0x00};
       },
       0, true},
      {"no mark anywhere", [] { return bytes(300, 0xEA); }, -1, false},
      {"the marks swapped", [] { return bytes{0xEA, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; },
       -1, false},
      {"at offset 0", [] { return valid_archive(); }, 0, false},
      {"at offset 24999", [] { return with_leading(bytes(24999, 0x00)); }, 24999, false},
      {"at offset 25000", [] { return with_leading(bytes(25000, 0x00)); }, -1, false},
      {"60 60 EA", [] { return with_leading({0x60}); }, 1, false},
      {"size word 2601 passed over",
       [] {
         // 0x29, 0x0A is 0x0A29 = 2601 with the low byte first, one more than the largest size
         // accepted. The real archive follows directly at offset 4.
         return with_leading({0x60, 0xEA, 0x29, 0x0A});
       },
       4, false},
      {"a size word that is itself a mark",
       [] {
         // The file begins 60 EA 60 EA. Read from offset 0 the size word is 0xEA60 = 60000, which
         // is too large, so the search has to resume inside that word to find the mark at offset
         // 2.
         return with_leading({0x60, 0xEA});
       },
       2, false},
      {"size word 65535 passed over",
       [] {
         // Taken as a signed 16-bit number this size would be -1 and would slip under an upper
         // limit, so the comparison has to be unsigned.
         return with_leading({0x60, 0xEA, 0xFF, 0xFF});
       },
       4, false},
      {"size 0 and a CRC of four zero bytes", [] { return bytes{0x60, 0xEA, 0, 0, 0, 0, 0, 0}; }, 0,
       false},
      {"size 0 and a non-zero CRC",
       [] {
         // The CRC of no bytes is 0 but 1 is stored, so this block of size 0 is rejected. The
         // archive behind its eight bytes is found instead.
         return with_leading({0x60, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
       },
       8, false},
      {"a valid block inside one with a bad CRC", candidate_inside_bad_block, 36, false},
      {"a valid block as the basic header of a bad one", block_at_start_of_bad_block, 4, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveStart, testing::ValuesIn(scan_cases()));

// The scan accepts this block, because its size of 0 goes with a CRC of 0. The message shows that
// the run got past the scan and stopped when the main header turned out to be empty.
TEST(ArchiveStartRun, SizeZeroBlockIsAnInvalidCommentHeader) {
  unit::temp_dir dir;
  zalw::write_file("Z.ZAL", {0x60, 0xEA, 0, 0, 0, 0, 0, 0});
  unit::outcome result = unit::run_zalx({"l", "z"});
  EXPECT_EQ(result.out,
            unit::banner() + "Processing archive: Z.ZAL\n" + framed("Invalid comment header"));
  EXPECT_EQ(result.status, 1);
}

TEST(ArchiveStartRun, NoHeaderInRangeIsNoArchive) {
  unit::temp_dir dir;
  // One leading byte more than the farthest start still found, so the whole valid archive behind
  // it must be ignored.
  zalw::write_file("Z.ZAL", with_leading(bytes(25000, 0x00)));
  unit::outcome result = unit::run_zalx({"z"});
  EXPECT_EQ(result.out,
            unit::banner() + "Processing archive: Z.ZAL\n" + framed("Z.ZAL is not an ZAL archive"));
  EXPECT_EQ(result.status, 1);
}

// --- read_header: fields, sizes, CRC and mark --------------------------------

struct read_result {
  unit::outcome outcome;
  // Stays -1 when the run ends inside read_header. Otherwise it is 1 for a header and 0 for the
  // end marker.
  int given = -1;
  long position = -1;
};

// Runs one read_header call under capture, so that a failure which ends the run comes back as a
// result. is_main chooses between the main header's and a later header's wording for a wrong mark.
// The position is noted here because the stream belongs to this function.
read_result read_one(const bytes& file, int is_main = 0) {
  unit::stream_ptr stream = unit::stream_of(file);
  read_result r;
  r.outcome =
      unit::capture([&] { r.given = zalx::read_header(is_main, stream.get(), "NAME.ZAL"); });
  r.position = std::ftell(stream.get());
  return r;
}

// The values differ from field to field, so a field read from a neighbour's offset or with its
// bytes swapped shows up. Several have the top bit set to tell signed fields from unsigned ones.
TEST_F(ArchiveReader, EveryFieldComesFromItsOffset) {
  zalw::header_plan h;
  h.writer_version = 7;
  h.needed_version = 2;
  h.host_system = 0;
  h.entry_flags = 0x2C;
  h.method = 3;
  h.entry_type = 1;
  h.reserved = 0x99;
  h.date_time = 0x12345678u;
  h.compressed_size = 0x81234567u;
  h.original_size = 0x7FFFFFFFu;
  h.data_crc = 0xDEADBEEFu;
  h.name_pos = 0x8001;
  h.attributes = 0xA5C3;
  h.aux_word = 0x5A3C;
  h.name = "DIR\\FILE.TXT";
  h.comment = "a comment";
  const bytes block = zalw::header_block(h);
  read_result r = read_one(block);
  ASSERT_FALSE(r.outcome.ended) << r.outcome.out;
  EXPECT_EQ(r.given, 1);
  EXPECT_EQ(r.position, static_cast<long>(block.size()));
  const zalx::header_fields& e = zalx::entry_header;
  // 30 fixed bytes, 12 characters of name and a NUL, 9 characters of comment and a NUL: 53.
  EXPECT_EQ(e.header_size, 30 + 13 + 10);
  EXPECT_EQ(e.fixed_size, 30);
  EXPECT_EQ(e.writer_version, 7);
  EXPECT_EQ(e.needed_version, 2);
  EXPECT_EQ(e.host_system, 0);
  EXPECT_EQ(e.entry_flags, 0x2C);
  EXPECT_EQ(e.method, 3);
  EXPECT_EQ(e.entry_type, 1);
  EXPECT_EQ(e.date_time, 0x12345678u);
  // 0x81234567 is 2166572391, and less 4294967296 that gives -2128394905. skip_entry_data relies
  // on turning such a negative size back into its unsigned value.
  EXPECT_EQ(e.compressed_size, -2128394905);  // 0x81234567 as signed
  EXPECT_EQ(e.original_size, 2147483647);
  EXPECT_EQ(e.data_crc, 0xDEADBEEFu);
  EXPECT_EQ(e.name_pos, -32767);  // 0x8001 as signed
  EXPECT_EQ(e.attributes, 0xA5C3);
  EXPECT_EQ(e.aux_word, 0x5A3C);
  EXPECT_STREQ(e.entry_name, "DIR\\FILE.TXT");
}

// Read through a signed char these bytes would come out as -1, -128 and -2.
TEST_F(ArchiveReader, BytesAboveTheTopOfTheFieldsAreReadAsUnsigned) {
  zalw::header_plan h;
  h.method = 0xFF;
  h.entry_type = 0x80;
  h.writer_version = 0xFE;
  read_result r = read_one(zalw::header_block(h));
  ASSERT_EQ(r.given, 1) << r.outcome.out;
  EXPECT_EQ(zalx::entry_header.method, 255);
  EXPECT_EQ(zalx::entry_header.entry_type, 128);
  EXPECT_EQ(zalx::entry_header.writer_version, 254);
}

TEST_F(ArchiveReader, NameStartsAtFixedSize) {
  zalw::header_plan h;
  h.fixed_size = 40;
  // The filler occupies bytes 30 to 39. A reader that took the name from a constant offset 30
  // would give ten Q's before FILE.
  h.fixed_extra = bytes(10, 'Q');
  h.name = "FILE";
  read_result r = read_one(zalw::header_block(h));
  ASSERT_EQ(r.given, 1) << r.outcome.out;
  EXPECT_STREQ(zalx::entry_header.entry_name, "FILE");
}

TEST_F(ArchiveReader, LargestHeaderIsReadWhole) {
  zalw::header_plan h;
  h.name = "BIG.TXT";
  h.comment = std::string(2000, 'c');
  // Fixed fields, name and comment with their NULs come to 2039 bytes, so 561 zero bytes follow.
  // 2600 is the last size accepted; 2601 is among the failure cases below.
  h.header_size = 2600;  // zero-padded; the CRC covers all 2600 bytes
  const bytes block = zalw::header_block(h);
  read_result r = read_one(block, 1);
  ASSERT_FALSE(r.outcome.ended) << r.outcome.out;
  EXPECT_EQ(r.given, 1);
  EXPECT_EQ(zalx::entry_header.header_size, 2600);
  EXPECT_STREQ(zalx::entry_header.entry_name, "BIG.TXT");
  EXPECT_EQ(r.position, static_cast<long>(block.size()));
}

// tweak spoils one thing in an otherwise valid header, and being a plain function pointer it takes
// only lambdas without captures. The wrong-mark cases need is_main, since that error is worded
// differently for the main header.
struct failure_case {
  const char* what;
  void (*tweak)(zalw::header_plan&);
  int is_main;
  const char* message;
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.what; }

class HeaderFailure : public ArchiveReader, public testing::WithParamInterface<failure_case> {};

TEST_P(HeaderFailure, EndsTheRun) {
  zalw::header_plan h;
  h.name = "FILE.TXT";
  GetParam().tweak(h);
  read_result r = read_one(zalw::header_block(h), GetParam().is_main);
  EXPECT_TRUE(r.outcome.ended);
  EXPECT_EQ(r.outcome.status, 1);
  EXPECT_EQ(r.outcome.out, framed(GetParam().message));
}

// Covers the basic header alone, which does not contain the CRC, so the result can be stored in
// the same plan's header_crc without changing what it was computed from. Fields changed after the
// call would make it stale.
std::uint32_t right_crc(const zalw::header_plan& h) { return zalw::crc32(zalw::basic_header(h)); }

// The oversized blocks carry a matching CRC, so their message comes from the size limit. Flipping
// the lowest and the highest CRC bit shows that both ends of the 32-bit value are compared, and
// the complemented value must not pass as correct either.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFailure,
    testing::Values(
        failure_case{"size 2601", [](zalw::header_plan& h) { h.header_size = 2601; }, 0,
                     "Bad header"},
        failure_case{"size 2601, main", [](zalw::header_plan& h) { h.header_size = 2601; }, 1,
                     "Bad header"},
        failure_case{"size 65535", [](zalw::header_plan& h) { h.header_size = 65535; }, 0,
                     "Bad header"},
        failure_case{"low CRC bit", [](zalw::header_plan& h) { h.bad_header_crc = true; }, 0,
                     "Header CRC error!"},
        failure_case{"top CRC bit",
                     [](zalw::header_plan& h) { h.header_crc = right_crc(h) ^ 0x80000000u; }, 1,
                     "Header CRC error!"},
        failure_case{"register not complemented",
                     [](zalw::header_plan& h) { h.header_crc = ~right_crc(h); }, 0,
                     "Header CRC error!"},
        failure_case{"wrong mark, main", [](zalw::header_plan& h) { h.mark = 0xEA61; }, 1,
                     "NAME.ZAL is not an ZAL archive"},
        failure_case{"mark bytes swapped, main", [](zalw::header_plan& h) { h.mark = 0x60EA; }, 1,
                     "NAME.ZAL is not an ZAL archive"},
        failure_case{"wrong mark, later", [](zalw::header_plan& h) { h.mark = 0xEA61; }, 0,
                     "Bad header"}));

TEST_F(ArchiveReader, CutBlockEndsAtTheCrcRead) {
  bytes block = zalw::header_block(zalw::header_plan{});
  block.resize(block.size() - 4);  // two bytes of the CRC and the 0 word gone
  read_result r = read_one(block);
  EXPECT_TRUE(r.outcome.ended);
  // The basic header is complete, so a short CRC read has to be reported as a read failure and not
  // as a header CRC error.
  EXPECT_EQ(r.outcome.out, framed(READ_FAILURE));
}

TEST_F(ArchiveReader, EndMarkerReadsNothingMoreAndKeepsTheEntry) {
  zalw::header_plan h;
  h.name = "KEPT.TXT";
  h.date_time = 0x11223344u;
  const bytes first = zalw::header_block(h);
  // Only two bytes follow the marker's size word. If the reader went on to fetch a CRC after a
  // size of 0, it would run out of data and end the run.
  unit::stream_ptr stream = unit::stream_of(concat({first, {0x60, 0xEA, 0x00, 0x00, 0xFF, 0xFF}}));
  int given_first = -1;
  int given_end = -1;
  unit::outcome result = unit::capture([&] {
    given_first = zalx::read_header(0, stream.get(), "NAME.ZAL");
    given_end = zalx::read_header(0, stream.get(), "NAME.ZAL");
  });
  ASSERT_FALSE(result.ended) << result.out;
  EXPECT_EQ(given_first, 1);
  EXPECT_EQ(given_end, 0);
  EXPECT_EQ(std::ftell(stream.get()), static_cast<long>(first.size() + 4));
  // The marker overwrites the size alone. Name and date still belong to the entry read before it,
  // so a caller must go by the return value or header_size, not by the name, to see that the
  // archive has ended.
  EXPECT_EQ(zalx::entry_header.header_size, 0);
  EXPECT_STREQ(zalx::entry_header.entry_name, "KEPT.TXT");
  EXPECT_EQ(zalx::entry_header.date_time, 0x11223344u);
}

// --- read_header: the stored name -------------------------------------------

struct name_case {
  std::string stored;
  std::uint8_t host_system;
  std::uint8_t entry_flags;
  std::string expected;
};

// The stored name may hold control or high bytes, hence printable(). int{} makes the two
// byte-sized fields print as numbers instead of characters.
void PrintTo(const name_case& c, std::ostream* os) {
  *os << '"' << zalw::printable(c.stored, 20) << "\" host " << int{c.host_system} << " flags "
      << int{c.entry_flags};
}

class StoredName : public ArchiveReader, public testing::WithParamInterface<name_case> {};

TEST_P(StoredName, IsCleanedAsItIsRead) {
  zalw::header_plan h;
  h.name = GetParam().stored;
  h.host_system = GetParam().host_system;
  h.entry_flags = GetParam().entry_flags;
  read_result r = read_one(zalw::header_block(h));
  ASSERT_EQ(r.given, 1) << r.outcome.out;
  EXPECT_EQ(std::string(zalx::entry_header.entry_name), GetParam().expected);
}

// At most 511 characters of a name are kept. A host other than 0 has bit 7 cleared, so 0xC1
// becomes 'A', and only flag bit 0x10 turns '/' into '\'; 0xEF sets each of the other bits to
// prove it. Some literals are split because a hex escape would otherwise swallow a following B, C
// or D as further digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredName,
    testing::Values(name_case{std::string(600, 'N'), 0, 0, std::string(511, 'N')},
                    name_case{std::string(511, 'N'), 0, 0, std::string(511, 'N')},
                    // another host: bit 7 cleared, so 0x80 ends the name
                    name_case{"AB\x80"
                              "CD",
                              2, 0, "AB"},
                    name_case{"AB\x80"
                              "CD",
                              0, 0,
                              "AB\x80"
                              "CD"},
                    name_case{"\xC1\xE2z", 1, 0, "Abz"},
                    name_case{"DIR/SUB/FILE.TXT", 0, 0x10, "DIR\\SUB\\FILE.TXT"},
                    name_case{"DIR/SUB/FILE.TXT", 0, 0x00, "DIR/SUB/FILE.TXT"},
                    name_case{"DIR/SUB/FILE.TXT", 0, 0xEF, "DIR/SUB/FILE.TXT"},
                    // 0xAF loses bit 7 first and becomes '/', then '\'
                    name_case{"A\xAF"
                              "B",
                              3, 0x10, "A\\B"},
                    name_case{"A\xAF"
                              "B",
                              3, 0x00, "A/B"},
                    name_case{"A\xAF"
                              "B",
                              0, 0x10,
                              "A\xAF"
                              "B"}));

// --- read_header: blocks that are not well-formed ---------------------------
// Bytes beyond header_size are taken as zero: nothing of an earlier, longer
// block shows through.

class ShortBlock : public ArchiveReader {
 protected:
  // Reads `earlier` and then `block` from one stream; gives read_header's
  // result for the second.
  int read_after(const zalw::header_plan& earlier, const zalw::header_plan& block) {
    // Both blocks must pass through the same reader in one run, since the point is what the first
    // leaves behind for the second.
    unit::stream_ptr stream =
        unit::stream_of(concat({zalw::header_block(earlier), zalw::header_block(block)}));
    int given = -1;
    unit::outcome result = unit::capture([&] {
      zalx::read_header(0, stream.get(), "NAME.ZAL");
      given = zalx::read_header(0, stream.get(), "NAME.ZAL");
    });
    // An ASSERT cannot be used in a function that returns a value. If the run ended, given is
    // still -1 and the caller's own ASSERT_EQ stops the test.
    EXPECT_FALSE(result.ended) << result.out;
    return given;
  }

  // Sets non-zero values in the fields that the short blocks cut off. The 300 S's fill offsets 30
  // to 329, which covers the places where the tests below look for a name.
  static zalw::header_plan full_block() {
    zalw::header_plan h;
    h.date_time = 0xA1A2A3A4u;
    h.compressed_size = 0xB1B2B3B4u;
    h.original_size = 0xC1C2C3C4u;
    h.data_crc = 0xD1D2D3D4u;
    h.name_pos = 0x0101;
    h.attributes = 0xE1E2;
    h.aux_word = 0xF1F2;
    h.name = std::string(300, 'S');
    return h;
  }
};

TEST_F(ShortBlock, FieldsBeyondTheBlockAreZero) {
  zalw::header_plan h;
  h.writer_version = 2;
  h.needed_version = 1;
  h.host_system = 0;
  h.method = 1;
  h.entry_type = 1;
  h.date_time = 0x12345678u;
  h.name = "GONE.TXT";
  // date_time occupies bytes 8 to 11 with the low byte first, so only 0x78 and 0x56 lie inside the
  // block and the field reads as 0x5678. fixed_size still says 30, which puts the name beyond the
  // block, where it reads as empty.
  h.header_size = 10;  // ends after the low half of date_time
  ASSERT_EQ(read_after(full_block(), h), 1);
  const zalx::header_fields& e = zalx::entry_header;
  EXPECT_EQ(e.header_size, 10);
  EXPECT_EQ(e.fixed_size, 30);
  EXPECT_EQ(e.writer_version, 2);
  EXPECT_EQ(e.method, 1);
  EXPECT_EQ(e.entry_type, 1);
  EXPECT_EQ(e.date_time, 0x5678u);
  EXPECT_EQ(e.compressed_size, 0);
  EXPECT_EQ(e.original_size, 0);
  EXPECT_EQ(e.data_crc, 0u);
  EXPECT_EQ(e.name_pos, 0);
  EXPECT_EQ(e.attributes, 0);
  EXPECT_EQ(e.aux_word, 0);
  EXPECT_STREQ(e.entry_name, "");
}

TEST_F(ShortBlock, NameWithoutItsNulEndsWithTheBlock) {
  zalw::header_plan h;
  h.name = "ABCDEFGH";
  // 30 fixed bytes and 4 of the name. The zeros assumed after the block act as the missing NUL;
  // bytes kept from the earlier block would continue the name with S's.
  h.header_size = 34;  // four characters of the name
  ASSERT_EQ(read_after(full_block(), h), 1);
  EXPECT_STREQ(zalx::entry_header.entry_name, "ABCD");
}

TEST_F(ShortBlock, NameBeyondTheBlockIsEmpty) {
  zalw::header_plan h;
  // The name would start at 200 while the block ends at 40. The earlier block had an S at that
  // offset, so leftovers would be visible.
  h.fixed_size = 200;
  h.name = "FAR.TXT";
  h.header_size = 40;
  ASSERT_EQ(read_after(full_block(), h), 1);
  EXPECT_STREQ(zalx::entry_header.entry_name, "");
}

// --- read_header: extended headers ------------------------------------------

struct extended_case {
  std::uint16_t size_word;
  // This is (size_word + 4) modulo 65536: 1000 gives 1004, 65531 gives 65535, and 65532 wraps to
  // 0.
  std::size_t moved;  // bytes passed over after the size word
};

void PrintTo(const extended_case& c, std::ostream* os) { *os << "size " << c.size_word; }

class ExtendedHeader : public ArchiveReader, public testing::WithParamInterface<extended_case> {};

TEST_P(ExtendedHeader, IsPassedOverBySizePlusFourIn16Bits) {
  const extended_case& c = GetParam();
  bytes file = zalw::header_block(zalw::header_plan{});
  file.resize(file.size() - 2);  // drop the block's closing 0 word
  const std::size_t size_word_at = file.size();
  file.push_back(static_cast<std::uint8_t>(c.size_word & 0xFF));
  file.push_back(static_cast<std::uint8_t>(c.size_word >> 8));
  // A wrong skip lands on filler, whose size words jump beyond the file.
  bytes filler(c.moved, 0xFA);
  // Seen from the start of the filler each word is FA FF, or 65530, and from an odd offset FF FA,
  // or 64255.
  for (std::size_t i = 1; i < filler.size(); i += 2) filler[i] = 0xFF;
  file.insert(file.end(), filler.begin(), filler.end());
  // A non-zero size needs a 0 word after it to close the chain. A size of 0 is that closing word
  // itself, so nothing is added.
  if (c.size_word != 0) file.insert(file.end(), {0x00, 0x00});
  read_result r = read_one(file);
  ASSERT_FALSE(r.outcome.ended) << r.outcome.out;
  EXPECT_EQ(r.given, 1);
  // For size 1000 the reader ends 2 + 1004 + 2 = 1008 bytes past the start of the size word, and
  // for 65535 it ends 2 + 3 + 2 = 7 bytes past it.
  const std::size_t expected = size_word_at + 2 + c.moved + (c.size_word != 0 ? 2 : 0);
  EXPECT_EQ(r.position, static_cast<long>(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedHeader,
                         testing::Values(extended_case{0, 0}, extended_case{1, 5},
                                         extended_case{2, 6}, extended_case{3, 7},
                                         extended_case{1000, 1004}, extended_case{65531, 65535},
                                         // sizes that wrap: the next word comes from inside
                                         extended_case{65532, 0}, extended_case{65533, 1},
                                         extended_case{65534, 2}, extended_case{65535, 3}));

TEST_F(ArchiveReader, ChainOfExtendedHeadersEndsAtTheData) {
  zalw::header_plan h;
  // Two of the headers are filled with bytes that occur in the mark, which must be passed over
  // unread. With size words and trailing bytes the three take 9, 106 and 7 bytes.
  h.ext_headers = {bytes{1, 2, 3}, bytes(100, 0x60), bytes{0xEA}};
  bytes block = zalw::header_block(h);
  // The extra 0x55 stands for the first byte of entry data. The reader must stop in front of it.
  read_result r = read_one(concat({block, {0x55}}));
  ASSERT_EQ(r.given, 1) << r.outcome.out;
  EXPECT_EQ(r.position, static_cast<long>(block.size()));
}

// --- skip_entry_data --------------------------------------------------------

struct skip_case {
  // The header keeps the size as a signed number, but the skip treats it as unsigned: -16 moves
  // forward by 4294967280 bytes.
  std::int32_t compressed_size;
  std::int64_t expected;  // from a start at offset 10
};

void PrintTo(const skip_case& c, std::ostream* os) {
  *os << "compressed_size " << c.compressed_size;
}

class SkipData : public ArchiveReader, public testing::WithParamInterface<skip_case> {};

TEST_P(SkipData, NeverMovesBackwards) {
  unit::stream_ptr stream = unit::stream_of(bytes(100, 0x00));
  std::fseek(stream.get(), 10, SEEK_SET);
  // skip_entry_data takes no arguments. It uses the shared file pointer and the size in the shared
  // header, so both have to be set first.
  zalx::archive_file = stream.get();
  zalx::entry_header.compressed_size = GetParam().compressed_size;
  zalx::skip_entry_data();
  EXPECT_EQ(::ftello(stream.get()), GetParam().expected);
  zalx::archive_file = nullptr;  // the stream is ours to close
}

// 90 lands exactly on the end of the 100-byte stream, and the negative sizes go far past it, which
// a seek allows. Taken as signed, -16 from offset 10 would aim at -6, before the start of the
// file.
INSTANTIATE_TEST_SUITE_P(Cases, SkipData,
                         testing::Values(skip_case{0, 10}, skip_case{20, 30}, skip_case{90, 100},
                                         skip_case{-16, 10 + 4294967280LL},
                                         skip_case{INT32_MIN, 10 + 2147483648LL}));

TEST(SkipDataRun, TopBitSizeEndsAtTheNextHeader) {
  unit::temp_dir dir;
  zalw::archive_plan archive;
  archive.main.name = "ARC.ZAL";
  zalw::entry_plan entry;
  entry.header.name = "FILE.TXT";
  entry.data = bytes(5, 'x');
  // As a signed number this is -16. The entry really holds 5 bytes, and because the size is set
  // explicitly the writer stores it instead of deriving it from the data.
  entry.header.compressed_size = 0xFFFFFFF0u;
  entry.header.original_size = 5;
  archive.entries.push_back(entry);
  unit::write_archive("ARC.ZAL", archive);
  unit::outcome result = unit::run_zalx({"l", "arc"});
  EXPECT_EQ(result.status, 1);
  const std::string ending = framed(READ_FAILURE);
  // Guards the subtraction below, which would wrap round if the output were shorter than the
  // message. Only the end is compared, because the listing comes before it.
  ASSERT_GE(result.out.size(), ending.size());
  EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending) << result.out;
  // Listed once: the header never comes back.
  EXPECT_EQ(result.out.find("FILE.TXT"), result.out.rfind("FILE.TXT"));
}

}  // namespace
