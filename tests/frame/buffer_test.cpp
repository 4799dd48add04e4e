#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/huge_pages.hpp"
#include "frame/buffer.hpp"
#include "frame/convert.hpp"
#include "frame/frames.hpp"
#include "frame/pixel_format.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using rdv_fixtures::kernel_has_huge_pages;
using rdv_fixtures::mapping_of;
using rdv_fixtures::Mapping;

namespace {

std::uint64_t vmstat(std::string_view name) {
  std::ifstream in("/proc/vmstat");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == name) return value;
  }
  return 0;
}

// The first whole huge page inside a buffer.
const std::uint8_t* first_huge_page(const Bytes& b) {
  const auto at = reinterpret_cast<std::uintptr_t>(b.data());
  return b.data() + (kHugePageBytes - at % kHugePageBytes) % kHugePageBytes;
}

// The heap as a long session leaves it: blocks of up to 30 MiB written and
// freed, which moves the allocator's own thresholds and leaves it touched
// pages to hand out again.
void warm_up_heap() {
  std::vector<std::vector<std::uint8_t>> held;
  for (std::size_t i = 0; i < 96; ++i) {
    const std::size_t n = (i % 3 == 0 ? std::size_t{4096} : std::size_t{1} << 20) * (1 + i % 30);
    held.emplace_back(n, static_cast<std::uint8_t>(i | 1));
    if (held.size() > 5) held.erase(held.begin() + static_cast<std::ptrdiff_t>(i % 5));
  }
}

}  // namespace

TEST(OutputBytes, ZerosOfTheSizeAskedOnHugePagesFromFourMiB) {
  warm_up_heap();
  // The second round gets the first one's blocks back from the heap, each
  // written all over before it was freed.
  for (int round = 0; round < 2; ++round) {
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, kLargeBufferBytes - 1, kLargeBufferBytes, std::size_t{5472} * 3648 * 3 + 1}) {
      const std::uint64_t fallbacks = vmstat("thp_fault_fallback");
      Bytes b = output_bytes(n);
      ASSERT_EQ(b.size(), n);
      EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; })) << n << " " << round;
      if (n >= kLargeBufferBytes && kernel_has_huge_pages()) {
        const Mapping m = mapping_of(first_huge_page(b));
        EXPECT_TRUE(m.marked) << n << " " << round;
        // Asked before the zeros touched it, the buffer's whole pages are
        // huge ones where the kernel gives them, unless it had none free
        // just then (any process's fallback counts, so a busy machine only
        // skips this).
        if (m.eligible && vmstat("thp_fault_fallback") == fallbacks) {
          EXPECT_GT(m.huge_kib, 0u) << n << " " << round;
        }
      }
      std::fill(b.begin(), b.end(), std::uint8_t{0xff});
    }
  }
}

TEST(OutputBytes, LargeConversionsAskForHugePages) {
  if (!kernel_has_huge_pages()) GTEST_SKIP() << "this kernel has no huge pages";
  const std::uint32_t w = 2048, h = 1024;  // 6 and 8 MiB of RGB and RGBA, 4 MiB of gray
  const types::Frame bayer = test::make_frame(pfnc::BayerRG8, w, h, test::noise(std::size_t{w} * h));
  const types::Frame mono = test::make_frame(pfnc::Mono16, w, h * 2, test::noise(std::size_t{w} * h * 4));
  const Work work;
  auto check = [](const Bytes& out) {
    ASSERT_GE(out.size(), kLargeBufferBytes);
    EXPECT_TRUE(mapping_of(first_huge_page(out)).marked) << out.size();
  };
  check(rgb(bayer, work));
  check(rgba(bayer, work));
  check(*gray8(mono, work));
}
