#include "frame/buffer.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rudivedava::frame {

void advise_huge_pages(std::uint8_t* data, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (at + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::uintptr_t end = (at + n) / kHugePageBytes * kHugePageBytes;
  // EINVAL where the kernel has no huge pages: the small ones serve.
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data, (void)n;
#endif
}

Bytes output_bytes(std::size_t n) {
  Bytes out;
  if (n >= kLargeBufferBytes) {
    out.reserve(n);
    advise_huge_pages(out.data(), n);
  }
  out.resize(n);
  return out;
}

}  // namespace rudivedava::frame
