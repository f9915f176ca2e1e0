// What README.md's "Using zalx from scripts" tells, run as it stands: every
// pattern there (a fenced block after "<!-- scripting-test: NAME -->") is
// read from the README itself and run with /bin/sh on real zalx output, so
// the text cannot drift from what zalx prints. Then the example script
// docs/examples/extract-with-dirs.sh on nested, hostile and damaged
// archives and on names with spaces and code-page-437 characters: it makes
// exactly the directories that `zalx x` needs and may write, nothing else,
// and prints and ends as `zalx x` does.
//
// The shell finds `zalx` on PATH: a directory of the run's own holds a
// `zalx` that starts the zalx under test (through an emulator in a cross
// leg). `unpack` holds the example script's path, as the README says.
// Nothing here depends on how control bytes of a name are printed: where a
// name holds one, the script's output is compared with a plain `zalx x` run
// of the same binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "e2e/e2e_support.h"

namespace {

using e2e::pad;

// The result still holds "/../../", so ZALX_GOLDEN_DIR has to be a directory two levels below the
// one that holds README.md and docs/. A file that moved shows up where the path is used, not here.
std::string source_path(const std::string& relative) {
  return std::string(ZALX_GOLDEN_DIR) + "/../../" + relative;
}

// Set before main runs. run_script hands this path to /bin/sh as a word and the environments carry
// the same path as `unpack`, so both ways of starting the example reach one file.
const std::string SCRIPT = source_path("docs/examples/extract-with-dirs.sh");

// --- the README's patterns ---------------------------------------------------

const char SNIPPET_MARK[] = "<!-- scripting-test: ";

// Every marked block of README.md, by name: the lines of the fenced block
// that follows the mark.
std::vector<std::pair<std::string, std::string>> readme_snippets() {
  // The README is read again on each call, so callers can ask for snippets in any order and no
  // state is kept between them.
  std::istringstream readme(e2e::read_bytes(source_path("README.md")));
  std::vector<std::pair<std::string, std::string>> snippets;
  std::string line;
  while (std::getline(readme, line)) {
    // rfind with position 0 is a prefix test: a mark counts only at the very start of a line, and
    // an indented one is passed over as plain text.
    if (line.rfind(SNIPPET_MARK, 0) != 0) continue;
    const std::size_t end = line.find(" -->");
    if (end == std::string::npos) throw std::runtime_error("README: unclosed mark: " + line);
    // sizeof counts the terminating NUL, hence the - 1: the mark is 21 characters long. In "<!--
    // scripting-test: each -->" the " -->" is found at 25, so the name is the 4 characters from
    // 21, "each".
    const std::string name = line.substr(sizeof SNIPPET_MARK - 1, end - (sizeof SNIPPET_MARK - 1));
    std::string fence;
    // The fence must be the very next line, without even an empty one between. Only its first
    // three characters are compared, so a language tag after the backticks does no harm.
    if (!std::getline(readme, fence) || fence.rfind("```", 0) != 0)
      throw std::runtime_error("README: no fenced block after the mark " + name);
    // getline drops the newline, so it is put back for the shell. The loop also takes the closing
    // fence out of the stream, and the outer loop goes on after it; a block without a closing
    // fence runs to the end of the README.
    std::string body;
    while (std::getline(readme, line) && line.rfind("```", 0) != 0) body += line + "\n";
    snippets.emplace_back(name, body);
  }
  return snippets;
}

// Returns the first block of that name as a copy, since the list it comes from lives only for this
// loop. A missing name throws, which makes the calling test fail instead of running an empty
// script that prints nothing.
std::string snippet(const std::string& name) {
  for (const auto& [found, body] : readme_snippets())
    if (found == name) return body;
  throw std::runtime_error("README has no pattern marked " + name);
}

// A run directory with `zalx` on PATH.
class shell_dir : public e2e::temp_dir {
 public:
  // bin/ is made in base(), next to run/, not inside it. Tests that list run/ therefore see what
  // zalx and the patterns left there and nothing of this set-up.
  shell_dir() {
    bin_ = base() + "/bin";
    if (::mkdir(bin_.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + bin_);
    // exec lets zalx take the place of the wrapper shell, so its exit status reaches the caller as
    // it is. "$@" in quotes hands on arguments with spaces unsplit. The path stands in single
    // quotes, so it must not hold one itself.
    e2e::write_bytes(bin_ + "/zalx", "#!/bin/sh\nexec '" ZALX_BINARY "' \"$@\"\n");
    // The shell runs a file found on PATH as a command only if it has execute permission.
    if (::chmod((bin_ + "/zalx").c_str(), 0755) != 0) throw std::runtime_error("chmod");
  }
  // The environment of a shell: this process's (a sanitizer's options
  // among it), with PATH starting at bin/, the example script in `unpack`,
  // a UTF-8 locale (col needs it for names beyond ASCII), and less without
  // options, input filter or history file.
  std::vector<std::string> environment() const {
    // These names are left out of the inherited variables. PATH, unpack, LC_ALL, TERM and
    // LESSHISTFILE are set anew below, so each stands in the list once; LESS, LESSOPEN, LESSCLOSE
    // and ZALX stay unset.
    const std::set<std::string> replaced{"PATH",     "unpack",    "LC_ALL",       "TERM", "LESS",
                                         "LESSOPEN", "LESSCLOSE", "LESSHISTFILE", "ZALX"};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      // The whole name before the '=' is compared, not a prefix: LESS is dropped while, say,
      // LESSCHARSET stays.
      if (replaced.count(text.substr(0, text.find('='))) == 0) env.push_back(text);
    }
    const char* path = std::getenv("PATH");
    // The rest of the caller's PATH is kept, because the patterns need tools such as col, less and
    // stdbuf from wherever they are installed. bin/ goes first so that another zalx on the machine
    // is not taken.
    env.push_back("PATH=" + bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    env.push_back("unpack=" + SCRIPT);
    env.push_back("LC_ALL=C.UTF-8");
    env.push_back("TERM=vt100");
    // The value "-" tells less to keep no history file, so a test run leaves nothing in the home
    // directory.
    env.push_back("LESSHISTFILE=-");
    return env;
  }
  // What cron gives a job, as `env -i PATH=/usr/bin:/bin` does: no locale
  // (so C), with bin/ put first on PATH, `unpack`, and a sanitizer's
  // options.
  std::vector<std::string> cron_environment() const {
    // Built from nothing rather than by leaving things out: a variable of the calling process gets
    // in only through the prefixes below. LC_ALL and TERM stay unset even where the caller has
    // them.
    std::vector<std::string> env{"PATH=" + bin_ + ":/usr/bin:/bin", "unpack=" + SCRIPT};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      // A prefix test, so ASAN_OPTIONS=... is kept with its value. No entry can start with two of
      // these prefixes, so none is added twice.
      for (const char* kept : {"ASAN_", "UBSAN_", "LSAN_"})
        if (text.rfind(kept, 0) == 0) env.push_back(text);
    }
    return env;
  }
  const std::string& bin() const { return bin_; }

 private:
  std::string bin_;
};

// Makes the null-terminated array that the exec calls want. The pointers lead into the strings of
// `words`, which must outlive the result and stay unchanged. Taking a non-const reference gives
// writable characters and also keeps a temporary from being passed.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (std::string& w : words) result.push_back(w.data());
  result.push_back(nullptr);
  return result;
}

// Where a pattern runs: a person's shell in a UTF-8 locale, or cron.
enum class caller { shell, cron };

// GoogleTest finds this by its name and argument type when it prints a parameter, so a failure
// shows Shell or Cron instead of a bare value. The other PrintTo functions here serve their
// structs in the same way.
void PrintTo(caller c, std::ostream* os) { *os << (c == caller::shell ? "Shell" : "Cron"); }

// Runs `words` (argv, found on the shell's PATH) in `cwd` with the shell
// environment (or cron's), standard input on /dev/null.
e2e::run_result run_words(const shell_dir& dir, const std::string& cwd,
                          std::vector<std::string> words, int timeout_ms = 60000,
                          caller by = caller::shell) {
  // A named local, because run_program gets a pointer to it: the list has to live until the call
  // returns.
  const std::vector<std::string> env =
      by == caller::shell ? dir.environment() : dir.cron_environment();
  return e2e::run_program(cwd, std::move(words), &env, timeout_ms);
}

// A shell command line, as a person types it or cron runs it.
e2e::run_result run_shell(const shell_dir& dir, const std::string& cwd, const std::string& script,
                          caller by = caller::shell) {
  // The pattern goes to the shell as a single argument after -c, newlines and quotes included, so
  // nothing in the README's text has to be escaped here.
  return run_words(dir, cwd, {"/bin/sh", "-c", script}, 60000, by);
}

// The parameter list of the suites that run one pattern, or the script, for both callers. A suite
// that uses it must expect the same output in UTF-8 and in the C locale.
const caller CALLERS[] = {caller::shell, caller::cron};

// The example script on `archive` in `cwd`.
e2e::run_result run_script(const shell_dir& dir, const std::string& cwd,
                           const std::vector<std::string>& args, caller by = caller::shell) {
  // The script is named as an argument of /bin/sh, so it needs neither execute permission nor a #!
  // line to run.
  std::vector<std::string> words{"/bin/sh", SCRIPT};
  words.insert(words.end(), args.begin(), args.end());
  return run_words(dir, cwd, words, 60000, by);
}

// Asks the shell that std::system starts, thus with this process's own PATH and not that of a
// shell_dir. The name goes into the command unquoted and has to be a plain word.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Every path below `root`, relative, sorted; a directory ends in '/', a
// symbolic link is not followed.
std::vector<std::string> tree(const std::string& root) {
  // The iterator does not enter directories behind symbolic links, so a tree with a link to
  // outside shows the link and nothing below it. A root that does not exist throws.
  std::vector<std::string> paths;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // lexically_relative works on the text of the path alone. Resolving links here would show a
    // link under the name of its target.
    const std::string relative = it->path().lexically_relative(root).string();
    // is_directory follows a link, so without the second test a link to a directory would end in
    // '/' and could not be told from a real one. The swapped and hostile cases below rest on this.
    const bool directory = it->is_directory() && !it->is_symlink();
    paths.push_back(relative + (directory ? "/" : ""));
  }
  // The order of a directory iteration is not specified. The sort sees the final '/' too, so
  // "ARC01.log" comes before "ARC01/", as '.' is 0x2E and '/' is 0x2F.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Repeats 23 characters from `seed` on: 'a' gives a to w, 'A' gives A to W. Seeds above 'i' leave
// ASCII: with 'u' (117) the twelfth character is already 128, which suits data for a binary entry.
// The same call gives the same text again, so tests can compare contents with it.
std::string text_of(int size, char seed) {
  std::string text;
  for (int i = 0; i < size; ++i) text += static_cast<char>(seed + i % 23);
  return text;
}

// An entry of method 1 whose data is no valid code set: "Bad Huffman code".
zalw::entry_plan bad_code_entry(const std::string& name) {
  // The entry is made properly for 3000 characters with method 1 first, then its packed data alone
  // is replaced. The header is thus read without complaint and zalx fails while it decodes, after
  // it has begun the output file.
  zalw::entry_plan entry = e2e::make_entry(name, text_of(3000, 'a'), 1, 1);
  entry.data = zalw::bytes(64, 0xFF);
  return entry;
}

// An entry whose stored CRC is not that of its data.
zalw::entry_plan crc_error_entry(const std::string& name, int host = 0, int type = 1) {
  // Method 0 keeps the data readable, so the run meets nothing but the wrong CRC and goes on with
  // the next entry. `host` and `type` are there for the case of a binary file from another system.
  zalw::entry_plan entry = e2e::make_entry(name, "data\n", 0, type, host);
  entry.header.data_crc = zalw::crc32(std::string("other\n"));
  return entry;
}

zalw::entry_plan encrypted_entry(const std::string& name) {
  zalw::entry_plan entry = e2e::make_entry(name, "secret\n", 0, 1);
  // The flag alone makes the entry an encrypted one for zalx, which skips it. The data is left
  // plain, as the tests want the message and not a decryption.
  entry.header.entry_flags = 0x01;
  return entry;
}

// The archive's bytes cut inside the data of entry `k`, `keep` bytes of it.
zalw::bytes cut_in_entry(const zalw::archive_plan& arc, std::size_t k, std::int64_t keep) {
  // data_offsets gives where the data of each entry starts in the built archive, so the cut falls
  // `keep` bytes behind that. `keep` must be less than the entry's packed size: 20000 of 50000
  // stored bytes cuts inside, a larger number would reach into what follows.
  zalw::bytes data = zalw::build_archive(arc);
  data.resize(static_cast<std::size_t>(e2e::data_offsets(arc)[k] + keep));
  return data;
}

// Padding that counts characters, as zalx's columns do.
std::string pad_chars(const std::string& text, std::size_t width = 25) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "ÜBER.TXT" has 9
  // bytes but 8 characters, so it gets 17 spaces up to 25; padding by bytes would give 16. A text
  // that is already as wide comes back unchanged.
  std::size_t characters = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return characters >= width ? text : text + std::string(width - characters, ' ');
}

TEST(ReadmePatterns, EveryMarkedPatternIsRunHere) {
  // Works in both directions: a mark added to the README without a name here fails, and so does a
  // name here whose mark has gone. A new pattern needs its own test as well as its name in this
  // list.
  std::set<std::string> names;
  for (const auto& entry : readme_snippets()) names.insert(entry.first);
  const std::set<std::string> run_here{"usage",       "each",   "elsewhere",   "skipped", "ending",
                                       "passed-over", "failed", "fatal-entry", "names",   "stub",
                                       "nested",      "batch",  "col",         "stdbuf"};
  EXPECT_EQ(names, run_here);
}

// The transcript near the top of Usage: each "$ COMMAND" line is run by the
// shell in an empty directory, and what follows it up to the next is what
// it must print; "echo $?" shows the status of the command before.
TEST(ReadmePatterns, UsageCases) {
  shell_dir dir;
  std::istringstream transcript(snippet("usage"));
  std::vector<std::pair<std::string, std::string>> steps;
  std::string line;
  // Lines are gathered into pairs of a command and the text expected after it. A line starting
  // with "$ " opens a new pair, any other line belongs to the last one, with its newline put back.
  while (std::getline(transcript, line)) {
    if (line.rfind("$ ", 0) == 0) {
      steps.emplace_back(line.substr(2), "");
    } else {
      // Without this, back() below would be called on an empty vector when the transcript starts
      // with output.
      ASSERT_FALSE(steps.empty()) << "output before the first command: " << line;
      steps.back().second += line + "\n";
    }
  }
  // Guards against a README edit that leaves few "$ " lines, with which the loop below would pass
  // while checking next to nothing.
  ASSERT_GE(steps.size(), 5u);
  // No exit status is -1, so an "echo $?" before the first real command fails the comparison.
  int status = -1;
  // The steps share one directory and each status the next: one case.
  for (const auto& [command, expected] : steps) {
    SCOPED_TRACE(command);
    // Each command has a shell of its own, where $? would start at 0 again. The status kept from
    // the step before is compared instead, in the form echo prints it, with a newline.
    if (command == "echo $?") {
      EXPECT_EQ(std::to_string(status) + "\n", expected);
      continue;
    }
    const e2e::run_result r = run_shell(dir, dir.run(), command);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    status = r.status;
  }
  // The commands of the transcript may print what they like but must leave no file behind.
  EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{});
}

// The loop of "One archive per run": each archive, in any letter case,
// once; nothing at all where there is none.
TEST(ReadmePatterns, EachArchiveInItsOwnRun) {
  shell_dir dir;
  const zalw::archive_plan good = e2e::archive_of({e2e::make_entry("A.TXT", "a\n", 1, 1)});
  e2e::write_archive(dir.at("ARC01.ZAL"), good);
  e2e::write_archive(dir.at("backup.zal"), good);
  e2e::write_bytes(dir.at("Junk.Zal"), "no archive\n");
  e2e::write_bytes(dir.at("notes.txt"), "notes\n");
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("each"));
  // The expected order is that of the shell's sorted file names under C.UTF-8: capitals come
  // before small letters, so Junk.Zal stands between ARC01.ZAL and backup.zal. Junk.Zal matches by
  // name and gives status 1, while notes.txt is not touched and gets no log.
  EXPECT_EQ(r.out,
            "ARC01.ZAL: status 0\n"
            "Junk.Zal: status 1\n"
            "backup.zal: status 0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::list_dir(dir.run()),
            (std::vector<std::string>{"ARC01.ZAL", "ARC01.ZAL.log", "Junk.Zal", "Junk.Zal.log",
                                      "backup.zal", "backup.zal.log", "notes.txt"}));

  // The shell leaves a file pattern that matches nothing as it is. A loop without a test for that
  // would run zalx on the pattern itself and leave a log for it, which the four checks below would
  // show.
  shell_dir empty;
  const e2e::run_result none = run_shell(empty, empty.run(), snippet("each"));
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(e2e::list_dir(empty.run()), std::vector<std::string>{});
}

// "Extracting into another directory", with the archive's path relative
// and absolute: the files land in the target, nothing beside the archive.
class AnotherDirectory : public testing::TestWithParam<bool> {};

TEST_P(AnotherDirectory, TakesTheFilesThere) {
  shell_dir dir;
  ASSERT_EQ(::mkdir(dir.at("in").c_str(), 0755), 0);
  const zalw::archive_plan arc = e2e::archive_of({e2e::make_entry("A.TXT", "alpha\n", 0, 1)});
  e2e::write_archive(dir.at("in/backup.zal"), arc);
  // The directory's real path, since zalx is expected to show the same full path for both forms of
  // the archive's name. A temporary directory reached through a link would otherwise give another
  // text than the one printed.
  const std::string real = std::filesystem::canonical(dir.run()).string();
  const std::string archive = GetParam() ? real + "/in/backup.zal" : "in/backup.zal";
  // The two variables that the README tells the reader to set come first, then the pattern
  // unchanged. The target is two levels deep and does not exist yet, so the pattern has to make
  // both.
  const e2e::run_result r = run_shell(
      dir, dir.run(), "archive='" + archive + "' target=restored/here\n" + snippet("elsewhere"));
  std::string shown = real + "/in/backup.zal";
  // zalx shows the archive's path in capitals. toupper is only defined for values of unsigned
  // char, hence the cast.
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int spinner = 0;
  // The progress marks of a stored entry depend on where its data starts in the archive, so the
  // expected ones are worked out from the offset and from the 6 bytes of "alpha\n" instead of
  // being written down here.
  EXPECT_EQ(r.out, e2e::archive_lines(shown, e2e::ARCHIVE_DATES) + "Extracting " + pad("A.TXT") +
                       "  " +
                       e2e::progress(e2e::stored_ticks(e2e::data_offsets(arc)[0], 6), spinner) +
                       "CRC OK\n    1 file(s)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The whole tree is compared: one file or log left beside the archive would fail it.
  EXPECT_EQ(tree(dir.run()), (std::vector<std::string>{"in/", "in/backup.zal", "restored/",
                                                       "restored/here/", "restored/here/A.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(ReadmePatterns, AnotherDirectory, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "AbsoluteArchivePath"
                                                      : "RelativeArchivePath");
                         });

TEST(ReadmePatterns, TestEndsWithStatusZeroWhenItSkippedEntries) {
  shell_dir dir;
  // Four entries that zalx passes over for four reasons: a version too new, encryption, an unknown
  // method and type 3, a directory. One good entry stands before them and must not appear in the
  // output.
  zalw::entry_plan version = e2e::make_entry("V9.BIN", "v\n");
  version.header.needed_version = 9;
  zalw::entry_plan directory = e2e::make_entry("DIR", "");
  directory.header.entry_type = 3;
  e2e::write_archive(dir.at("backup.zal"),
                     e2e::archive_of({e2e::make_entry("GOOD.TXT", "good\n", 1, 1), version,
                                      encrypted_entry("SECRET.TXT"),
                                      e2e::make_entry("NEW.BIN", "n\n", 7), directory}));
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("skipped"));
  // The messages come in archive order, and the 0 in the first line is the point: the status alone
  // does not tell that entries were left out.
  EXPECT_EQ(r.out,
            "status 0\n"
            "Unsupported version: 9, Skipped V9.BIN\n"
            "File is password encrypted, Skipped SECRET.TXT\n"
            "Unsupported method: 7, Skipped NEW.BIN\n"
            "Unsupported file type: 3, Skipped DIR\n");
  EXPECT_EQ(r.err, "");
}

struct ending_case {
  const char* name;
  std::vector<zalw::entry_plan> entries;  // none: no archive at all
  // When set, an A.TXT is written before the run. zalx keeps a file that exists and skips the
  // entry, which gives a failed entry in an archive that is itself sound.
  bool existing_file;
  std::string said;
};

std::vector<ending_case> ending_cases() {
  return {
      {"Finished",
       {e2e::make_entry("A.TXT", "a\n", 1, 1), e2e::make_entry("B.BIN", "b", 4)},
       false,
       "finished, no entry failed\n"},
      {"AnEntryFailed",
       {e2e::make_entry("A.TXT", "a\n", 1, 1), e2e::make_entry("B.BIN", "b", 4)},
       true,
       "finished, some entries failed\n"},
      {"AFatalMessage",
       {e2e::make_entry("A.TXT", "a\n", 1, 1), bad_code_entry("B.TXT")},
       false,
       "stopped: Bad Huffman code\n"},
      {"NoArchive", {}, false, "stopped: Can't open BACKUP.ZAL\n"},
  };
}

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

class RunEnding : public testing::TestWithParam<ending_case> {};

TEST_P(RunEnding, TheLastLineTellsHowTheRunEnded) {
  const ending_case& c = GetParam();
  shell_dir dir;
  // With no entries no archive is written, so the run ends at opening it. That is a fatal message
  // as well, and the pattern has to report it like one from the middle of a run.
  if (!c.entries.empty()) e2e::write_archive(dir.at("backup.zal"), e2e::archive_of(c.entries));
  if (c.existing_file) e2e::write_bytes(dir.at("A.TXT"), "old\n");
  // The exact text is compared, because the two finished endings and the stopped ones must stay
  // distinct whatever the exit status was.
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("ending"));
  EXPECT_EQ(r.out, c.said);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(ReadmePatterns, RunEnding, testing::ValuesIn(ending_cases()),
                         [](const testing::TestParamInfo<ending_case>& p) {
                           return std::string(p.param.name);
                         });

// "Directory, label and comment entries": a run whose every failed entry
// is one of those is told from one with a real failure.
struct passed_over_case {
  const char* name;
  // The 9 is a sign of this table and not an entry type: the test turns it into an entry with a
  // wrong CRC. Other numbers go into the header's type field as they are.
  std::vector<int> types;  // of the entries after a good one; 9: a CRC error
  std::string said;
};

void PrintTo(const passed_over_case& c, std::ostream* os) { *os << c.name; }

class PassedOver : public testing::TestWithParam<passed_over_case> {};

TEST_P(PassedOver, OnlyThoseEntriesAreToldFromARealFailure) {
  shell_dir dir;
  std::vector<zalw::entry_plan> entries{e2e::make_entry("GOOD.TXT", "good\n", 1, 1)};
  for (int type : GetParam().types) {
    if (type == 9) {
      entries.push_back(crc_error_entry("BAD.TXT"));
      continue;
    }
    // The number in the name is the count of entries so far, GOOD.TXT included, so the first is
    // ENTRY1 and no two names are the same.
    zalw::entry_plan entry = e2e::make_entry("ENTRY" + std::to_string(entries.size()), "");
    entry.header.entry_type = static_cast<std::uint8_t>(type);
    entries.push_back(entry);
  }
  e2e::write_archive(dir.at("backup.zal"), e2e::archive_of(entries));
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("passed-over"));
  EXPECT_EQ(r.out, GetParam().said);
  EXPECT_EQ(r.err, "");
}

// A passed-over entry counts as an error too, so {3, 9} gives 2 errors like {3, 5}. The number
// cannot tell the cases apart, which is why the pattern has to look at the kind of each message.
// Type 5 is none of the listed kinds and must count as a real failure.
INSTANTIATE_TEST_SUITE_P(
    ReadmePatterns, PassedOver,
    testing::Values(passed_over_case{"NoneThere", {}, "every entry extracted\n"},
                    passed_over_case{"DirectoryLabelAndComment",
                                     {3, 4, 2, 3},
                                     "only directory, label or comment entries were passed over\n"},
                    passed_over_case{"AndACrcError", {3, 9}, "failed: Found     2 error(s)!\n"},
                    passed_over_case{"AnotherType", {3, 5}, "failed: Found     2 error(s)!\n"}),
    [](const testing::TestParamInfo<passed_over_case>& p) { return std::string(p.param.name); });

class FailedEntries : public testing::TestWithParam<caller> {};

TEST_P(FailedEntries, TheLinesOfTheFailedEntries) {
  shell_dir dir;
  // Seven failures of different kinds stand between two entries that succeed, so a pattern that
  // prints a line too many at either end is caught. "\x9a" is kept apart from "BER.TXT" because B
  // and E are hexadecimal digits and would be read as part of the escape.
  e2e::write_archive(
      dir.at("backup.zal"),
      e2e::archive_of({e2e::make_entry("OK.TXT", "ok\n", 1, 1), crc_error_entry("BAD.TXT"),
                       crc_error_entry("\x9a"
                                       "BER.TXT"),
                       e2e::make_entry("OLD.TXT", "new\n", 0, 1),
                       e2e::make_entry("SUB\\MISSING.TXT", "m\n", 0, 1),
                       e2e::make_entry("..\\EVIL.TXT", "e\n", 0, 1), encrypted_entry("SECRET.TXT"),
                       crc_error_entry("UNIX.BIN", 2, 0),
                       e2e::make_entry("LAST.BIN", text_of(9000, 'A'))}));
  e2e::write_bytes(dir.at("OLD.TXT"), "old\n");
  // This run makes the log that the pattern below reads. It is in the shell's environment for both
  // parameters, so with Cron only the reading of the log changes its locale.
  const e2e::run_result ending = run_shell(dir, dir.run(), snippet("ending"));
  EXPECT_EQ(ending.out, "finished, some entries failed\n");
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("failed"), GetParam());
  // 0x9A in code page 437 is Ü, two bytes in UTF-8, so that name is padded by characters. The
  // expected lines hold no progress marks: the pattern has to take them out. A refused name is
  // shown with '/' where the archive has a backslash.
  EXPECT_EQ(r.out, "Extracting " + pad("BAD.TXT") + "  CRC error!\n" + "Extracting " +
                       pad_chars("\u00DC"
                                 "BER.TXT") +
                       "  CRC error!\n" + pad("OLD.TXT") +
                       " exists, Skipped OLD.TXT\n"
                       "Can't open SUB/MISSING.TXT\n"
                       "Can't open ../EVIL.TXT\n"
                       "File is password encrypted, Skipped SECRET.TXT\n"
                       "Extracting " +
                       pad("UNIX.BIN") + "  Binary file!  CRC error!\n");
  EXPECT_EQ(r.err, "");

  // A run that a fatal message ended: its last line is no entry's.
  shell_dir none;
  // This directory has no backup.zal, so the log ends with a message about opening the archive.
  // The pattern must not take that line for a failed entry.
  run_shell(none, none.run(), snippet("ending"));
  EXPECT_EQ(run_shell(none, none.run(), snippet("failed"), GetParam()).out, "");
}

INSTANTIATE_TEST_SUITE_P(ReadmePatterns, FailedEntries, testing::ValuesIn(CALLERS),
                         [](const testing::TestParamInfo<caller>& p) {
                           return std::string(p.param == caller::shell ? "Shell" : "Cron");
                         });

// Writes the whole archive.
zalw::bytes whole(const zalw::archive_plan& arc) { return zalw::build_archive(arc); }

// One archive, a way to turn it into damaged bytes, and what the pattern should then do.
// `bytes_of` is kept apart from `arc` because a cut can be made only in the finished bytes. An
// empty `said` and `removed` mean that the run stopped outside any entry and no file is to go.
struct fatal_case {
  const char* name;
  zalw::archive_plan arc;
  std::function<zalw::bytes(const zalw::archive_plan&)> bytes_of;
  std::string said;     // what the pattern prints
  std::string removed;  // the file it deletes, relative to run/
  std::string fatal;    // the message that ended the run
};

std::vector<fatal_case> fatal_cases() {
  zalw::archive_plan bad_header =
      e2e::archive_of({e2e::make_entry("DOCS\\FIRST.TXT", "first\n", 1, 1),
                       e2e::make_entry("DOCS\\NEXT.TXT", "n\n")});
  // Only the second header is spoiled, so FIRST.TXT is complete before the run stops.
  bad_header.entries[1].header.bad_header_crc = true;
  // At 39 characters the name is wider than the 25 of the column, so no padding marks its end.
  // With the spaces inside it, a pattern that cuts at the first space or at a fixed column gets it
  // wrong.
  const std::string long_name = "A DIRECTORY OF LONG NAME\\AND A FILE.BIN";
  std::vector<fatal_case> cases;
  cases.push_back({"ABadCode",
                   e2e::archive_of({e2e::make_entry("DOCS\\FIRST.TXT", "first\n", 1, 1),
                                    bad_code_entry("DOCS\\BAD.TXT")}),
                   whole, "stopped inside DOCS/BAD.TXT\n", "DOCS/BAD.TXT", "Bad Huffman code"});
  cases.push_back({"CutInStoredData",
                   e2e::archive_of({e2e::make_entry("DOCS\\FIRST.TXT", "first\n", 1, 1),
                                    e2e::make_entry("DOCS\\CUT.BIN", text_of(50000, 'a'))}),
                   [](const zalw::archive_plan& arc) { return cut_in_entry(arc, 1, 20000); },
                   "stopped inside DOCS/CUT.BIN\n", "DOCS/CUT.BIN",
                   "Can't read file or unexpected end of file"});
  // Host 2 with type 0 puts "Binary file!" on the line behind the name. The pattern has to take
  // that off again, and with only 100 bytes kept there is little progress output to lean on.
  cases.push_back({"CutInABinaryFileFromAnotherSystem",
                   e2e::archive_of({e2e::make_entry("DOCS\\FIRST.TXT", "first\n", 1, 1),
                                    e2e::make_entry(long_name, text_of(50000, 'a'), 0, 0, 2)}),
                   [](const zalw::archive_plan& arc) { return cut_in_entry(arc, 1, 100); },
                   "stopped inside A DIRECTORY OF LONG NAME/AND A FILE.BIN\n",
                   "A DIRECTORY OF LONG NAME/AND A FILE.BIN",
                   "Can't read file or unexpected end of file"});
  // The archive stores 0x9A and 0x81, the disk has Ü and ü in UTF-8. The file to delete is found
  // only if the pattern uses the name as zalx printed it, also under the C locale.
  cases.push_back({"CutInACodePage437Name",
                   e2e::archive_of({e2e::make_entry("DOCS\\FIRST.TXT", "first\n", 1, 1),
                                    e2e::make_entry("M\x9aLL\\\x81"
                                                    "BER.BIN",
                                                    text_of(50000, 'a'))}),
                   [](const zalw::archive_plan& arc) { return cut_in_entry(arc, 1, 20000); },
                   "stopped inside M\u00DCLL/\u00FC"
                   "BER.BIN\n",
                   "M\u00DCLL/\u00FC"
                   "BER.BIN",
                   "Can't read file or unexpected end of file"});
  // The damage lies in a header after a finished entry. FIRST.TXT is the last file named in the
  // log, and deleting it would lose good data.
  cases.push_back({"BetweenEntries", bad_header, whole, "", "", "Header CRC error!"});
  return cases;
}

void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.name; }

class FatalEntry : public testing::TestWithParam<std::tuple<fatal_case, caller>> {};

TEST_P(FatalEntry, TheEntryAFatalMessageStoppedIn) {
  const fatal_case& c = std::get<0>(GetParam());
  shell_dir dir;
  zalw::write_file(dir.at("backup.zal"), c.bytes_of(c.arc));
  // zalx does not make directories itself, so the ones any case needs are made for each of them;
  // those not needed do no harm.
  ASSERT_EQ(::mkdir(dir.at("DOCS").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.at("A DIRECTORY OF LONG NAME").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.at("M\u00DCLL").c_str(), 0755), 0);
  EXPECT_EQ(run_shell(dir, dir.run(), snippet("ending")).out, "stopped: " + c.fatal + "\n");
  if (!c.removed.empty()) {
    // Shows that the broken file is really there before the pattern runs. Without it the check for
    // its absence below could pass on a file that never existed.
    EXPECT_TRUE(e2e::path_exists(dir.at(c.removed)));
  }
  const e2e::run_result r =
      run_shell(dir, dir.run(), snippet("fatal-entry"), std::get<1>(GetParam()));
  EXPECT_EQ(r.out, c.said);
  EXPECT_EQ(r.err, "");
  if (!c.removed.empty()) {
    EXPECT_FALSE(e2e::path_exists(dir.at(c.removed)));
  }
  // The entry finished before the damage must survive in each case, the one between entries
  // included.
  EXPECT_EQ(e2e::read_bytes(dir.at("DOCS/FIRST.TXT")), "first\n");
}

// Five kinds of damage with two callers each make ten tests. Names for cron get an ending, as
// GoogleTest needs them to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(ReadmePatterns, FatalEntry,
                         testing::Combine(testing::ValuesIn(fatal_cases()),
                                          testing::ValuesIn(CALLERS)),
                         [](const testing::TestParamInfo<std::tuple<fatal_case, caller>>& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == caller::shell ? "" : "UnderCron");
                         });

class FullStoredNames : public testing::TestWithParam<caller> {};

TEST_P(FullStoredNames, AreTheNamesAsStored) {
  shell_dir dir;
  e2e::write_archive(
      dir.at("backup.zal"),
      e2e::archive_of({e2e::make_entry("DOCS\\SUB\\A.TXT", "a\n", 1, 1),
                       e2e::make_entry("MY DOCS\\READ ME.TXT", "r\n", 4, 1),
                       e2e::make_entry("M\x9aLL\\\x81"
                                       "BER.TXT",
                                       text_of(70000, 'a'), 0, 1),
                       e2e::make_entry("A DIRECTORY OF LONG NAME\\AND A FILE.BIN", "l", 2),
                       encrypted_entry("SECRET\\S.TXT"), e2e::make_entry("TOP.TXT", "t\n", 3, 1),
                       crc_error_entry("BAD\\X.TXT")}));
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("names"), GetParam());
  // Names come with backslashes, as stored, and in archive order. The encrypted entry is missing
  // from the list, while the one with a wrong CRC is there, because its data was read. The large
  // stored entry brings many progress marks, none of which may end up in its name.
  EXPECT_EQ(r.out,
            "DOCS\\SUB\\A.TXT\n"
            "MY DOCS\\READ ME.TXT\n"
            "M\u00DCLL\\\u00FC"
            "BER.TXT\n"
            "A DIRECTORY OF LONG NAME\\AND A FILE.BIN\n"
            "TOP.TXT\n"
            "BAD\\X.TXT\n");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(ReadmePatterns, FullStoredNames, testing::ValuesIn(CALLERS),
                         [](const testing::TestParamInfo<caller>& p) {
                           return std::string(p.param == caller::shell ? "Shell" : "Cron");
                         });

// "An archive behind a long stub": cut where a header's first two bytes
// stand, one place after the other, until zalx takes the rest.
struct stub_case {
  const char* name;
  // Each place must leave room for two bytes inside the 30000 of the stub, since the test
  // overwrites characters there.
  std::vector<std::size_t> marks;  // places of 0x60 0xEA in the stub
  std::size_t cut;                 // where the pattern cuts
};

void PrintTo(const stub_case& c, std::ostream* os) { *os << c.name; }

class LongStub : public testing::TestWithParam<stub_case> {};

TEST_P(LongStub, IsCutOff) {
  constexpr std::size_t STUB = 30000;
  shell_dir dir;
  // Letters only: no 0x60 but where a mark is put.
  std::string stub = text_of(static_cast<int>(STUB), 'a');
  for (char& c : stub) c = static_cast<char>('a' + (c - 'a') % 26);
  // Replaces two bytes by two, so the stub keeps its length and the archive still starts at 30000.
  for (std::size_t at : GetParam().marks) stub.replace(at, 2, "\x60\xea");
  const zalw::bytes archive =
      zalw::build_archive(e2e::archive_of({e2e::make_entry("A.TXT", "alpha\n", 1, 1)}));
  const std::string whole = stub + std::string(archive.begin(), archive.end());
  e2e::write_bytes(dir.at("backup.exe"), whole);
  // As it stands, the archive is too far in.
  EXPECT_EQ(e2e::run_zalx(dir.run(), {"l", "backup.exe"}).status, 1);
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("stub"));
  EXPECT_EQ(r.out, "backup.zal: the file from byte " + std::to_string(GetParam().cut) + " on\n");
  EXPECT_EQ(r.err, "");
  // Compared with == inside EXPECT_TRUE, so that a failure does not print many kilobytes of binary
  // data.
  EXPECT_TRUE(e2e::read_bytes(dir.at("backup.zal")) == whole.substr(GetParam().cut));
  EXPECT_EQ(e2e::list_dir(dir.run()), (std::vector<std::string>{"backup.exe", "backup.zal"}));
}

// A mark at 100 leaves 29900 bytes before the archive, which is still too far in, so the pattern
// goes on to 30000, the real header. A mark at 20000 leaves 10000, which zalx accepts as a stub:
// the cut stays there, and the result is a working archive with some stub before it.
INSTANTIATE_TEST_SUITE_P(ReadmePatterns, LongStub,
                         testing::Values(stub_case{"NoMarkInTheStub", {}, 30000},
                                         stub_case{"AMarkFarBefore", {100}, 30000},
                                         stub_case{"AMarkNearBefore", {100, 20000}, 20000}),
                         [](const testing::TestParamInfo<stub_case>& p) {
                           return std::string(p.param.name);
                         });

// The entries of a nested archive, every method.
std::vector<zalw::entry_plan> nested_entries() {
  // One entry for each of the methods 0 to 4. DOCS comes back after other directories and DEEP
  // holds directories only down to its fourth level, so a script must cope with repeated parents
  // and with parents that no file names directly.
  return {e2e::make_entry("DOCS\\SUB\\A.TXT", text_of(30000, 'a'), 1, 1),
          e2e::make_entry("DOCS\\B.BIN", text_of(70000, 'b'), 0),
          e2e::make_entry("TOP.TXT", "top\n", 2, 1),
          e2e::make_entry("DEEP\\1\\2\\3\\C.BIN", text_of(5000, 'c'), 3),
          e2e::make_entry("DOCS\\SUB\\D.BIN", text_of(40000, 'd'), 4)};
}

// What `zalx x ARCHIVE` prints in a new directory `where` in which `dirs`
// have been made: the reference for the example script.
e2e::run_result reference_run(const std::string& where, const std::vector<std::string>& dirs,
                              const std::string& archive = "../backup") {
  // `where` must not exist yet, and mkdir makes one level at a time, so `dirs` has to list a
  // parent before its children. `archive` is looked up from inside `where`: with the default, the
  // archive lies beside it.
  if (::mkdir(where.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + where);
  for (const std::string& d : dirs)
    if (::mkdir((where + "/" + d).c_str(), 0755) != 0) throw std::runtime_error("mkdir " + d);
  return e2e::run_zalx(where, {"x", archive});
}

TEST(ReadmePatterns, AnArchiveWithDirectories) {
  shell_dir dir;
  e2e::write_archive(dir.at("backup.zal"), e2e::archive_of(nested_entries()));
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("nested"));
  const std::vector<std::string> dirs{"DEEP",       "DEEP/1", "DEEP/1/2",
                                      "DEEP/1/2/3", "DOCS",   "DOCS/SUB"};
  // The run in unpacked/ names the archive ../backup, as the reference does.
  const e2e::run_result expected = reference_run(dir.at("reference"), dirs);
  // The output is compared with a real run instead of a written text, so the progress marks of
  // five methods need not be known here.
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(dir.at("unpacked")), tree(dir.at("reference")));
  EXPECT_EQ(e2e::read_bytes(dir.at("unpacked/DOCS/SUB/D.BIN")), text_of(40000, 'd'));
}

TEST(ReadmePatterns, ABatchOfArchives) {
  shell_dir dir;
  ASSERT_EQ(::mkdir(dir.at("incoming").c_str(), 0755), 0);
  e2e::write_archive(dir.at("incoming/nested.zal"), e2e::archive_of(nested_entries()));
  // The bad code sits in the second of three entries. The run ends there, so the tree below has
  // damaged/B with the file that was begun and no damaged/C.
  e2e::write_archive(
      dir.at("incoming/damaged.zal"),
      e2e::archive_of({e2e::make_entry("A\\ONE.TXT", "one\n", 1, 1), bad_code_entry("B\\TWO.TXT"),
                       e2e::make_entry("C\\THREE.TXT", "three\n")}));
  e2e::write_archive(dir.at("incoming/flat.zal"),
                     e2e::archive_of({e2e::make_entry("F.TXT", "f\n", 1, 1)}));
  // From DOS: upper case.
  e2e::write_archive(dir.at("incoming/ARC01.ZAL"),
                     e2e::archive_of({e2e::make_entry("DOS\\D.TXT", "d\n", 1, 1)}));
  e2e::write_bytes(dir.at("incoming/notes.txt"), "not an archive\n");
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("batch"));
  // Each line ends with the last line of that archive's log, which is the count of files or the
  // fatal message. A failed archive must not keep the ones after it from being unpacked.
  EXPECT_EQ(r.out,
            "incoming/ARC01.ZAL: status 0,     1 file(s)\n"
            "incoming/damaged.zal: status 1, Bad Huffman code\n"
            "incoming/flat.zal: status 0,     1 file(s)\n"
            "incoming/nested.zal: status 0,     5 file(s)\n");
  EXPECT_EQ(r.err, "");
  // Each archive gets a directory and a log named without its extension, whatever its case.
  // notes.txt leaves neither.
  EXPECT_EQ(tree(dir.at("out")), (std::vector<std::string>{"ARC01.log",
                                                           "ARC01/",
                                                           "ARC01/DOS/",
                                                           "ARC01/DOS/D.TXT",
                                                           "damaged.log",
                                                           "damaged/",
                                                           "damaged/A/",
                                                           "damaged/A/ONE.TXT",
                                                           "damaged/B/",
                                                           "damaged/B/TWO.TXT",
                                                           "flat.log",
                                                           "flat/",
                                                           "flat/F.TXT",
                                                           "nested.log",
                                                           "nested/",
                                                           "nested/DEEP/",
                                                           "nested/DEEP/1/",
                                                           "nested/DEEP/1/2/",
                                                           "nested/DEEP/1/2/3/",
                                                           "nested/DEEP/1/2/3/C.BIN",
                                                           "nested/DOCS/",
                                                           "nested/DOCS/B.BIN",
                                                           "nested/DOCS/SUB/",
                                                           "nested/DOCS/SUB/A.TXT",
                                                           "nested/DOCS/SUB/D.BIN",
                                                           "nested/TOP.TXT"}));
  EXPECT_EQ(e2e::read_bytes(dir.at("out/damaged/A/ONE.TXT")), "one\n");
}

TEST(ReadmePatterns, ABatchOfNoArchivesMakesNothing) {
  shell_dir dir;
  ASSERT_EQ(::mkdir(dir.at("incoming").c_str(), 0755), 0);
  const e2e::run_result r = run_shell(dir, dir.run(), snippet("batch"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Not even the output directory may be made when there is nothing to unpack.
  EXPECT_EQ(tree(dir.run()), std::vector<std::string>{"incoming/"});
}

// An extraction log with a large stored entry, a binary entry from another
// system and a name in code page 437: what col -bx and less make of it.
struct log_fixture {
  // Making the fixture writes the archive and the expected text but runs nothing: a test has to
  // run a pattern such as "ending" first to get x.log.
  shell_dir dir;
  std::string clean;  // the log as the terminal showed it
  log_fixture() {
    e2e::write_archive(dir.at("backup.zal"),
                       e2e::archive_of({e2e::make_entry("BIG.BIN", text_of(300000, 'a')),
                                        e2e::make_entry("UNIX.BIN", text_of(40000, 'u'), 1, 0, 2),
                                        e2e::make_entry("\x9a"
                                                        "BER.TXT",
                                                        "u\n", 4, 1),
                                        crc_error_entry("BAD.TXT")}));
    // Written without progress marks, which zalx covers again with backspaces and later text. The
    // name in code page 437 is padded by characters, as its Ü takes two bytes.
    clean = e2e::archive_lines("BACKUP.ZAL", e2e::ARCHIVE_DATES) + "Extracting " + pad("BIG.BIN") +
            "  CRC OK\n" + "Extracting " + pad("UNIX.BIN") + "  Binary file!  CRC OK\n" +
            "Extracting " +
            pad_chars(
                "\u00DC"
                "BER.TXT") +
            "  CRC OK\n" + "Extracting " + pad("BAD.TXT") + "  CRC error!\n" +
            "    4 file(s)\n\nFound     1 error(s)!\n";
  }
};

class ColLog : public testing::TestWithParam<caller> {};

TEST_P(ColLog, ShowsTheLogAsTheTerminalDid) {
  log_fixture f;
  run_shell(f.dir, f.dir.run(), snippet("ending"));
  // Makes sure that the raw log does hold progress marks with backspaces. If it had none, a col
  // that did nothing would pass as well.
  ASSERT_NE(e2e::read_bytes(f.dir.at("x.log")).find(")\b\b\b"), std::string::npos);
  const e2e::run_result r = run_shell(f.dir, f.dir.run(), snippet("col"), GetParam());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The result must match byte for byte, so blanks left at the end of a line by covered progress
  // marks would fail the test.
  EXPECT_EQ(e2e::read_bytes(f.dir.at("x.txt")), f.clean);
}

INSTANTIATE_TEST_SUITE_P(ReadmePatterns, ColLog, testing::ValuesIn(CALLERS),
                         [](const testing::TestParamInfo<caller>& p) {
                           return std::string(p.param == caller::shell ? "Shell" : "Cron");
                         });

// "less x.log" on a terminal of 50 lines: the screen shows each line as the
// terminal did (less may show a letter that covers progress characters in
// bold: the attributes are taken out here).
TEST(ReadmePatterns, LessShowsTheLogAsTheTerminalDid) {
  if (!have("less")) GTEST_SKIP() << "less not installed";
  log_fixture f;
  run_shell(f.dir, f.dir.run(), snippet("ending"));
  // The arrays for execve are made before the fork, so that the child has only chdir and exec to
  // do. `env` and `words` own the characters and stay in scope until the end.
  std::vector<std::string> env = f.dir.environment();
  std::vector<std::string> words{"/bin/sh", "-c", "less x.log"};
  std::vector<char*> argv = pointers(words);
  std::vector<char*> envp = pointers(env);
  int master = -1;
  winsize size{};
  // With 50 rows the whole log fits on one screen, so less reaches its end without a key being
  // pressed; 132 columns keep long lines from wrapping.
  size.ws_row = 50;
  size.ws_col = 132;
  const std::string cwd = f.dir.run();
  // The child gets the new terminal as standard input, output and error. On a pipe less would
  // merely copy the file, and the test would show nothing about its screen.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit is used on failure because exit would run the test program's own clean-up and flush
    // its buffers a second time from the child.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve("/bin/sh", argv.data(), envp.data());
    ::_exit(127);
  }
  std::string screen;
  // Collects output until "(END)" shows, the time is up or the terminal gives no more. It returns
  // nothing in any of these cases: the comparison of the text at the end of the test decides.
  const auto read_for = [&](int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // The time left is worked out anew for each poll, so many small pieces of output cannot
      // stretch the wait beyond `ms`.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd fd{master, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return;
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      // On Linux a read from the master side fails, rather than giving 0, once the child has
      // closed the terminal; both end the loop.
      if (got <= 0) return;
      screen.append(buffer, static_cast<std::size_t>(got));
      // The whole text so far is searched and not just the last piece, as "(END)" may be split
      // between two reads.
      if (screen.find("(END)") != std::string::npos) return;
    }
  };
  read_for(10000);
  EXPECT_EQ(::write(master, "q", 1), 1);
  int status = 0;
  pid_t ended = 0;
  // Goes on reading while it waits, because less could block on a full terminal buffer when it
  // restores the screen. Each turn waits about 50 ms at most, so the loop gives up after some 5
  // seconds.
  for (int tries = 0; tries < 100 && ended == 0; ++tries) {
    pollfd fd{master, POLLIN, 0};
    char buffer[4096];
    // After a hang-up poll returns at once and read fails; the short sleep keeps the tries from
    // being used up before less has ended.
    if (::poll(&fd, 1, 50) > 0 && ::read(master, buffer, sizeof buffer) <= 0) ::usleep(10000);
    ended = ::waitpid(pid, &status, WNOHANG);
  }
  // A less that hangs is killed and waited for, so no process outlives the test.
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "less did not end on q";
  }
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The text without terminal controls: escape sequences and CRs.
  std::string text;
  // Keeps the visible characters in the order in which less wrote them. That is enough here
  // because the log is drawn once, from top to bottom.
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\r') continue;
    if (screen[i] != '\x1b') {
      text += screen[i];
      continue;
    }
    // A sequence "ESC [" runs up to its final byte, which lies between '@' and '~'. For ESC [ 1 m
    // the index moves to the '1', the inner loop stops on the 'm', and the outer loop steps past
    // it.
    if (i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
    } else {
      ++i;  // ESC = and ESC > and their like
    }
  }
  // The final newline is left out of the comparison, since less decides itself how it gets from
  // the last line to its prompt.
  EXPECT_NE(text.find(f.clean.substr(0, f.clean.size() - 1)), std::string::npos) << text;
}

TEST(ReadmePatterns, OutputThroughStdbufIsTheSame) {
#ifndef ZALX_FAIL_ALLOC_SHIM
  GTEST_SKIP() << "stdbuf preloads a library: only for a zalx run directly, unsanitized";
#else
  log_fixture f;
  const e2e::run_result plain = e2e::run_zalx(f.dir.run(), {"x", "backup"});
  // Files from the first run have to go, or the second would report each as existing and skip it,
  // and the two outputs would differ for that reason alone.
  for (const std::string& name : e2e::list_dir(f.dir.run()))
    if (name != "backup.zal") std::filesystem::remove(f.dir.at(name));
  const e2e::run_result r = run_shell(f.dir, f.dir.run(), snippet("stdbuf"));
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "");
  // The log must hold the same bytes as what was shown, so the pattern neither loses nor doubles
  // output on its way to both places.
  EXPECT_EQ(e2e::read_bytes(f.dir.at("x.log")), plain.out);
#endif
}

// The number of write calls zalx made, read from /proc while it is a
// zombie: `stdbuf -oL` writes each line as it ends, a plain run into a pipe
// writes blocks of 4 KiB.
#ifdef ZALX_FAIL_ALLOC_SHIM
long write_calls(const std::string& cwd, std::vector<std::string> words, std::string& out) {
  // Made before the fork, while `words` stays in scope to own the characters.
  std::vector<char*> argv = pointers(words);
  // O_CLOEXEC closes the child's spare copies of both ends at exec. The copy made by dup2 as
  // descriptor 1 does not inherit the flag and stays open as standard output.
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(out_pipe[1], 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  char buffer[8192];
  // Reads to the end of the output, which comes only because the parent has closed its own copy of
  // the write end. Draining the pipe also keeps the child from blocking on a full one. An
  // interrupted read is tried again.
  for (ssize_t got; (got = ::read(out_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out_pipe[0]);
  // WNOWAIT reports the end of the child but leaves it unreaped, so its /proc entry is still there
  // to read. A plain waitpid at this point would remove it.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  // Stays -1 if the file cannot be opened or has no "syscw:" line; the caller skips the test on
  // that instead of failing.
  long calls = -1;
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  // The file consists of pairs such as "syscw: 12", so a word and a number are read in turn.
  // stdbuf starts its command by exec in the same process, so the count under this process number
  // is zalx's in both uses.
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscw:") calls = value;
  }
  // This second wait reaps the child that waitid left as a zombie.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return calls;
}
#endif

TEST(ReadmePatterns, StdbufPassesEachLineOnAsItEnds) {
#ifndef ZALX_FAIL_ALLOC_SHIM
  GTEST_SKIP() << "stdbuf preloads a library: only for a zalx run directly, unsanitized";
#else
  log_fixture f;
  std::string plain;
  // The command is "t" and not "x", as the writes of extracted files would be counted along with
  // those of the output.
  const long plain_calls = write_calls(f.dir.run(), {ZALX_BINARY, "t", "backup"}, plain);
  if (plain_calls < 0) GTEST_SKIP() << "no write counts in /proc/PID/io";
  std::string lined;
  const long lined_calls =
      write_calls(f.dir.run(), {"stdbuf", "-oL", ZALX_BINARY, "t", "backup"}, lined);
  EXPECT_EQ(lined, plain);
  const auto lines = static_cast<long>(std::count(plain.begin(), plain.end(), '\n'));
  // Rounds up to whole blocks of 4096: 5000 bytes give (5000 + 4095) / 4096 = 2.
  const auto blocks = static_cast<long>((plain.size() + 4095) / 4096);
  // The plain run must need no more writes than its output has blocks, and fewer than it has
  // lines; the run through stdbuf must make at least one for each line. Without the middle check
  // the last one would not prove that stdbuf changed anything.
  EXPECT_LE(plain_calls, blocks);
  EXPECT_LT(plain_calls, lines);
  EXPECT_GE(lined_calls, lines);
#endif
}

// --- the example script ------------------------------------------------------

TEST(ExtractWithDirs, NestedArchiveOfEveryMethod) {
  shell_dir dir;
  // The archive lies beside run/ and the reference is made there too, so "../backup" means the
  // same file from both and the two outputs can match to the letter. It also keeps the archive out
  // of the tree of run/.
  e2e::write_archive(dir.at("../backup.zal"), e2e::archive_of(nested_entries()));
  const e2e::run_result r = run_script(dir, dir.run(), {"../backup"});
  const e2e::run_result expected = reference_run(
      dir.base() + "/reference", {"DEEP", "DEEP/1", "DEEP/1/2", "DEEP/1/2/3", "DOCS", "DOCS/SUB"});
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(dir.run()), tree(dir.base() + "/reference"));
  // The output and tree checks say nothing about contents, so each file is compared with the plain
  // data its entry was made from.
  for (const zalw::entry_plan& e : nested_entries()) {
    std::string path = e.header.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(e2e::read_bytes(dir.at(path)), std::string(e.plain.begin(), e.plain.end())) << path;
  }

  // Again: the directories are there, every file exists and is kept.
  const e2e::run_result again = run_script(dir, dir.run(), {"../backup"});
  const e2e::run_result expected_again =
      e2e::run_zalx(dir.base() + "/reference", {"x", "../backup"});
  EXPECT_EQ(again.out, expected_again.out);
  EXPECT_NE(again.out.find("exists, Skipped"), std::string::npos);
  // Skipped files count as errors, hence status 1 although nothing is damaged. The empty standard
  // error shows that directories already there are no complaint for the script.
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "");
}

// In a person's shell and under cron's C locale alike.
class ScriptNames : public testing::TestWithParam<caller> {};

TEST_P(ScriptNames, WithSpacesAndCodePage437) {
  shell_dir dir;
  // The names are built to mislead a script that reads them out of the output: blanks at both ends
  // of a directory, two blanks in a row, and "(|)" and "(\)", which look like progress marks. The
  // backslash in "ODD (\)" is a separator, so that one means a directory "ODD (" with ")" inside.
  e2e::write_archive(dir.at("../backup.zal"),
                     e2e::archive_of({e2e::make_entry("MY DOCS\\NOTES 1\\READ ME.TXT", "r\n", 1, 1),
                                      e2e::make_entry(" LEAD\\A.TXT", "a\n", 0, 1),
                                      e2e::make_entry("TRAIL \\B.TXT", "b\n", 4, 1),
                                      e2e::make_entry("ODD (\\)\\C.TXT", "c\n", 0, 1),
                                      e2e::make_entry("TWO  (|) SPACES\\D.TXT", "d\n", 2, 1),
                                      e2e::make_entry("M\x9aLL\\\x81"
                                                      "BER\\\x94L.TXT",
                                                      "o\n", 0, 1),
                                      e2e::make_entry("\xc9\xcd\xbb BOX\\E.BIN", "e", 3),
                                      e2e::make_entry("caf\xe9\\F.TXT", "f\n", 0, 1, 2)}));
  const e2e::run_result r = run_script(dir, dir.run(), {"../backup"}, GetParam());
  // Parents come first, as reference_run makes them in this order. The name from host 2 is not
  // converted from code page 437: "caf" with 0xE9 comes out as "cafi", because 0xE9 without its
  // top bit is 0x69, the letter i.
  const std::vector<std::string> dirs{"MY DOCS",
                                      "MY DOCS/NOTES 1",
                                      " LEAD",
                                      "TRAIL ",
                                      "ODD (",
                                      "ODD (/)",
                                      "TWO  (|) SPACES",
                                      "M\u00DCLL",
                                      "M\u00DCLL/\u00FC"
                                      "BER",
                                      "\u2554\u2550\u2557 BOX",
                                      "cafi"};
  const e2e::run_result expected = reference_run(dir.base() + "/reference", dirs);
  // If the script got a single directory name wrong, zalx would report that it can't open the
  // file, and the output would differ from the reference as well as the tree.
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(dir.run()), tree(dir.base() + "/reference"));
  EXPECT_EQ(e2e::read_bytes(dir.at("M\u00DCLL/\u00FC"
                                   "BER/\u00F6L.TXT")),
            "o\n");
  EXPECT_EQ(e2e::read_bytes(dir.at("ODD (/)/C.TXT")), "c\n");
}

INSTANTIATE_TEST_SUITE_P(ExtractWithDirs, ScriptNames, testing::ValuesIn(CALLERS),
                         [](const testing::TestParamInfo<caller>& p) {
                           return std::string(p.param == caller::shell ? "Shell" : "Cron");
                         });

// Names that zalx refuses, entries that it passes over, and a symbolic link
// and a file in the way: no directory for any of them, nothing written
// outside run/, and zalx x reports each as it would without the script.
TEST(ExtractWithDirs, HostileNamesGetNoDirectory) {
  shell_dir dir;
  // Beside run/ and thus outside what the archive may touch. keep.txt inside makes it visible if
  // anything is added or removed there.
  const std::string outside = dir.base() + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  e2e::write_bytes(outside + "/keep.txt", "keep\n");
  zalw::entry_plan slashes = e2e::make_entry("/ROOT/F.TXT", "f\n", 0, 1);
  zalw::entry_plan directory_entry = e2e::make_entry("MADE\\BY\\TYPE", "");
  directory_entry.header.entry_type = 3;
  zalw::entry_plan version = e2e::make_entry("NEWER\\V.TXT", "v\n", 0, 1);
  version.header.needed_version = 9;
  // GOOD\G.TXT is the one entry with a directory that should be made. LAST.TXT at the end shows
  // that the run gets past the refused names, and the name with a control byte checks that the
  // script copes with it without stopping.
  const std::vector<zalw::entry_plan> entries{e2e::make_entry("..\\EVIL\\A.TXT", "a\n", 0, 1),
                                              e2e::make_entry("\\ABS\\B.TXT", "b\n", 0, 1),
                                              e2e::make_entry("C:\\WIN\\C.TXT", "c\n", 0, 1),
                                              e2e::make_entry("OK\\..\\..\\D.TXT", "d\n", 0, 1),
                                              e2e::make_entry("SUB\\..\\E.TXT", "e\n", 0, 1),
                                              e2e::make_entry("DOTDOT\\..", "x\n", 0, 1),
                                              e2e::make_entry("A:B\\E.TXT", "e\n", 0, 1),
                                              slashes,
                                              e2e::make_entry("GOOD\\G.TXT", "g\n", 1, 1),
                                              e2e::make_entry("LINK\\SUB\\H.TXT", "h\n", 0, 1),
                                              e2e::make_entry("FILE\\I.TXT", "i\n", 0, 1),
                                              encrypted_entry("SECRET\\J.TXT"),
                                              e2e::make_entry("NEW\\K.TXT", "k\n", 7, 1),
                                              version,
                                              directory_entry,
                                              e2e::make_entry("TRAIL\\", "t\n", 0, 1),
                                              e2e::make_entry("DOT\\.", "t\n", 0, 1),
                                              e2e::make_entry("CTL\x01"
                                                              "DIR\\M.TXT",
                                                              "m\n", 0, 1),
                                              e2e::make_entry("Q?DIR\\N.TXT", "n\n", 0, 1, 2),
                                              e2e::make_entry("LAST.TXT", "last\n", 0, 1)};
  e2e::write_archive(dir.at("../backup.zal"), e2e::archive_of(entries));
  // Puts the same link and file into both directories, so that zalx meets the same obstacles with
  // the script and without it.
  const auto prepare = [&](const std::string& where) {
    ASSERT_EQ(::symlink(outside.c_str(), (where + "/LINK").c_str()), 0);
    e2e::write_bytes(where + "/FILE", "file\n");
  };
  prepare(dir.run());
  const e2e::run_result r = run_script(dir, dir.run(), {"../backup"});

  const std::string reference = dir.base() + "/reference";
  ASSERT_EQ(::mkdir(reference.c_str(), 0755), 0);
  prepare(reference);
  // Only GOOD is made for the reference. If the script left out a directory it should make, or
  // made another that lets a file through, the outputs would differ.
  ASSERT_EQ(::mkdir((reference + "/GOOD").c_str(), 0755), 0);
  const e2e::run_result expected = e2e::run_zalx(reference, {"x", "../backup"});
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 1);
  // Directories without a file in them show here too. "LINK" without a '/' means that it is still
  // the link and was not replaced by a directory.
  EXPECT_EQ(tree(dir.run()),
            (std::vector<std::string>{"FILE", "GOOD/", "GOOD/G.TXT", "LAST.TXT", "LINK"}));
  EXPECT_EQ(e2e::list_dir(outside), std::vector<std::string>{"keep.txt"});
  // A name such as "..\EVIL\A.TXT" would land here, one level above run/, so this directory is
  // listed as a whole.
  EXPECT_EQ(e2e::list_dir(dir.base()),
            (std::vector<std::string>{"backup.zal", "bin", "outside", "reference", "run"}));
  // The two in the way are named once each on standard error.
  EXPECT_EQ(r.err,
            "extract-with-dirs.sh: LINK is a symbolic link: no directory made for LINK/SUB\n"
            "extract-with-dirs.sh: FILE is not a directory: no directory made for FILE\n");
}

// Another process swaps each directory the script makes for a link to a
// directory outside, right after the mkdir (a `mkdir` first on PATH plays
// it): the script does not go through the link, so nothing is made
// outside, and zalx x reports the entries below it as it would.
TEST(ExtractWithDirs, ADirectorySwappedForALinkIsLeftOut) {
  shell_dir dir;
  const std::string outside = dir.base() + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  const std::string moved = dir.base() + "/moved";
  // Runs the real mkdir with the same arguments and ends with its status if that fails. The empty
  // loop leaves the last argument, the new directory, in `last`. If the place for the moved
  // directory is already taken, it stops there, so only the first directory made is swapped: that
  // is A, before the script comes to A/B.
  e2e::write_bytes(dir.bin() + "/mkdir",
                   "#!/bin/sh\n/bin/mkdir \"$@\" || exit\nfor last; do :; done\n"
                   "[ -e '" +
                       moved +
                       "' ] && exit 0\n"
                       "/bin/mv -- \"$last\" '" +
                       moved + "' && /bin/ln -s '" + outside + "' \"$last\"\n");
  // bin/ stands first on the PATH that shell_dir sets, so once this file has execute permission, a
  // plain `mkdir` in the script finds it before the system's.
  ASSERT_EQ(::chmod((dir.bin() + "/mkdir").c_str(), 0755), 0);
  e2e::write_archive(dir.at("../backup.zal"),
                     e2e::archive_of({e2e::make_entry("A\\B\\C.TXT", "c\n", 0, 1),
                                      e2e::make_entry("TOP.TXT", "top\n", 0, 1)}));
  const e2e::run_result r = run_script(dir, dir.run(), {"../backup"});
  EXPECT_EQ(r.err, "extract-with-dirs.sh: A was replaced meanwhile: no directory made for A/B\n");
  EXPECT_EQ(r.status, 1);
  // Without A/B the entry cannot be written, which gives the status 1. TOP.TXT needs no directory
  // and is still extracted.
  EXPECT_NE(r.out.find("Can't open A/B/C.TXT\n"), std::string::npos) << r.out;
  EXPECT_EQ(e2e::list_dir(outside), std::vector<std::string>{});
  // The original directory, now under its new name, must be empty too: B may appear neither behind
  // the link nor in the place A was moved to.
  EXPECT_EQ(e2e::list_dir(moved), std::vector<std::string>{});
  EXPECT_EQ(tree(dir.run()), (std::vector<std::string>{"A", "TOP.TXT"}));
}

struct damaged_case {
  const char* name;
  zalw::archive_plan arc;
  std::function<zalw::bytes(const zalw::archive_plan&)> bytes_of;
  // Used to prepare the reference. Comparing its tree with that of run/ shows a directory too many
  // as well as one too few, even where it holds no file.
  std::vector<std::string> dirs;  // the directories made
};

std::vector<damaged_case> damaged_cases() {
  zalw::archive_plan bad_header = e2e::archive_of({e2e::make_entry("A\\ONE.TXT", "one\n", 1, 1),
                                                   e2e::make_entry("B\\TWO.TXT", "two\n"),
                                                   e2e::make_entry("C\\THREE.TXT", "three\n")});
  // With the second header spoiled, the names from there on cannot be relied on, so A is the one
  // directory expected.
  bad_header.entries[1].header.bad_header_crc = true;
  std::vector<damaged_case> cases;
  // The bad code turns up while TWO.TXT is being written. zalx needs B for that, but it never gets
  // to the third entry and so C must not be made.
  cases.push_back(
      {"ABadCode",
       e2e::archive_of({e2e::make_entry("A\\ONE.TXT", "one\n", 1, 1), bad_code_entry("B\\TWO.TXT"),
                        e2e::make_entry("C\\THREE.TXT", "three\n")}),
       whole,
       {"A", "B"}});
  cases.push_back({"ABadHeader", bad_header, whole, {"A"}});
  cases.push_back({"CutShort",
                   e2e::archive_of({e2e::make_entry("A\\ONE.TXT", "one\n", 1, 1),
                                    e2e::make_entry("B\\TWO.BIN", text_of(60000, 'b')),
                                    e2e::make_entry("C\\THREE.TXT", "three\n")}),
                   [](const zalw::archive_plan& arc) { return cut_in_entry(arc, 1, 30000); },
                   {"A", "B"}});
  // A wrong CRC does not end the run, unlike the cases before it, so the directory after the
  // damaged entry is made as well.
  cases.push_back(
      {"ACrcError",
       e2e::archive_of({e2e::make_entry("A\\ONE.TXT", "one\n", 1, 1), crc_error_entry("B\\TWO.TXT"),
                        e2e::make_entry("C\\THREE.TXT", "three\n")}),
       whole,
       {"A", "B", "C"}});
  return cases;
}

void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.name; }

class DamagedArchiveDirs : public testing::TestWithParam<damaged_case> {};

TEST_P(DamagedArchiveDirs, GetTheDirectoriesUpToTheDamage) {
  const damaged_case& c = GetParam();
  shell_dir dir;
  zalw::write_file(dir.at("../backup.zal"), c.bytes_of(c.arc));
  const e2e::run_result r = run_script(dir, dir.run(), {"../backup"});
  // Each case has the archive beside both directories, and the script's standard output must equal
  // that of a plain run in which the right directories already stood.
  const e2e::run_result expected = reference_run(dir.base() + "/reference", c.dirs);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(dir.run()), tree(dir.base() + "/reference"));
  EXPECT_EQ(e2e::read_bytes(dir.at("A/ONE.TXT")), "one\n");
}

INSTANTIATE_TEST_SUITE_P(ExtractWithDirs, DamagedArchiveDirs, testing::ValuesIn(damaged_cases()),
                         [](const testing::TestParamInfo<damaged_case>& p) {
                           return std::string(p.param.name);
                         });

TEST(ExtractWithDirs, WithoutAnArchive) {
  shell_dir dir;
  const e2e::run_result missing = run_script(dir, dir.run(), {"backup"});
  // zalx adds the extension and shows the name in capitals, so this message comes from zalx
  // itself. The script must pass it on once and add no words of its own.
  EXPECT_EQ(missing.out, "ZALX unpack program V1.00\n\nCan't open BACKUP.ZAL\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "");

  // No argument and two arguments are both wrong uses. Status 2 with an empty standard output lets
  // a caller tell them from a failed extraction, which ends with 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    const e2e::run_result usage = run_script(dir, dir.run(), args);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "usage: sh extract-with-dirs.sh ARCHIVE\n");
    EXPECT_EQ(usage.status, 2);
  }
  // Neither the failed run nor the wrong calls may leave a directory or a temporary file behind.
  EXPECT_EQ(e2e::list_dir(dir.run()), std::vector<std::string>{});
}

}  // namespace
