// The one definition of what the decoders keep between blocks and entries,
// and the one place that resets it and gives back what an entry left
// taken, so that a new piece of state is added here and nowhere else.
#include <cstring>

#include "decode/decode.h"

namespace zalx {

decoder_state decoder{};

void reset_decoder_state() { std::memset(&decoder, 0, sizeof decoder); }

void release_decode_buffers() {
  // The bit input's state is written first: it sits beside `window`, which
  // the first entry writes, and a page read before it is written is faulted
  // in twice. The buffers are given back only when taken: a page only read
  // is one fault.
  bits_release();
  release_stored_buffer();
  if (window != nullptr) window_release();
}

}  // namespace zalx
