// The one definition of what the decoders keep between blocks and entries,
// and the one place that resets, saves and restores it, so that a new piece
// of state is added to decoder_state and nowhere else.
#include <cstring>

#include "decode/decode.h"

namespace zalx {

decoder_state decoder{};

void reset_decoder_state() { std::memset(&decoder, 0, sizeof decoder); }

decoder_state save_decoder_state() { return decoder; }

void restore_decoder_state(const decoder_state& saved) { decoder = saved; }

}  // namespace zalx
