#include "frame/buffer.hpp"

#include <cerrno>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rudivedava::frame {

namespace {

// The whole 2 MiB pages within [data, data + n), as [first, end).
std::pair<std::uintptr_t, std::uintptr_t> whole_huge_pages(const std::uint8_t* data, std::size_t n) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
  return {(at + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes, (at + n) / kHugePageBytes * kHugePageBytes};
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Whether every page of [first, end) is a huge one already, as when the
// heap hands out again a block whose pages were mapped afresh here before:
// mapping them afresh once more would only fault them in again. Asks the
// kernel's page table scan (Linux 6.7 on); without it the answer is no.
bool already_huge(std::uintptr_t first, std::uintptr_t end) {
  // The scan's interface as the kernel defines it; older system headers
  // lack it.
  struct PageRegion {
    std::uint64_t start, end, categories;
  };
  struct ScanArg {
    std::uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages, category_inverted, category_mask,
        category_anyof_mask, return_mask;
  };
  constexpr std::uint64_t kPageIsHuge = 1 << 6;
  constexpr unsigned long kPagemapScan = _IOWR('f', 16, ScanArg);
  // Opened per call, a few microseconds beside megabytes of output, so
  // that a forked child never asks about its parent's pages.
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return false;
  PageRegion small{};
  ScanArg scan{};
  scan.size = sizeof scan;
  scan.start = first;
  scan.end = end;
  scan.vec = reinterpret_cast<std::uintptr_t>(&small);
  scan.vec_len = 1;
  // The first page that is not huge, if any.
  scan.category_inverted = scan.category_mask = scan.return_mask = kPageIsHuge;
  const int found = ::ioctl(pagemap, kPagemapScan, &scan);
  ::close(pagemap);
  return found == 0;
}
#endif

// Gives the whole 2 MiB pages within [data, data + n) a fresh anonymous
// mapping of their own, asked for huge pages before anything touches it.
// Memory the heap hands out again was touched before and stays on small
// pages whatever it is advised, and whether the heap hands out fresh or
// reused memory depends on its own thresholds, which move with what the
// process freed before. The range lies wholly inside the caller's block,
// so the heap's own records around it are never touched, and the block
// stays mapped, readable and writable for the heap to reuse once freed.
// Pages that are huge already are kept as they are.
bool map_fresh_huge_pages(std::uint8_t* data, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto [first, end] = whole_huge_pages(data, n);
  if (end <= first) return false;
  void* const range = reinterpret_cast<void*>(first);
  if (!already_huge(first, end) &&
      ::mmap(range, end - first, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
      range) {
    // Refused for want of memory or mappings. Kernels before 6.12 may have
    // unmapped the range by then, a hole inside a live heap block that
    // nothing can recover from.
    unsigned char resident = 0;
    if (::mincore(range, 1, &resident) != 0 && errno == ENOMEM) std::abort();
    return false;
  }
  (void)::madvise(range, end - first, MADV_HUGEPAGE);
  return true;
#else
  (void)data, (void)n;
  return false;
#endif
}

}  // namespace

void advise_huge_pages(std::uint8_t* data, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto [first, end] = whole_huge_pages(data, n);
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
    if (!map_fresh_huge_pages(out.data(), n)) advise_huge_pages(out.data(), n);
  }
  out.resize(n);
  return out;
}

}  // namespace rudivedava::frame
