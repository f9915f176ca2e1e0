// The choice of decoder by the entry's method, the one place that knows
// which method each decoder reads, and the choice of each decoder's loop:
// the processor clone by the entry's size, and for methods 1-3 the fused
// loop by the budget (fused_table.cpp), each forceable by a test.
#include "archive/archive.h"
#include "base/cpu_features.h"
#include "decode/decode.h"

namespace zalx {

loop_choice decoder_loop_choice = loop_choice::by_size;
fused_choice fused_loop_choice = fused_choice::by_budget;

bool use_processor_clone(std::int32_t entry_size, unsigned features) {
  switch (decoder_loop_choice) {
    case loop_choice::portable: return false;
    case loop_choice::processor: return cpu_has(features);
    case loop_choice::by_size: break;
  }
  return entry_size >= CLONE_WORTH_ASKING && cpu_has(features);
}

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
