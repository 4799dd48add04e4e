/*
 * Turns the features a camera reports into a scale, offset and unit, and uses them to put raw
 * samples into readable text. sample_measure builds the Measure, sample_at picks one raw number
 * out of a frame's bytes, and measured_text joins the two. No state is kept between calls. A
 * feature that is absent or of the wrong type ends in a default or an empty optional, not in an
 * error.
 */
#include "gui/camera_view/measure.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "frame/pixel_format.hpp"

namespace rudivedava::gui::camera_view {

namespace {

namespace pf = frame::pfnc;
using camera_profile::CameraKind;

const genicam::FeatureInfo* find(const std::vector<genicam::FeatureInfo>& features, std::string_view name) {
  for (const auto& f : features)
    if (f.name == name) return &f;
  return nullptr;
}

// An absent, non-numeric or non-finite value comes back empty, so callers can choose a default
// with value_or.
std::optional<double> number(const std::vector<genicam::FeatureInfo>& features, std::string_view name) {
  const auto* f = find(features, name);
  if (!f || !f->value || !f->value->is_number()) return std::nullopt;
  const double v = f->value->get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::optional<std::string> word(const std::vector<genicam::FeatureInfo>& features, std::string_view name) {
  const auto* f = find(features, name);
  if (!f || !f->value || !f->value->is_string()) return std::nullopt;
  return f->value->get<std::string>();
}

// The unit's symbol for the enumeration's word; a word not known here is
// shown as the camera names it.
std::string symbol(const std::string& unit) {
  static constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
      {"Millimeter", "mm"}, {"Millimetre", "mm"}, {"Meter", "m"},     {"Metre", "m"},       {"Micrometer", "µm"},
      {"Centimeter", "cm"}, {"Inch", "in"},       {"Kelvin", "K"},    {"Celsius", "°C"},    {"Fahrenheit", "°F"},
  };
  for (const auto& [name, short_form] : kSymbols)
    if (unit == name) return std::string(short_form);
  return unit;
}

// Digits needed to show one step of the scale, at most 3: 0.01 gives 2, 0.25 gives 1, and 1 or
// more gives 0. Zero is turned away first because its logarithm is infinite. The 1e-9 keeps a
// rounding error in log10 from lifting an exact power of ten to one digit more.
int decimals_of(double scale) {
  const double step = std::abs(scale);
  if (step == 0 || !std::isfinite(step) || step >= 1) return 0;
  return std::min(3, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

// "1234567.8" with thousands separated: "1,234,567.8".
std::string grouped(double v, int decimals) {
  const std::string plain = fmt::format("{:.{}f}", v, decimals);
  const std::size_t sign = plain.starts_with('-') ? 1 : 0;
  // Without decimals there is no point and find returns npos; the minimum then makes the whole
  // text the integer part.
  const std::size_t point = std::min(plain.find('.'), plain.size());
  std::string out = plain.substr(0, sign);
  for (std::size_t i = sign; i < point; ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2 (six
    // left) and the 5 (three left). The test against sign keeps 123456 from starting with one.
    if (i > sign && (point - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  out += plain.substr(point);
  return out;
}

}  // namespace

std::optional<Measure> sample_measure(CameraKind kind, const std::vector<genicam::FeatureInfo>& features) {
  Measure m;
  if (kind == CameraKind::depth) {
    std::optional<std::string> unit;
    // The order is the precedence: the first name holding a string wins.
    for (const char* name : {"Scan3dCoordinateUnit", "Scan3dDistanceUnit", "DepthUnit", "DistanceUnit"})
      if ((unit = word(features, name))) break;
    if (!unit) return std::nullopt;
    m.unit = symbol(*unit);
    m.scale = number(features, "Scan3dCoordinateScale").value_or(1);
    m.offset = number(features, "Scan3dCoordinateOffset").value_or(0);
  } else if (kind == CameraKind::thermal) {
    const auto resolution = number(features, "TemperatureLinearResolution");
    const auto mode = word(features, "TemperatureLinearMode");
    // The resolution is required, but a missing mode counts as on.
    if (!resolution || (mode && *mode != "On")) return std::nullopt;
    m.scale = *resolution;
    m.unit = symbol(word(features, "TemperatureUnit").value_or("Kelvin"));
  } else {
    return std::nullopt;
  }
  if (m.scale == 0 || m.unit.empty()) return std::nullopt;
  m.decimals = decimals_of(m.scale);
  return m;
}

std::string measured_text(double raw, const Measure& m) {
  return fmt::format("{} {}", grouped(raw * m.scale + m.offset, m.decimals), m.unit);
}

std::optional<double> sample_at(const types::Frame& frame, std::uint32_t x, std::uint32_t y) {
  if (x >= frame.width || y >= frame.height) return std::nullopt;
  // Widened before multiplying, so the index of a large frame does not wrap at 32 bits.
  const std::size_t at = std::size_t{y} * frame.width + x;
  const auto& d = frame.data;
  switch (frame.pixel_format) {
    case pf::Mono8:
    case pf::Coord3D_C8:
    case pf::Confidence8:
      if (at >= d.size()) return std::nullopt;
      return d[at];
    case pf::Mono10:
    case pf::Mono12:
    case pf::Mono14:
    case pf::Mono16:
    case pf::Coord3D_C16:
    case pf::Confidence16:
      // Checks the sample's last byte, so a truncated frame still answers for the samples it does
      // hold.
      if (at * 2 + 1 >= d.size()) return std::nullopt;
      return static_cast<double>(d[at * 2] | (d[at * 2 + 1] << 8));
    case pf::Coord3D_C32f: {
      if (at * 4 + 3 >= d.size()) return std::nullopt;
      float v = 0;
      // Copied rather than cast, since the bytes need not be aligned for a float.
      std::memcpy(&v, d.data() + at * 4, sizeof v);
      if (!std::isfinite(v)) return std::nullopt;
      return v;
    }
    default: return std::nullopt;
  }
}

}  // namespace rudivedava::gui::camera_view
