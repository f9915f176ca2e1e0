// The archive reader: the ZAL format's header blocks, the fatal readers that
// take numbers from the archive, CRC-32, the scan for the archive's start
// and the skip over an entry's data. It stands on the base alone; the
// decoder, the commands and the driver use it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/base.h"

namespace zalx {

inline constexpr std::uint16_t HEADER_MARK = 0xEA60;
inline constexpr std::uint16_t MAX_HEADER_SIZE = 2600;
inline constexpr std::int64_t SCAN_LIMIT = 25000;
// Bytes of the basic header that hold the fixed fields.
inline constexpr int FIXED_FIELDS_SIZE = 30;

// Bits of `entry_flags`.
inline constexpr std::uint8_t FLAG_ENCRYPTED = 0x01;  // passed over with a message
inline constexpr std::uint8_t FLAG_V = 0x04;          // shown as 'V' in the listing, nothing else
inline constexpr std::uint8_t FLAG_X = 0x08;          // shown as 'X' in the listing, nothing else
inline constexpr std::uint8_t FLAG_SLASHES = 0x10;    // the name was stored with '/'
inline constexpr std::uint8_t FLAG_B = 0x20;          // shown as '*' in the listing, nothing else

inline constexpr std::int16_t TYPE_BINARY = 0;
inline constexpr std::int16_t TYPE_TEXT = 1;
// Entries without data of their own: passed over by extract and test.
inline constexpr std::int16_t TYPE_COMMENT = 2;
inline constexpr std::int16_t TYPE_DIRECTORY = 3;
inline constexpr std::int16_t TYPE_LABEL = 4;

// Values of `method`: stored data, the three levels of the block-coded LZ
// scheme (one decoder), and the unary-coded scheme that decode_fast reads.
inline constexpr std::int16_t METHOD_STORED = 0;
inline constexpr std::int16_t METHOD_HUFFMAN_LZ_LAST = 3;
inline constexpr std::int16_t METHOD_UNARY_LZ = 4;
inline constexpr std::int16_t MAX_METHOD = METHOD_UNARY_LZ;
// A writer of this version never made method 4 data.
inline constexpr std::uint8_t WRITER_WITHOUT_METHOD_4 = 1;

// The fields of the header block read last.
struct header_fields {
  std::uint16_t header_size;  // bytes of the basic header; 0 at the end marker
  std::uint8_t fixed_size;    // where the name starts in the basic header
  std::uint8_t writer_version;
  std::uint8_t needed_version;
  std::uint8_t host_system;  // 0: made on DOS, this program's own kind of host
  std::uint8_t entry_flags;  // FLAG_* bits
  std::int16_t method;       // byte value 0-255
  std::int16_t entry_type;   // byte value 0-255
  std::uint32_t date_time;   // DOS packed
  // Holds one of three things: after the main header, the archive's
  // modification stamp (read it through archive_modified_stamp); after an
  // entry's header, the data bytes after the block; while an entry is
  // decoded, the data bytes not yet taken (counted down by the input).
  std::int32_t compressed_size;
  std::int32_t original_size;
  std::uint32_t data_crc;
  std::int16_t name_pos;       // where the name part starts in entry_name
  std::uint16_t attributes;    // DOS attributes
  std::uint16_t aux_word;      // read with the fixed fields, used by nothing
  char entry_name[NAME_SIZE];  // the stored path, cleaned as it is read
};
extern header_fields entry_header;

// --- CRC-32 (crc.cpp) ---
extern const std::uint32_t (&crc_table)[256];
extern std::uint32_t crc;  // the running register
// Seeds the register, before each header block and each entry's data.
void crc_start();
// The CRC-32 of the bytes run through the register since crc_start.
std::uint32_t crc_value();
void update_crc(const std::uint8_t* buffer, std::size_t count);
// The carry-less multiplication form (crc_fold.cpp): count >= 128, a multiple
// of 16; gives the register after the bytes.
bool crc_fold_available();
std::uint32_t crc_fold(const std::uint8_t* buffer, std::size_t count, std::uint32_t reg);
// The forms crc_fold chooses from, widest first where the processor has
// it: 512-bit (CPU_VPCLMUL and CPU_AVX512), 256-bit (CPU_VPCLMUL and
// CPU_AVX2), and 128-bit multiplications only.
std::uint32_t crc_fold_512(const std::uint8_t* buffer, std::size_t count, std::uint32_t reg);
std::uint32_t crc_fold_256(const std::uint8_t* buffer, std::size_t count, std::uint32_t reg);
std::uint32_t crc_fold_narrow(const std::uint8_t* buffer, std::size_t count, std::uint32_t reg);

// --- readers (readers.cpp) ---
std::uint8_t read_archive_byte(std::FILE* stream);
std::uint16_t read_archive_word(std::FILE* stream);
std::uint32_t read_archive_long(std::FILE* stream);
void read_with_crc(std::uint8_t* buffer, std::size_t count, std::FILE* stream);

// --- scan and header (scan.cpp, header.cpp) ---
// The basic header of the block read last, and one guard byte that stays 0
// so that a name without its NUL still ends inside the buffer.
extern std::uint8_t header_buffer[MAX_HEADER_SIZE + 1];
extern std::uint32_t header_crc;
// The archive's start at or after the stream's position, where the stream
// is left; -1 if there is none. Candidates are tried below `scan_limit`
// (zalx's scan stops at SCAN_LIMIT; a front end may look further).
std::int64_t find_archive_start(std::FILE* stream, std::int64_t scan_limit = SCAN_LIMIT);
// is_main: 1 for the archive's first block, whose bad mark is reported as
// "not an archive" with `name`, 0 for every later block. 0 at the end
// marker, 1 after a header block.
int read_header(int is_main, std::FILE* stream, const char* name);
// The main header's modification stamp (DOS packed), which the format keeps
// in the compressed_size slot; meaningful when writer_version is 6 or more.
std::uint32_t archive_modified_stamp();
void skip_entry_data();
// Moves archive_file forward by `count` bytes (never backwards).
void skip_forward(std::uint32_t count);
// The stored name without its directory part: from name_pos on, held to
// the name's ends when a malformed header puts name_pos outside it.
const char* entry_name_part();

}  // namespace zalx
