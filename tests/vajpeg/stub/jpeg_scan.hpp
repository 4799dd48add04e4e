#pragma once
// Splitting a baseline JPEG after its scan header, to put another header
// in front of the same entropy-coded data.

#include <cstdint>
#include <vector>

namespace stub {

// The entropy-coded data and EOI: everything after the SOS segment.
inline std::vector<std::uint8_t> after_scan_header(const std::vector<std::uint8_t>& jpeg) {
  std::size_t p = 2;
  while (p + 4 <= jpeg.size()) {
    std::size_t len = std::size_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
    if (jpeg[p + 1] == 0xDA) return {jpeg.begin() + long(p + 2 + len), jpeg.end()};
    p += 2 + len;
  }
  return {};
}

}  // namespace stub
