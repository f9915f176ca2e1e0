// Every text that the program prints, in one place, so that a text is
// changed once and found by grepping it. Formats take the arguments their
// callers pass: a fatal message at most a text and then error_count.
#pragma once

#include <cinttypes>

namespace zalx {

// --- the banner and the archive lines ---
inline constexpr char BANNER[] = "ZALX unpack program V1.00\n";
inline constexpr char PROCESSING_ARCHIVE[] = "Processing archive: %s\n";
inline constexpr char ARCHIVE_CREATED[] = "Archive created: %s";
inline constexpr char ARCHIVE_MODIFIED[] = ", modified: %s";
inline constexpr char FILE_COUNT[] = "%5d file(s)\n";

// --- messages that end the run (through fatal) ---
inline constexpr char BAD_COMMAND[] = "Bad ZALX command: %s";
inline constexpr char ERRORS_FOUND[] = "%sFound %5d error(s)!";
inline constexpr char CANT_OPEN[] = "Can't open %s";
inline constexpr char OUT_OF_MEMORY[] = "Out of memory";
inline constexpr char NOT_AN_ARCHIVE[] = "%s is not an ZAL archive";
inline constexpr char INVALID_COMMENT_HEADER[] = "Invalid comment header";
inline constexpr char BAD_HEADER[] = "Bad header";
inline constexpr char HEADER_CRC_ERROR[] = "Header CRC error!";
inline constexpr char CANT_READ[] = "Can't read file or unexpected end of file";
inline constexpr char CANT_WRITE[] = "Can't write file. Disk full?";
inline constexpr char BAD_HUFFMAN_CODE[] = "Bad Huffman code";

// --- an entry's line under E, X and T ---
inline constexpr char UNSUPPORTED_VERSION[] = "Unsupported version: %d, ";
inline constexpr char ENCRYPTED[] = "File is password encrypted, ";
inline constexpr char UNSUPPORTED_METHOD[] = "Unsupported method: %d, ";
inline constexpr char UNSUPPORTED_TYPE[] = "Unsupported file type: %d, ";
inline constexpr char SKIPPED[] = "Skipped %s\n";
inline constexpr char EXISTS[] = "%-25s exists, ";
inline constexpr char EXTRACTING[] = "Extracting %-25s";
inline constexpr char TESTING[] = "Testing    %-25s";
inline constexpr char BINARY_FILE[] = "  Binary file!";
inline constexpr char BEFORE_PROGRESS[] = "  ";
inline constexpr char CRC_OK[] = "CRC OK\n";
inline constexpr char CRC_ERROR[] = "CRC error!\n";

// --- the listing ---
inline constexpr char LIST_HEADING[] =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";
inline constexpr char LIST_SEPARATOR[] =
    "------------ ---------- ---------- ----- -----------------\n";
// The name of a line: a long one stands alone, the numbers below it.
inline constexpr char LIST_NAME[] = "%-12s ";
inline constexpr char LIST_LONG_NAME[] = "%-12s\n             ";
// Sizes, ratio, date, CRC, attributes, B, T, P, method, G, V, X.
inline constexpr char LIST_LINE[] =
    "%10" PRId32 " %10" PRId32 " %" PRId64 ".%03" PRId64 " %s %08" PRIX32 " %4s%c%c%c%d%c%c%c\n";
// Entry count, totals, ratio, the archive date.
inline constexpr char LIST_TOTALS[] =
    " %5d files %10" PRId64 " %10" PRId64 " %" PRId64 ".%03" PRId64 " %s\n";

// --- the progress indicator ---
inline constexpr char PROGRESS_CHARACTERS[] = "|/-\\";

// --- zalxinfo (src/info): help, version and errors; its report is records ---
inline constexpr char INFO_USAGE[] =
    "Usage: zalxinfo [OPTION]... ARCHIVE...\n"
    "List or test ZAL archives, one record per archive, entry and error,\n"
    "as JSON Lines (the default) or CSV.\n"
    "\n"
    "  -t, --test           decode every entry and check its CRC-32\n"
    "  -f, --format=FORMAT  json (JSON Lines) or csv\n"
    "      --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "\n"
    "Exit status: 0 every archive read to its end and no entry failed;\n"
    "1 some entry failed; 2 an archive could not be opened, is not a ZAL\n"
    "archive or is damaged, or standard output could not be written;\n"
    "3 a usage error.\n";
inline constexpr char INFO_VERSION[] = "zalxinfo (ZALX) %s\n";
inline constexpr char INFO_NO_ARCHIVE[] = "zalxinfo: no archive given\n";
inline constexpr char INFO_BAD_FORMAT[] = "zalxinfo: unknown format '%s' (json or csv)\n";
inline constexpr char INFO_WRITE_FAILED[] = "zalxinfo: cannot write standard output: %s\n";

}  // namespace zalx
