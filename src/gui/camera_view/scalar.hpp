#pragma once
// Single-channel frames (mono images, depth maps, confidence maps) as a
// small stage picture: sampled on a grid that fits a size cap, stretched
// between the smallest and largest valid sample, invalid depth black, in
// gray or through a three-stop colour map.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::camera_view {

struct ScalarPreview {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
  float source_width = 0, source_height = 0;
  std::uint32_t width = 0, height = 0;
  float low = 0, high = 0;  // the stretched range; both 0 without a valid sample
};

// Map 0 runs cool to warm, map 1 low to high; `map` matters only when
// coloured. Fails with "image dimensions exceed conversion limit" or
// "truncated scalar frame".
Result<ScalarPreview, std::string> scalar_preview(const types::Frame& frame, std::uint8_t map, bool coloured,
                                                  bool mask_invalid, std::uint32_t width_cap, float invalid_value,
                                                  std::uint32_t height_cap);

// Whether a depth frame marks missing samples with the camera's
// Scan3dInvalidDataValue.
bool invalid_value_enabled(std::uint32_t pixel_format, const std::vector<genicam::FeatureInfo>& features);
// That value, where it marks them.
std::optional<float> invalid_sample_marker(std::uint32_t pixel_format, const std::vector<genicam::FeatureInfo>& features);

}  // namespace rudivedava::gui::camera_view
