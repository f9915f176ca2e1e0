// The product's ending: exit at once, which flushes and closes every stream,
// so what was already written to an output file stays on disk.
#include <cstdlib>

#include "base/base.h"

namespace zalx {

void end_process(int status) { std::exit(status); }

}  // namespace zalx
