// Preloaded into zalx by the end-to-end tests: every allocation of
// FAIL_FROM bytes or more fails, as when memory runs out, while the small
// ones the C library makes for its streams still succeed. Aligned
// allocations fail the same way.
#include <cerrno>
#include <cstddef>

namespace {

constexpr std::size_t FAIL_FROM = 16384;

}  // namespace

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

extern "C" void* malloc(std::size_t size) {
  if (size >= FAIL_FROM) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

// The aligned allocations too: posix_memalign reports the failure itself.
extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (size >= FAIL_FROM) return ENOMEM;
  void* taken = __libc_memalign(alignment, size);
  if (taken == nullptr) return ENOMEM;
  *block = taken;
  return 0;
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (size >= FAIL_FROM) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}
