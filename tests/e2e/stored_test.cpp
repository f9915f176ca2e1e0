// End-to-end runs of every command over archives of stored entries: the
// whole stdout byte for byte, the exit status and the files left behind.
//
// One five-entry archive carries most of the checks: a text and a binary
// entry from host 0 (one read-only), a text and a binary entry from another
// host, a name over 12 characters and an empty entry. Its layout is fixed so
// that the stored pieces, and with them the progress characters, are known;
// the golden texts were written from the output formats. The skip rules get
// a table of one-entry cases followed by a good entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "e2e/e2e_support.h"

namespace {

using e2e::progress;

zalw::archive_plan backup_archive() {
  zalw::archive_plan arc;
  arc.main = e2e::main_header();

  auto readme = e2e::make_entry("README.TXT", "Hello\nworld\r\n", 0, 1);
  readme.header.date_time = zalw::dos_stamp(2021, 3, 4, 5, 6, 8);
  readme.header.attributes = 0x20;

  std::string data(10000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  auto bin = e2e::make_entry("DATA.BIN", data);
  bin.header.date_time = zalw::dos_stamp(2022, 12, 31, 23, 59, 58);
  bin.header.attributes = 0x21;

  // From another host: read-only is not applied, bit 7 goes from the text.
  auto notes = e2e::make_entry("docs\\NOTES.TXT",
                               "caf\xe9\n\xc1"
                               "BC\n",
                               0, 1, 1);
  notes.header.date_time = zalw::dos_stamp(2020, 2, 29, 12, 0, 0);
  notes.header.attributes = 0x01;

  auto unix_bin = e2e::make_entry("UNIX.BIN", std::string("\x80\xff\0z", 4), 0, 0, 1);
  unix_bin.header.date_time = zalw::dos_stamp(2019, 7, 1, 8, 15, 30);
  unix_bin.header.attributes = 0;

  auto empty = e2e::make_entry("EMPTY-FILE.DAT", "");
  empty.header.date_time = zalw::dos_stamp(2010, 10, 10, 10, 10, 10);
  empty.header.attributes = 0x06;  // hidden and system: nothing on this host

  arc.entries = {readme, bin, notes, unix_bin, empty};
  return arc;
}

struct expected_file {
  std::string path;
  std::string content;
  std::uint32_t stamp;
  unsigned mode;
};

struct command_case {
  const char* label;
  std::vector<std::string> args;
  const char* golden;
  bool make_docs;  // X needs the stored directory to exist
  std::vector<expected_file> files;
};

std::vector<expected_file> extracted(const std::string& notes_path) {
  std::string data(10000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  return {
      {"README.TXT", "Hello\nworld\r\n", zalw::dos_stamp(2021, 3, 4, 5, 6, 8), 0644},
      {"DATA.BIN", data, zalw::dos_stamp(2022, 12, 31, 23, 59, 58), 0444},
      {notes_path, "cafi\nABC\n", zalw::dos_stamp(2020, 2, 29, 12, 0, 0), 0644},
      {"UNIX.BIN", std::string("\x80\xff\0z", 4), zalw::dos_stamp(2019, 7, 1, 8, 15, 30), 0644},
      {"EMPTY-FILE.DAT", "", zalw::dos_stamp(2010, 10, 10, 10, 10, 10), 0644},
  };
}

void PrintTo(const command_case& c, std::ostream* os) { *os << c.label; }

class BackupArchive : public testing::TestWithParam<command_case> {};

TEST_P(BackupArchive, PrintsAndLeavesExactly) {
  const command_case& c = GetParam();
  const zalw::archive_plan arc = backup_archive();
  // The golden progress characters rest on this layout: the first three
  // entries' pieces end at 4096 and 8192, the rest fit before 12288.
  ASSERT_EQ(e2e::data_offsets(arc), (std::vector<std::int64_t>{104, 167, 10223, 10282, 10342}))
      << "the writer's header layout changed; rework the golden progress";

  e2e::temp_dir dir;
  e2e::write_archive(dir.at("BACKUP.ZAL"), arc);
  if (c.make_docs) {
    ASSERT_EQ(::mkdir(dir.at("docs").c_str(), 0755), 0);
  }

  const e2e::run_result r = e2e::run_zalx(dir.run(), c.args);
  EXPECT_EQ(r.out, e2e::golden(c.golden));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  std::vector<std::string> names{"BACKUP.ZAL"};
  if (c.make_docs) names.push_back("docs");
  for (const expected_file& f : c.files) {
    if (f.path.find('/') == std::string::npos) names.push_back(f.path);
    SCOPED_TRACE(f.path);
    ASSERT_TRUE(e2e::path_exists(dir.at(f.path)));
    EXPECT_EQ(e2e::read_bytes(dir.at(f.path)), f.content);
    EXPECT_EQ(e2e::mtime_of(dir.at(f.path)), e2e::dos_local_time(f.stamp));
    EXPECT_EQ(e2e::mode_of(dir.at(f.path)), f.mode);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(e2e::list_dir(dir.run()), names);
  EXPECT_EQ(e2e::list_dir(dir.base()), std::vector<std::string>{"run"});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BackupArchive,
    testing::Values(
        command_case{"List", {"l", "backup"}, "backup_list.txt", false, {}},
        command_case{"ListUpperCase", {"L", "BACKUP.ZAL"}, "backup_list.txt", false, {}},
        command_case{"Bare", {"backup"}, "backup_list.txt", false, {}},
        command_case{"Test", {"t", "backup"}, "backup_test.txt", false, {}},
        command_case{
            "ExtractFlat", {"e", "backup"}, "backup_extract_e.txt", false, extracted("NOTES.TXT")},
        command_case{"ExtractPaths",
                     {"X", "backup"},
                     "backup_extract_x.txt",
                     true,
                     extracted("docs/NOTES.TXT")}),
    [](const testing::TestParamInfo<command_case>& p) { return p.param.label; });

// A skipped entry is followed by a good one, so a wrong skip distance shows
// as a broken next header.
struct skip_case {
  const char* label;
  int needed_version;
  int flags;
  int method;
  int writer_version;
  int type;
  const char* reason;
};

void PrintTo(const skip_case& c, std::ostream* os) { *os << c.label; }

class SkipRules : public testing::TestWithParam<skip_case> {};

zalw::archive_plan skip_archive(const skip_case& c) {
  auto skipped = e2e::make_entry("sub\\SKIP.DAT", std::string(5000, 'q'));
  skipped.header.needed_version = static_cast<std::uint8_t>(c.needed_version);
  skipped.header.entry_flags = static_cast<std::uint8_t>(c.flags);
  skipped.header.method = static_cast<std::uint8_t>(c.method);
  skipped.header.writer_version = static_cast<std::uint8_t>(c.writer_version);
  skipped.header.entry_type = static_cast<std::uint8_t>(c.type);
  skipped.data = skipped.plain;  // never decoded, whatever the method says
  return e2e::archive_of({skipped, e2e::make_entry("OK.TXT", "fine\n", 0, 1)});
}

TEST_P(SkipRules, TestPassesOverWithoutCounting) {
  const skip_case& c = GetParam();
  const zalw::archive_plan arc = skip_archive(c);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("SKIP.ZAL"), arc);

  int spinner = 0;
  const std::string ok_ticks = progress(e2e::stored_ticks(e2e::data_offsets(arc)[1], 5), spinner);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"t", "skip"});
  EXPECT_EQ(r.out, e2e::archive_lines("SKIP.ZAL", e2e::ARCHIVE_DATES) + c.reason +
                       "Skipped sub\\SKIP.DAT\n"
                       "Testing    " +
                       e2e::pad("OK.TXT") + "  " + ok_ticks + "CRC OK\n    1 file(s)\n");
  EXPECT_EQ(r.status, 0);
}

TEST_P(SkipRules, ExtractCountsAnError) {
  const skip_case& c = GetParam();
  const zalw::archive_plan arc = skip_archive(c);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("SKIP.ZAL"), arc);
  ASSERT_EQ(::mkdir(dir.at("sub").c_str(), 0755), 0);

  int spinner = 0;
  const std::string ok_ticks = progress(e2e::stored_ticks(e2e::data_offsets(arc)[1], 5), spinner);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "skip"});
  EXPECT_EQ(r.out, e2e::archive_lines("SKIP.ZAL", e2e::ARCHIVE_DATES) + c.reason +
                       "Skipped sub\\SKIP.DAT\n"
                       "Extracting " +
                       e2e::pad("OK.TXT") + "  " + ok_ticks +
                       "CRC OK\n    1 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::list_dir(dir.at("sub")), std::vector<std::string>{});
  EXPECT_EQ(e2e::read_bytes(dir.at("OK.TXT")), "fine\n");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SkipRules,
    testing::Values(skip_case{"Version4", 4, 0, 0, 6, 0, "Unsupported version: 4, "},
                    skip_case{"Version255", 255, 0, 0, 6, 0, "Unsupported version: 255, "},
                    skip_case{"Encrypted", 1, 0x01, 0, 6, 0, "File is password encrypted, "},
                    skip_case{"Method5", 1, 0, 5, 6, 0, "Unsupported method: 5, "},
                    skip_case{"Method255", 1, 0, 255, 6, 0, "Unsupported method: 255, "},
                    skip_case{"Method4FromWriter1", 1, 0, 4, 1, 0, "Unsupported method: 4, "},
                    skip_case{"Type2", 1, 0, 0, 6, 2, "Unsupported file type: 2, "},
                    skip_case{"Type3", 1, 0, 0, 6, 3, "Unsupported file type: 3, "},
                    skip_case{"Type255", 1, 0, 0, 6, 255, "Unsupported file type: 255, "},
                    // The first rule that applies wins.
                    skip_case{"VersionBeforeAll", 4, 0x01, 5, 6, 3, "Unsupported version: 4, "},
                    skip_case{"EncryptedBeforeMethod", 1, 0x01, 5, 6, 3,
                              "File is password encrypted, "},
                    skip_case{"MethodBeforeType", 1, 0, 7, 6, 3, "Unsupported method: 7, "}),
    [](const testing::TestParamInfo<skip_case>& p) { return p.param.label; });

// The closing count and error line with more than one failure, and a CRC
// mismatch that leaves its file stamped on disk.
TEST(StoredVerdicts, CrcErrorKeepsTheFileAndCountsWithSkips) {
  auto bad = e2e::make_entry("BAD.TXT", "payload\n", 0, 1);
  bad.header.data_crc = zalw::crc32(std::string("payload\n")) ^ 0x80000000u;
  auto locked = e2e::make_entry("LOCKED.BIN", "secret");
  locked.header.entry_flags = 0x01;
  zalw::archive_plan arc = e2e::archive_of({bad, locked, e2e::make_entry("GOOD.BIN", "good")});

  e2e::temp_dir dir;
  e2e::write_archive(dir.at("V.ZAL"), arc);
  const auto offsets = e2e::data_offsets(arc);
  int spinner = 0;
  const std::string bad_ticks = progress(e2e::stored_ticks(offsets[0], 8), spinner);
  const std::string good_ticks = progress(e2e::stored_ticks(offsets[2], 4), spinner);

  const e2e::run_result x = e2e::run_zalx(dir.run(), {"e", "v"});
  EXPECT_EQ(x.out, e2e::archive_lines("V.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       e2e::pad("BAD.TXT") + "  " + bad_ticks +
                       "CRC error!\n"
                       "File is password encrypted, Skipped LOCKED.BIN\n"
                       "Extracting " +
                       e2e::pad("GOOD.BIN") + "  " + good_ticks +
                       "CRC OK\n"
                       "    2 file(s)\n\nFound     2 error(s)!\n");
  EXPECT_EQ(x.status, 1);
  EXPECT_EQ(e2e::read_bytes(dir.at("BAD.TXT")), "payload\n");
  EXPECT_EQ(e2e::mtime_of(dir.at("BAD.TXT")), e2e::dos_local_time(bad.header.date_time));
  EXPECT_FALSE(e2e::path_exists(dir.at("LOCKED.BIN")));

  // T counts the CRC error but not the encrypted entry.
  e2e::temp_dir again;
  e2e::write_archive(again.at("V.ZAL"), arc);
  spinner = 0;
  const std::string t_bad = progress(e2e::stored_ticks(offsets[0], 8), spinner);
  const std::string t_good = progress(e2e::stored_ticks(offsets[2], 4), spinner);
  const e2e::run_result t = e2e::run_zalx(again.run(), {"t", "v"});
  EXPECT_EQ(t.out, e2e::archive_lines("V.ZAL", e2e::ARCHIVE_DATES) + "Testing    " +
                       e2e::pad("BAD.TXT") + "  " + t_bad +
                       "CRC error!\n"
                       "File is password encrypted, Skipped LOCKED.BIN\n"
                       "Testing    " +
                       e2e::pad("GOOD.BIN") + "  " + t_good +
                       "CRC OK\n"
                       "    2 file(s)\n\nFound     1 error(s)!\n");
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(e2e::list_dir(again.run()), std::vector<std::string>{"V.ZAL"});
}

// Stamps whose fields are out of range still give a written, checked file.
class OutOfRangeStamp : public testing::TestWithParam<std::uint32_t> {};

TEST_P(OutOfRangeStamp, DoesNotFailTheEntry) {
  const std::uint32_t stamp = GetParam();
  auto entry = e2e::make_entry("ODD.BIN", "odd");
  entry.header.date_time = stamp;
  zalw::archive_plan arc = e2e::archive_of({entry});
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("O.ZAL"), arc);
  int spinner = 0;
  const std::string ticks = progress(e2e::stored_ticks(e2e::data_offsets(arc)[0], 3), spinner);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"e", "o"});
  EXPECT_EQ(r.out, e2e::archive_lines("O.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       e2e::pad("ODD.BIN") + "  " + ticks + "CRC OK\n    1 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_bytes(dir.at("ODD.BIN")), "odd");
}

INSTANTIATE_TEST_SUITE_P(Stamps, OutOfRangeStamp, testing::Values(0x00000000u, 0xFFFFFFFFu),
                         [](const testing::TestParamInfo<std::uint32_t>& p) {
                           return p.param == 0 ? std::string("AllZero") : std::string("AllOne");
                         });

// A stored entry of several pieces whose data starts on a 4096 boundary and
// one that starts a byte before it: the first piece follows the offset.
struct piece_case {
  std::size_t leading;  // bytes before the main header move the data
  std::size_t size;
  int ticks;
};

void PrintTo(const piece_case& c, std::ostream* os) {
  *os << "leading " << c.leading << ", size " << c.size;
}

class StoredPieces : public testing::TestWithParam<piece_case> {};

TEST_P(StoredPieces, ProgressFollowsTheArchiveOffset) {
  const piece_case& c = GetParam();
  zalw::archive_plan arc;
  arc.leading.assign(c.leading, 0x55);
  arc.main = e2e::main_header();
  std::string plain(c.size, '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i % 253);
  arc.entries = {e2e::make_entry("PIECE.BN", plain)};
  ASSERT_EQ(e2e::data_offsets(arc)[0], static_cast<std::int64_t>(c.leading + 102));

  e2e::temp_dir dir;
  e2e::write_archive(dir.at("P.ZAL"), arc);
  int spinner = 0;
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "p"});
  EXPECT_EQ(r.out, e2e::archive_lines("P.ZAL", e2e::ARCHIVE_DATES) + "Extracting " +
                       e2e::pad("PIECE.BN") + "  " + progress(c.ticks, spinner) +
                       "CRC OK\n    1 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_bytes(dir.at("PIECE.BN")), plain);
}

// Main header block 52 bytes, entry header block 50 ("PIECE.BN"): data at
// leading + 102.
INSTANTIATE_TEST_SUITE_P(Offsets, StoredPieces,
                         testing::Values(piece_case{4096 - 102, 8192, 3},      // two full pieces
                                         piece_case{4096 - 102 - 1, 8192, 4},  // 1, 4096, 4095
                                         // the one byte fills the first piece
                                         piece_case{4096 - 102 - 1, 1, 2},
                                         // nothing read: the start tick only
                                         piece_case{0, 0, 1}));

// A stored entry whose compressed_size has its top bit set is a size below
// zero: it produces no bytes and reads nothing, so the next header follows
// at once and the entries after it are reached.
struct top_bit_case {
  const char* label;
  std::uint32_t compressed_size;
};

class StoredTopBitSize : public testing::TestWithParam<top_bit_case> {
 protected:
  static zalw::archive_plan archive(std::uint32_t compressed_size) {
    auto top = e2e::make_entry("TOP.BIN", "");
    top.header.compressed_size = compressed_size;
    top.header.original_size = 0;
    top.header.data_crc = 0;
    top.header.date_time = zalw::dos_stamp(2012, 6, 7, 8, 9, 10);
    top.data = zalw::bytes{};
    return e2e::archive_of({top, e2e::make_entry("NEXT.TXT", "after the top bit\n", 0, 1)});
  }
  // What `verb` ("Testing    " or "Extracting ") prints for the archive in
  // T.ZAL: TOP.BIN with its start tick alone, then NEXT.TXT whole.
  static std::string lines(const zalw::archive_plan& arc, const std::string& verb) {
    const std::vector<std::int64_t> offsets = e2e::data_offsets(arc);
    int spinner = 0;
    const std::string first = progress(1, spinner);
    return e2e::archive_lines("T.ZAL", e2e::ARCHIVE_DATES) + verb + e2e::pad("TOP.BIN") + "  " +
           first + "CRC OK\n" + verb + e2e::pad("NEXT.TXT") + "  " +
           progress(e2e::stored_ticks(offsets[1], 18), spinner) + "CRC OK\n    2 file(s)\n";
  }
};

TEST_P(StoredTopBitSize, TestReadsNothingAndGoesOn) {
  const zalw::archive_plan arc = archive(GetParam().compressed_size);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("T.ZAL"), arc);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"t", "t"});
  EXPECT_EQ(r.out, lines(arc, "Testing    "));
  EXPECT_EQ(r.status, 0);
}

TEST_P(StoredTopBitSize, ExtractWritesAnEmptyFileAndGoesOn) {
  const zalw::archive_plan arc = archive(GetParam().compressed_size);
  e2e::temp_dir dir;
  e2e::write_archive(dir.at("T.ZAL"), arc);
  const e2e::run_result r = e2e::run_zalx(dir.run(), {"x", "t"});
  EXPECT_EQ(r.out, lines(arc, "Extracting "));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::read_bytes(dir.at("TOP.BIN")), "");
  EXPECT_EQ(e2e::mtime_of(dir.at("TOP.BIN")),
            e2e::dos_local_time(zalw::dos_stamp(2012, 6, 7, 8, 9, 10)));
  EXPECT_EQ(e2e::read_bytes(dir.at("NEXT.TXT")), "after the top bit\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, StoredTopBitSize,
                         testing::Values(top_bit_case{"TopBitOnly", 0x80000000u},
                                         top_bit_case{"TopBitAndAPiece", 0x80001000u},
                                         top_bit_case{"AllBits", 0xFFFFFFFFu}),
                         [](const testing::TestParamInfo<top_bit_case>& p) {
                           return std::string(p.param.label);
                         });

}  // namespace
