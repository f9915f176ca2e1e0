// zalxinfo's entry point: the options (getopt_long, as GNU tools have
// them), then each archive in turn, its records written as they come. The
// report is the only thing on standard output; usage errors and a failed
// write of the report go to standard error.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "base/messages.h"
#include "info/info.h"

#ifndef ZALX_VERSION
#define ZALX_VERSION "unknown"
#endif

namespace zalx::info {

void write_report() {
  if (report.used != 0 && std::fwrite(report.bytes, 1, report.used, stdout) != report.used) {
    std::fprintf(stderr, INFO_WRITE_FAILED, std::strerror(errno));
    std::exit(STATUS_ARCHIVE_FAILED);
  }
  report.used = 0;
}

namespace {

enum long_only { OPTION_HELP = 256, OPTION_VERSION };

constexpr option LONG_OPTIONS[] = {
    {"test", no_argument, nullptr, 't'},
    {"format", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

int usage_error() {
  std::fputs(INFO_USAGE, stderr);
  return STATUS_USAGE;
}

int run(int argc, char** argv) {
  options opts;
  for (;;) {
    const int c = getopt_long(argc, argv, "tf:", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    switch (c) {
      case 't': opts.test = true; break;
      case 'f':
        if (std::strcmp(optarg, "json") == 0) {
          opts.format = output_format::json;
        } else if (std::strcmp(optarg, "csv") == 0) {
          opts.format = output_format::csv;
        } else {
          std::fprintf(stderr, INFO_BAD_FORMAT, optarg);
          return usage_error();
        }
        break;
      case OPTION_HELP: std::fputs(INFO_USAGE, stdout); return STATUS_OK;
      case OPTION_VERSION: std::printf(INFO_VERSION, ZALX_VERSION); return STATUS_OK;
      default: return usage_error();  // getopt_long has said what was wrong
    }
  }
  if (optind >= argc) {
    std::fputs(INFO_NO_ARCHIVE, stderr);
    return usage_error();
  }
  // The report is written in chunks of its own making: stdio's buffer
  // would only copy it once more.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (opts.format == output_format::csv) write_csv_header();
  int status = STATUS_OK;
  for (int i = optind; i < argc; ++i) {
    const int archive_status = report_archive(argv[i], opts);
    if (archive_status > status) status = archive_status;
    // Each archive's records reach a reader as soon as they are complete.
    write_report();
  }
  return status;
}

}  // namespace

}  // namespace zalx::info

int main(int argc, char** argv) {
  // A closed standard output is held on /dev/null and counts as a failed
  // write; so does a failure of the last flush.
  zalx::open_standard_descriptors();
  int status = zalx::info::run(argc, argv);
  if (zalx::settle_exit_status(0) != 0 || std::fclose(stdout) != 0) {
    std::fprintf(stderr, zalx::INFO_WRITE_FAILED, std::strerror(errno));
    status = zalx::info::STATUS_ARCHIVE_FAILED;
  }
  return status;
}
