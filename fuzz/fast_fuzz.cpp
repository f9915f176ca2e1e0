// libFuzzer target: the decoder of method 4 over raw entry data, held to its
// reference decoder (harness in decoder_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::fuzz_decoder(data, size, zalx::decode_fast, ref::decode_fast_simple);
}
