// libFuzzer target: the input, byte for byte, as an archive given to the
// whole program: L, T, then X and E in a throwaway directory. Most
// mutations of a header end at its CRC test, which is exactly what this
// target is for: the scan, the readers and the CRC checks over any bytes.
// archive_repaired_fuzz.cpp gets past the CRC test.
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
  // Decoding a size near 2^31 takes seconds and reaches nothing new: such
  // an archive is only listed.
  bool large = fuzz::walk_headers(bytes, false);
  fuzz::run_archive_commands(where, data, size, !large);
  return 0;
}
