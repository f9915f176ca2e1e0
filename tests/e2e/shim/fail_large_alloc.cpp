// Preloaded into zalx by the end-to-end tests: every allocation of
// FAIL_FROM bytes or more fails, as when memory runs out, while the small
// ones the C library makes for its streams still succeed.
#include <cerrno>
#include <cstddef>

namespace {

constexpr std::size_t FAIL_FROM = 16384;

}  // namespace

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
  if (size >= FAIL_FROM) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
