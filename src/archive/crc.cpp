// CRC-32, reflected, polynomial 0xEDB88320. crc_table is the classic
// one-byte table; the seven tables after it let update_crc take eight bytes
// per step (slicing), which gives the same register as the byte loop. All
// eight are built at compile time. The eight bytes are assembled
// little-endian by hand, so the step is the same on every host byte order.

#include "archive/archive.h"

namespace zalx {

namespace {

// The register starts all ones and is complemented when read out.
constexpr std::uint32_t CRC_SEED = 0xFFFFFFFFu;
constexpr std::uint32_t CRC_POLYNOMIAL = 0xEDB88320u;
// Below this many bytes the folding set-up costs more than it saves.
constexpr std::size_t CRC_FOLD_MINIMUM = 256;

// slices[k][b]: the register change of byte b followed by k zero bytes;
// slices[0] is crc_table.
struct crc_tables {
  std::uint32_t slices[8][256];
};

constexpr crc_tables build_crc_table() {
  crc_tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) != 0 ? (r >> 1) ^ CRC_POLYNOMIAL : r >> 1;
    t.slices[0][i] = r;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k)
      t.slices[k][i] = (t.slices[k - 1][i] >> 8) ^ t.slices[0][t.slices[k - 1][i] & 0xFFu];
  return t;
}

// Made by the compiler: read-only pages of the program file, which a short
// run maps from the page cache instead of filling 9 KiB of its own.
constexpr crc_tables CRC_TABLES = build_crc_table();
constexpr auto& crc_slices = CRC_TABLES.slices;

// Four bytes from `at`, first byte lowest, whatever the host's byte order.
inline std::uint32_t load_le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

const std::uint32_t (&crc_table)[256] = CRC_TABLES.slices[0];
std::uint32_t crc = CRC_SEED;

void crc_start() { crc = CRC_SEED; }

std::uint32_t crc_value() { return crc ^ CRC_SEED; }

void update_crc(const std::uint8_t* buffer, std::size_t count) {
  std::uint32_t r = crc;
  if (count >= CRC_FOLD_MINIMUM && crc_fold_available()) {
    std::size_t folded = count & ~static_cast<std::size_t>(15);
    r = crc_fold(buffer, folded, r);
    buffer += folded;
    count -= folded;
  }
  // Eight bytes per step: the low four fold into the register, the high four
  // are looked up directly.
  while (count >= 8) {
    const std::uint32_t low = load_le32(buffer) ^ r;
    const std::uint32_t high = load_le32(buffer + 4);
    r = crc_slices[7][low & 0xFFu] ^ crc_slices[6][(low >> 8) & 0xFFu] ^
        crc_slices[5][(low >> 16) & 0xFFu] ^ crc_slices[4][low >> 24] ^
        crc_slices[3][high & 0xFFu] ^ crc_slices[2][(high >> 8) & 0xFFu] ^
        crc_slices[1][(high >> 16) & 0xFFu] ^ crc_slices[0][high >> 24];
    buffer += 8;
    count -= 8;
  }
  while (count-- > 0) r = crc_slices[0][(r ^ *buffer++) & 0xFFu] ^ (r >> 8);
  crc = r;
}

}  // namespace zalx
