// zalpack: packs files into a ZAL archive with our own writer, for the
// sample archive, benchmarks and fuzz seeds.
//
//   zalpack [-s] [-m METHOD] [-o OPTIONS] ARCHIVE [-t|-b|-m METHOD|-o OPTIONS] FILE...
//
// Switches after the archive name apply to the files that follow them: -t
// text entries, -b binary entries (the default), -m the method (0-4, default
// 1), -o encoder options as a comma list (blocks=N, count65536, chain=N,
// maxlen=N, nolazy, literals, long_codes, single_pretree, single_literal,
// single_distance, cover), so one archive can hold every stream shape. -s
// prints each entry's name, original and compressed size. The archive's own
// stamps are the current time, or SOURCE_DATE_EPOCH when that is set, so
// that a build can make the same archive twice.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zal_writer.h"

namespace {

constexpr std::uint16_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;

struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::uint32_t dos_time_of(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  const int year = local.tm_year + 1900;
  if (year < DOS_FIRST_YEAR) return zalw::dos_stamp(DOS_FIRST_YEAR, 1, 1, 0, 0, 0);
  if (year > DOS_LAST_YEAR) return zalw::dos_stamp(DOS_LAST_YEAR, 12, 31, 23, 59, 58);
  return zalw::dos_stamp(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec);
}

std::time_t archive_time() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
    return static_cast<std::time_t>(std::atoll(epoch));
  return std::time(nullptr);
}

int parse_number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw usage_error("bad " + what + ": " + text);
  return value;
}

struct pack_settings {
  int method = 1;
  std::uint8_t type = 0;
  zalw::lz_options lz;
  zalw::fast_options fast;
};

void apply_options(pack_settings& s, const std::string& list) {
  s.lz = {};
  s.fast = {};
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const auto number = [&] {
      if (eq == std::string::npos) throw usage_error("option " + key + " needs a value");
      return parse_number(item.substr(eq + 1), key);
    };
    if (key == "blocks")
      s.lz.block_symbols = number();
    else if (key == "count65536")
      s.lz.symbol_count_65536 = true;
    else if (key == "chain")
      s.lz.max_chain = s.fast.max_chain = number();
    else if (key == "maxlen")
      s.fast.max_length = number();
    else if (key == "nolazy")
      s.lz.lazy = false;
    else if (key == "literals")
      s.lz.literals_only = s.fast.literals_only = true;
    else if (key == "long_codes")
      s.lz.long_codes = true;
    else if (key == "single_pretree")
      s.lz.single_pretree = true;
    else if (key == "single_literal")
      s.lz.single_literal = true;
    else if (key == "single_distance")
      s.lz.single_distance = true;
    else if (key == "cover")
      s.fast.cover_classes = true;
    else if (!key.empty())
      throw usage_error("unknown encoder option: " + key);
  }
}

int parse_method(const std::string& text) {
  const int method = parse_number(text, "method");
  if (method < 0 || method > 4) throw usage_error("method must be 0 to 4: " + text);
  return method;
}

zalw::entry_plan pack_file(const std::string& path, const pack_settings& s) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw std::runtime_error("cannot read " + path);
  zalw::entry_plan entry;
  entry.plain = zalw::read_file(path);
  if (entry.plain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::runtime_error("too large for an archive entry: " + path);
  zalw::header_plan& h = entry.header;
  h.name = path;
  for (char& c : h.name)
    if (c == '/') c = '\\';
  h.method = static_cast<std::uint8_t>(s.method);
  h.entry_type = s.type;
  h.host_system = 0;
  h.attributes = ATTRIBUTE_ARCHIVE;
  h.date_time = dos_time_of(info.st_mtime);
  entry.lz = s.lz;
  entry.fast = s.fast;
  return entry;
}

int run(int argc, char** argv) {
  pack_settings settings;
  bool print_sizes = false;
  std::string archive_path;
  zalw::archive_plan archive;
  const auto value_after = [&](int& i) {
    if (i + 1 >= argc) throw usage_error(std::string("missing value after ") + argv[i]);
    return std::string(argv[++i]);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-m")
      settings.method = parse_method(value_after(i));
    else if (arg.rfind("-m", 0) == 0 && arg.size() > 2)
      settings.method = parse_method(arg.substr(2));
    else if (arg == "-o")
      apply_options(settings, value_after(i));
    else if (arg == "-s")
      print_sizes = true;
    else if (arg == "-t" && !archive_path.empty())
      settings.type = 1;
    else if (arg == "-b" && !archive_path.empty())
      settings.type = 0;
    else if (arg.size() > 1 && arg[0] == '-')
      throw usage_error("unknown switch: " + arg);
    else if (archive_path.empty())
      archive_path = arg;
    else
      archive.entries.push_back(pack_file(arg, settings));
  }
  if (archive_path.empty()) throw usage_error("no archive name");

  // Encode each entry once, so that the sizes printed are those written.
  for (zalw::entry_plan& entry : archive.entries) {
    entry.data = zalw::entry_data(entry, entry.header);
    if (print_sizes)
      std::printf("%s %zu %zu\n", entry.header.name.c_str(), entry.plain.size(),
                  entry.data->size());
  }
  const std::uint32_t stamp = dos_time_of(archive_time());
  archive.main.name = archive_path.substr(archive_path.find_last_of('/') + 1);
  archive.main.date_time = stamp;
  archive.main.compressed_size = stamp;  // the modification stamp's slot
  zalw::write_file(archive_path, zalw::build_archive(archive));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const usage_error& e) {
    std::fprintf(stderr,
                 "zalpack: %s\nusage: zalpack [-s] [-m METHOD] [-o OPTIONS] ARCHIVE "
                 "[-t|-b|-m METHOD|-o OPTIONS] FILE...\n",
                 e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zalpack: %s\n", e.what());
  }
  return 1;
}
