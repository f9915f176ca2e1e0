// libFuzzer target: the input as an archive after every header block on the
// reading path has had its CRC rewritten (header_walk.h), so that mutated
// header fields reach the header reader, the skip rules, the decoders and
// extraction: L, T, then X and E in a throwaway directory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "header_walk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::private_directory where;
  std::vector<std::uint8_t> bytes(data, data + size);
  fuzz::walk_headers(bytes, true);
  fuzz::run_archive_commands(where, bytes.data(), bytes.size(), true);
  return 0;
}
