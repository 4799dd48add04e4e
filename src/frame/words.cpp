/*
 * Maps two enums to their words and back by using the enum value as an index into a word table.
 */
#include "frame/words.hpp"

#include <array>

namespace rudivedava::frame {

namespace {
// The order must match the enumerators: index 1 is both Jpeg and "jpeg". Reordering one alone
// would silently change meanings in both directions.
constexpr std::array<std::string_view, 3> kImageFormats = {"auto", "jpeg", "png"};
constexpr std::array<std::string_view, 4> kFocusMetrics = {"laplacian", "tenengrad", "brenner", "variance"};
}  // namespace

std::string_view image_format_word(ImageFormat f) { return kImageFormats[static_cast<std::size_t>(f)]; }
std::string_view focus_metric_word(FocusMetric m) { return kFocusMetrics[static_cast<std::size_t>(m)]; }

ImageFormat read_image_format(const json::In& in) {
  return static_cast<ImageFormat>(in.word(kImageFormats, "enum ImageFormat"));
}

FocusMetric read_focus_metric(const json::In& in) {
  return static_cast<FocusMetric>(in.word(kFocusMetrics, "enum FocusMetric"));
}

}  // namespace rudivedava::frame
