// The choice of decoder by the entry's method, the one place that knows
// which method each decoder reads.
#include "archive/archive.h"
#include "decode/decode.h"

namespace zalx {

void decode_entry() {
  switch (entry_header.method) {
    case METHOD_STORED:
      // Reads exactly its data, and nothing at all for a size of 0 or below.
      copy_stored();
      return;
    case METHOD_UNARY_LZ: decode_fast(); break;
    default: decode_huffman_lz(); break;
  }
  // The LZ decoders read ahead: what they left untaken is skipped, so that
  // the stream stands where the next header block begins.
  skip_untaken_data();
}

}  // namespace zalx
