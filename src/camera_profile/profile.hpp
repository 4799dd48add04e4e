#pragma once
// What kind of camera a camera is, why, and what its features offer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::camera_profile {

enum class CameraKind : std::uint8_t {
  unknown,
  area_scan,
  line_scan,
  depth,
  microscope,
  thermal,
  document_scanner,
};

enum class ProfileSource : std::uint8_t { unknown, transport, identity, features, device_metadata };

enum class CameraCapability : std::uint8_t {
  exposure,
  gain,
  roi,
  binning,
  frame_rate,
  line_rate,
  trigger,
  encoder,
  depth_components,
  depth_range,
  spatial_calibration,
  focus,
  magnification,
  illumination,
  temperature,
  scan_resolution,
  scan_source,
};

std::string_view kind_word(CameraKind k);
std::string_view kind_display(CameraKind k);
std::string_view source_word(ProfileSource s);
std::string_view capability_word(CameraCapability c);
json::WordSet words_of(CameraKind);
json::WordSet words_of(ProfileSource);
json::WordSet words_of(CameraCapability);

struct CameraProfile {
  CameraKind kind = CameraKind::unknown;
  ProfileSource source = ProfileSource::unknown;
  std::vector<std::string> evidence;
  std::vector<CameraCapability> capabilities;

  json::Value to_value() const;
  void write(json::Writer& w) const;
  static CameraProfile read(const json::In& in);

  bool operator==(const CameraProfile&) const = default;
};

const json::Record<CameraProfile>& record_of(const CameraProfile*);

// Inserts "kind" with the kind word into an object being built.
void write_kind_field(json::Value& object, CameraKind kind);

}  // namespace rudivedava::camera_profile
