// Every allocation: a failure ends the run with its fatal message here, so
// that no caller ever sees one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/base.h"
#include "base/messages.h"

namespace zalx {

void* alloc_checked(std::uint16_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  return block;
}

void* alloc_checked_aligned(std::size_t size, std::size_t alignment, void** taken) {
  std::size_t slack = alignment > alignof(std::max_align_t) ? alignment - 1 : 0;
  void* block = size <= SIZE_MAX - slack ? std::malloc(size + slack) : nullptr;
  if (block == nullptr) fatal(OUT_OF_MEMORY, "");
  *taken = block;
  auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<void*>((address + alignment - 1) & ~(alignment - 1));
}

}  // namespace zalx
