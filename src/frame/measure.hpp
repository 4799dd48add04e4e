#pragma once
// Exposure and focus measures over a bounded number of sample points.

#include <array>
#include <cstdint>
#include <optional>

#include "types/types.hpp"

namespace rudivedava::frame {

using Histogram = std::array<std::uint32_t, 64>;

struct Exposure {
  Histogram luma_histogram{};
  // Red, green, blue; colour frames only.
  std::optional<std::array<Histogram, 3>> channel_histograms;
  float mean = 0;        // mean luma / 255
  float shadows = 0;     // fraction with R, G, B all below 2
  float highlights = 0;  // fraction with any channel at 254 or above
};

struct Sharpness {
  float laplacian = 0;
  float tenengrad = 0;
  float brenner = 0;
  float variance = 0;
};

struct Region {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Luma of a colour: (54 R + 183 G + 19 B) >> 8.
inline std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((54u * r + 183u * g + 19u * b) >> 8);
}

Exposure exposure(const types::Frame& frame);
Sharpness sharpness(const types::Frame& frame, const Region& region);

}  // namespace rudivedava::frame
