// Which file is opened as the archive: the name normalised from the
// argument, the name as typed, and the match that ignores letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "unit/unit_support.h"

namespace {

using unit::banner;
using unit::framed;
using unit::stamp;

// --- the name normalised from the argument ----------------------------------

struct name_case {
  std::string argument;
  std::string expected;
};

void PrintTo(const name_case& c, std::ostream* os) {
  // Long names differ only at their ends.
  const std::string& a = c.argument;
  if (a.size() <= 40)
    *os << '"' << a << '"';
  else
    *os << '"' << a.substr(0, 20) << "..." << a.substr(a.size() - 8) << "\" (" << a.size()
        << " characters)";
}

class ArchiveName : public testing::TestWithParam<name_case> {};

TEST_P(ArchiveName, IsUpperCasedWithTheDefaultExtension) {
  zalx::reset_run_state();
  zalx::normalise_archive_name(GetParam().argument.c_str());
  EXPECT_EQ(std::string(zalx::archive_name), GetParam().expected);
}

std::vector<name_case> archive_name_cases() {
  std::vector<name_case> cases = {
      {"arc", "ARC.ZAL"},
      {"arc.", "ARC"},
      {"arc..", "ARC."},
      {"arc.z", "ARC.Z"},
      {"Backup", "BACKUP.ZAL"},
      {"dir.old\\arc", "DIR.OLD\\ARC.ZAL"},
      {"c:arc", "C:ARC.ZAL"},
      {"a:\\", "A:\\.ZAL"},
      {"dir.x/arc", "DIR.X/ARC.ZAL"},
      {"dir.x/arc.y", "DIR.X/ARC.Y"},
      {"./backup", "./BACKUP.ZAL"},
      {"../backup", "../BACKUP.ZAL"},
      {".", ""},
      {"", ".ZAL"},
  };
  // Longer than 511 characters: never cut, the usual rules on the whole.
  cases.push_back({std::string(600, 'a'), std::string(600, 'A') + ".ZAL"});
  cases.push_back({std::string(508, 'a'), std::string(508, 'A') + ".ZAL"});
  cases.push_back({"a.b" + std::string(597, 'c'), "A.B" + std::string(597, 'C')});
  // A '.' past the 511th character still counts.
  cases.push_back({std::string(511, 'a') + ".z", std::string(511, 'A') + ".Z"});
  cases.push_back({std::string(510, 'a') + ".zz", std::string(510, 'A') + ".ZZ"});
  cases.push_back({std::string(700, 'a') + ".", std::string(700, 'A')});
  // As long as the host allows: the extension fits, or the name has one.
  cases.push_back({std::string(4091, 'a'), std::string(4091, 'A') + ".ZAL"});
  cases.push_back({std::string(4093, 'a') + ".z", std::string(4093, 'A') + ".Z"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveName, testing::ValuesIn(archive_name_cases()));

// The file tried first: the argument as typed, with the extension that the
// normalised name got.
class TypedArchiveName : public testing::TestWithParam<name_case> {};

TEST_P(TypedArchiveName, KeepsTheLettersAsTyped) {
  zalx::reset_run_state();
  zalx::normalise_archive_name(GetParam().argument.c_str());
  EXPECT_EQ(std::string(zalx::archive_typed_name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedArchiveName,
    testing::Values(name_case{"foo.zal", "foo.zal"}, name_case{"Foo", "Foo.ZAL"},
                    name_case{"dir.old\\arc", "dir.old\\arc.ZAL"},
                    name_case{"dir.x/arc", "dir.x/arc.ZAL"},
                    // a last '.' only says "no extension", for both names
                    name_case{"arc.", "arc"}, name_case{"arc..", "arc."}, name_case{"", ".ZAL"},
                    name_case{std::string(600, 'a'), std::string(600, 'a') + ".ZAL"},
                    name_case{std::string(511, 'a') + ".z", std::string(511, 'a') + ".z"},
                    name_case{std::string(4093, 'a') + ".z", std::string(4093, 'a') + ".z"}));

// --- opening the archive ignoring letter case -------------------------------

struct case_blind_case {
  const char* directory;  // made first unless empty
  const char* file;       // the archive as it stands on disk
  const char* argument;
  const char* lines;  // the name is printed normalised, not as found
};

void PrintTo(const case_blind_case& c, std::ostream* os) { *os << c.file << " as " << c.argument; }

class CaseBlindOpen : public testing::TestWithParam<case_blind_case> {};

TEST_P(CaseBlindOpen, FindsTheArchive) {
  const case_blind_case& c = GetParam();
  unit::temp_dir dir;
  if (*c.directory != '\0') std::filesystem::create_directory(c.directory);
  unit::write_archive(c.file, unit::empty_archive(stamp(2001, 1, 1, 0, 0, 0), 0, 5));
  unit::outcome result = unit::run_zalx({"l", c.argument});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find(c.lines), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Names, CaseBlindOpen,
                         testing::Values(case_blind_case{"", "Backup.Zal", "backup",
                                                         "Processing archive: BACKUP.ZAL\n"
                                                         "Archive created: 2001-01-01 00:00:00\n"},
                                         // every component of the path, not the last alone
                                         case_blind_case{
                                             "Sub", "Sub/arc.zal", "sub/ARC",
                                             "Processing archive: SUB/ARC.ZAL\n"
                                             "Archive created: 2001-01-01 00:00:00\n"}));

TEST(ArchiveOpen, TakesTheFirstVariantInByteOrder) {
  unit::temp_dir dir;
  // Byte order: "BacKup.zal" < "Backup.Zal" < "backup.ZAL"; none is exact,
  // neither as typed (bACKUP.ZAL) nor normalised (BACKUP.ZAL).
  const std::uint32_t first = stamp(2003, 3, 3, 3, 3, 2);
  unit::write_archive("backup.ZAL", unit::empty_archive(stamp(2005, 5, 5, 5, 5, 4), 0, 5));
  unit::write_archive("Backup.Zal", unit::empty_archive(stamp(2004, 4, 4, 4, 4, 4), 0, 5));
  unit::write_archive("BacKup.zal", unit::empty_archive(first, 0, 5));
  unit::outcome result = unit::run_zalx({"bACKUP"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("Archive created: 2003-03-03 03:03:02\n"), std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, PrefersTheExactName) {
  unit::temp_dir dir;
  const std::uint32_t exact = stamp(2010, 10, 10, 10, 10, 10);
  unit::write_archive("BACKUP.ZAL", unit::empty_archive(exact, 0, 5));
  unit::write_archive("Backup.zal", unit::empty_archive(stamp(2004, 4, 4, 4, 4, 4), 0, 5));
  unit::outcome result = unit::run_zalx({"backup"});
  EXPECT_NE(result.out.find("Archive created: 2010-10-10 10:10:10\n"), std::string::npos)
      << result.out;
}

TEST(ArchiveOpen, NoVariantIsCantOpen) {
  unit::temp_dir dir;
  unit::write_archive("backups.zal", unit::empty_archive(0, 0, 5));
  unit::outcome result = unit::run_zalx({"l", "backup"});
  EXPECT_EQ(result.out, banner() + framed("Can't open BACKUP.ZAL"));
  EXPECT_EQ(result.status, 1);
}

TEST(ArchiveOpen, AbsolutePathUpperCased) {
  unit::temp_dir dir;
  std::filesystem::create_directory("Docs");
  unit::write_archive("Docs/a.zal", unit::empty_archive(stamp(2002, 2, 2, 0, 0, 0), 0, 5));
  std::string path = dir.at("Docs/a");
  std::string upper = path;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  unit::outcome result = unit::run_zalx({"t", path});
  EXPECT_EQ(result.out, banner() + "Processing archive: " + upper + ".ZAL\n" +
                            "Archive created: 2002-02-02 00:00:00\n    0 file(s)\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
