/*
 * Judges whether a feature name is well formed and sorts it by two fixed lists. The managed list
 * is asked first and wins, so a name on it is refused as image quality before the other list is
 * read.
 */
#include "setup/feature_names.hpp"

#include "context/text.hpp"
#include "error/error.hpp"
#include "hint/unicode.hpp"

namespace rudivedava::setup {

void validate_feature_name(std::string_view name) {
  bool ok = !name.empty();
  // next_code_point moves i past the character it reads, so the loop needs no step of its own.
  // Bytes that give no character refuse the name.
  for (std::size_t i = 0; ok && i < name.size();) {
    auto c = context::text::next_code_point(name, i);
    ok = c && !context::text::is_control(*c) && !hint::is_white_space(*c) && *c != '=';
  }
  if (!ok) throw Error("feature name must be nonempty and contain no whitespace, control characters or '='");
}

bool managed_name(std::string_view name) {
  static constexpr std::string_view kPrefixes[] = {
      "TL",         "Gev",         "DeviceLink", "DeviceTL",     "DeviceStreamChannel", "DeviceReset",
      "DeviceFactoryReset", "DeviceFirmware", "DeviceRegisters", "DeviceUserID", "File", "UserSet",
      "Persistent", "LinkCommand", "Transfer",   "EventNotification", "Chunk",
  };
  // A case-sensitive prefix match: UserSetSelector is managed through UserSet.
  for (std::string_view p : kPrefixes) {
    if (name.starts_with(p)) return true;
  }
  return false;
}

bool image_quality(std::string_view name) {
  if (managed_name(name)) return false;
  static constexpr std::string_view kNames[] = {
      "ExposureTime", "ExposureTimeAbs", "ExposureTimeRaw", "ExposureAuto", "Gain", "GainAbs", "GainRaw",
      "GainAuto", "GainSelector", "BlackLevel", "BlackLevelRaw", "Gamma", "BalanceRatio", "BalanceRatioSelector",
      "BalanceWhiteAuto", "AcquisitionFrameRate", "AcquisitionFrameRateAbs", "AcquisitionFrameRateEnable",
      "AcquisitionFrameRateEnabled", "AcquisitionFrameRateMode", "LensPosition", "Width", "Height", "OffsetX",
      "OffsetY", "ReverseX", "ReverseY", "PixelFormat", "VideoMode", "IlluminationIntensity", "Magnification",
      "Sharpness", "Saturation", "Hue", "Brightness", "Contrast",
  };
  for (std::string_view n : kNames) {
    if (name == n) return true;
  }
  // These match by prefix, so BinningHorizontal passes, while the names above must match whole:
  // GainRaw is listed, GainBoost is not.
  for (std::string_view p : {"Focus", "Iris", "Zoom", "Binning", "Decimation"}) {
    if (name.starts_with(p)) return true;
  }
  return false;
}

}  // namespace rudivedava::setup
