#pragma once
// Metering for automatic exposure: the brightness of a frame as a fraction
// of full scale.

#include <optional>

#include "types/types.hpp"

namespace rudivedava::auto_ {

struct Metering {
  double mean = 0;  // mean luminance, at least 1/1024
  double p99 = 0;   // 99th percentile of the luminance
  bool operator==(const Metering&) const = default;
};

// Reads a grid of at most about 65536 samples spread over the whole frame
// (every pixel of a small one), at the format's own bit depth: monochrome
// 8 to 16 bits (packed forms included), Bayer (2 x 2 tiles as luminance
// 54 R + 183 G + 19 B over 256), RGB, BGR, RGBa, BGRa and the 4:2:2 YUV
// forms (their Y). Nothing for other formats (depth, confidence, float),
// empty frames and frames shorter than their size says.
std::optional<Metering> meter(const types::Frame& frame);

}  // namespace rudivedava::auto_
