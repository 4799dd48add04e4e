#pragma once
// Small word sets of frame requests and measures, read from JSON and
// command values.

#include <cstdint>
#include <string_view>

#include "json/record.hpp"

namespace rudivedava::frame {

// The "format" of a requested frame.
enum class ImageFormat : std::uint8_t { Auto, Jpeg, Png };
enum class FocusMetric : std::uint8_t { Laplacian, Tenengrad, Brenner, Variance };

std::string_view image_format_word(ImageFormat f);    // "auto", "jpeg", "png"
std::string_view focus_metric_word(FocusMetric m);    // "laplacian", ...
// Unknown words fail with the reader's unknown-variant message.
ImageFormat read_image_format(const json::In& in);
FocusMetric read_focus_metric(const json::In& in);

}  // namespace rudivedava::frame
