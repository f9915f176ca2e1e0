// The run state shared by every subsystem; the driver resets it before the
// archive is opened.
#include <cstdio>

#include "base/base.h"

namespace zalx {

char command = 'L';
std::int32_t error_count = 0;
std::uint16_t spinner_index = 0;
std::FILE* archive_file = nullptr;
bool test_mode = false;

}  // namespace zalx
