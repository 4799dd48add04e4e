/*
 * Shrinks a single-channel frame to a small RGBA picture by picking samples on a regular grid.
 * scalar_preview works in two passes: the first reads the grid and finds the lowest and highest
 * valid sample, the second maps each stored sample to gray or a colour between those two. The
 * range must be complete before any pixel can be written, hence the buffer of floats between them.
 * invalid_sample_marker reads from the camera's features which depth value stands for a missing
 * sample.
 */
#include "gui/camera_view/scalar.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/pixel_format.hpp"

namespace rudivedava::gui::camera_view {

namespace {

namespace pf = frame::pfnc;

// Any format not listed counts as two bytes, so callers have to pass single-channel formats only.
std::size_t sample_bytes(std::uint32_t format) {
  switch (format) {
    case pf::Mono8:
    case pf::Coord3D_C8:
    case pf::Confidence8: return 1;
    case pf::Coord3D_C32f: return 4;
    default: return 2;  // Mono10..16, Coord3D_C16, Confidence16: unshifted 16-bit
  }
}

// Assembles little-endian samples byte by byte, which works at any alignment and on any host byte
// order.
float sample(const std::uint8_t* p, std::size_t bytes) {
  if (bytes == 1) return static_cast<float>(*p);
  if (bytes == 2) return static_cast<float>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                       (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct Stop {
  float r, g, b;
};
// Each map's stops lie at 0, 0.5 and 1 of the range.
constexpr Stop kMaps[2][3] = {{{35, 20, 100}, {210, 55, 65}, {255, 235, 125}},
                              {{32, 80, 220}, {25, 205, 205}, {250, 220, 65}}};

// Clamped before the cast, because converting an out-of-range float to a byte is undefined.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

const genicam::FeatureInfo* find(const std::vector<genicam::FeatureInfo>& features, std::string_view name) {
  for (const auto& f : features)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

Result<ScalarPreview, std::string> scalar_preview(const types::Frame& frame, std::uint8_t map, bool coloured,
                                                  bool mask_invalid, std::uint32_t width_cap, float invalid_value,
                                                  std::uint32_t height_cap) {
  const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
  // The limit is 67,108,864 pixels. As neither side can then exceed it, the 32-bit sums for the
  // step below cannot wrap.
  if (pixels == 0 || pixels > (std::uint64_t{1} << 26)) return unexpected(std::string("image dimensions exceed conversion limit"));
  const std::size_t bytes = sample_bytes(frame.pixel_format);
  if (frame.data.size() < pixels * bytes) return unexpected(std::string("truncated scalar frame"));
  // A cap of 0 is raised to 1, which also keeps the divisions below from dividing by zero.
  const std::uint32_t wc = std::min<std::uint32_t>(std::max<std::uint32_t>(width_cap, 1), 2048);
  const std::uint32_t hc = std::min<std::uint32_t>(std::max<std::uint32_t>(height_cap, 1), 1536);
  // One step serves both axes to keep the proportions. For 4000 x 3000 with caps of 1000 x 1000
  // the axes ask for 4 and 3; the larger wins and the picture is 1000 x 750.
  const std::uint32_t step = std::max({(frame.width + wc - 1) / wc, (frame.height + hc - 1) / hc, 1u});
  ScalarPreview out;
  out.source_width = static_cast<float>(frame.width);
  out.source_height = static_cast<float>(frame.height);
  out.width = (frame.width + step - 1) / step;
  out.height = (frame.height + step - 1) / step;
  std::vector<float> samples(std::size_t{out.width} * out.height);
  bool any = false;
  float low = 0, high = 0;
  // The marker is matched exactly, and NaN and infinities are invalid even when mask_invalid is
  // off.
  auto valid = [&](float s) { return std::isfinite(s) && !(mask_invalid && s == invalid_value); };
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // Takes the sample at the grid point without averaging, so an extreme value between grid
      // points affects neither picture nor range.
      const std::size_t at = (std::size_t{y} * step * frame.width + std::size_t{x} * step) * bytes;
      const float s = sample(frame.data.data() + at, bytes);
      samples[std::size_t{y} * out.width + x] = s;
      if (!valid(s)) continue;
      // The first valid sample sets both ends; starting from 0 would stretch the range down to
      // zero.
      low = any ? std::min(low, s) : s;
      high = any ? std::max(high, s) : s;
      any = true;
    }
  out.low = low;
  out.high = high;
  // The tiny minimum avoids dividing by zero on a flat frame, where every valid sample then lands
  // on the low end.
  const float range = std::max(high - low, std::ldexp(1.0f, -23));
  const auto& stops = kMaps[map == 1 ? 1 : 0];
  out.pixels.resize(samples.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint8_t* px = out.pixels.data() + i * 4;
    px[3] = 255;
    const float s = samples[i];
    // Invalid samples are black but opaque, in gray and in colour alike.
    if (!valid(s)) {
      px[0] = px[1] = px[2] = 0;
      continue;
    }
    const float t = std::clamp((s - low) / range, 0.0f, 1.0f);
    if (!coloured) {
      px[0] = px[1] = px[2] = channel(t * 255);
      continue;
    }
    const bool lower = t < 0.5f;
    // Rescales the half that t lies in to 0..1 between its two stops. In map 0, t = 0.25 gives u =
    // 0.5, halfway between the first two, which rounds to (123, 38, 83).
    const float u = lower ? 2 * t : 2 * (t - 0.5f);
    const Stop& a = stops[lower ? 0 : 1];
    const Stop& b = stops[lower ? 1 : 2];
    px[0] = channel(a.r * (1 - u) + b.r * u);
    px[1] = channel(a.g * (1 - u) + b.g * u);
    px[2] = channel(a.b * (1 - u) + b.b * u);
  }
  return out;
}

bool invalid_value_enabled(std::uint32_t format, const std::vector<genicam::FeatureInfo>& features) {
  return invalid_sample_marker(format, features).has_value();
}

std::optional<float> invalid_sample_marker(std::uint32_t format, const std::vector<genicam::FeatureInfo>& features) {
  if (format != pf::Coord3D_C8 && format != pf::Coord3D_C16 && format != pf::Coord3D_C32f) return std::nullopt;
  // A camera without this selector passes; one whose enumeration names another coordinate gets no
  // marker.
  if (const auto* sel = find(features, "Scan3dCoordinateSelector");
      sel && sel->kind == genicam::NodeKind::enumeration && sel->value && sel->value->is_string() &&
      sel->value->get<std::string>() != "CoordinateC")
    return std::nullopt;
  const auto* flag = find(features, "Scan3dInvalidDataFlag");
  // The flag has to be present, boolean and true: a value alone does not enable masking.
  if (!flag || !flag->value || !flag->value->is_boolean() || !flag->value->get<bool>()) return std::nullopt;
  const auto* value = find(features, "Scan3dInvalidDataValue");
  if (!value || !value->value || !value->value->is_number()) return std::nullopt;
  // Narrowed to float because the samples it is compared with are floats; a double compared
  // directly might not match.
  const auto marker = static_cast<float>(value->value->get<double>());
  if (!std::isfinite(marker)) return std::nullopt;
  return marker;
}

}  // namespace rudivedava::gui::camera_view
