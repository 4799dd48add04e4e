#include "camera_profile_detect/detect.hpp"

#include "sys/text.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

namespace rudivedava::camera_profile {

namespace {

using genicam::FeatureInfo;
using Names = std::initializer_list<std::string_view>;

struct CapabilityRule {
  CameraCapability capability;
  std::vector<std::string_view> names;     // equal
  std::vector<std::string_view> prefixes;  // begins with (the equal name included)
};

// In capability order: the order capabilities are reported in.
const CapabilityRule kCapabilityRules[] = {
    {CameraCapability::exposure, {}, {"ExposureTime", "ExposureAuto"}},
    {CameraCapability::gain, {}, {"Gain"}},
    {CameraCapability::roi, {"Width", "Height", "OffsetX", "OffsetY"}, {}},
    {CameraCapability::binning, {}, {"Binning", "Decimation"}},
    {CameraCapability::frame_rate, {}, {"AcquisitionFrameRate"}},
    {CameraCapability::line_rate, {}, {"AcquisitionLineRate", "LineRate"}},
    {CameraCapability::trigger, {}, {"Trigger"}},
    {CameraCapability::encoder, {}, {"Encoder"}},
    {CameraCapability::depth_components, {"Scan3dOutputMode", "ComponentSelector", "ComponentEnable"}, {}},
    {CameraCapability::depth_range,
     {"DepthMin", "DepthMax", "DepthRange", "DepthRangeMin", "DepthRangeMax", "Scan3dDistanceMin",
      "Scan3dDistanceMax"},
     {}},
    {CameraCapability::spatial_calibration,
     {"DepthUnit", "DepthScale", "StereoBaseline"},
     {"Scan3dCoordinate", "Scan3dTransform", "Scan3dAxis"}},
    {CameraCapability::focus, {"LensPosition"}, {"Focus"}},
    {CameraCapability::magnification, {"Zoom", "ZoomFactor"}, {"Magnification", "Objective"}},
    {CameraCapability::illumination, {}, {"Illumination", "LightSource", "Lighting", "LEDIntensity"}},
    {CameraCapability::temperature,
     {"IRFormat", "Emissivity", "ObjectTemperature", "ReflectedTemperature", "AtmosphericTemperature"},
     {"TemperatureLinear", "TemperatureRange", "Radiometric"}},
    {CameraCapability::scan_resolution, {"ScanResolution", "ScanResolutionX", "ScanResolutionY"}, {}},
    {CameraCapability::scan_source, {"ScanSource", "ScanDuplex", "ScanPageSize"}, {}},
};

bool matches(std::string_view name, std::span<const std::string_view> names,
             std::span<const std::string_view> prefixes) {
  return std::find(names.begin(), names.end(), name) != names.end() ||
         std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

std::vector<CameraCapability> capabilities(std::span<const FeatureInfo> features) {
  std::vector<CameraCapability> out;
  for (const auto& rule : kCapabilityRules) {
    if (std::any_of(features.begin(), features.end(),
                    [&](const FeatureInfo& f) { return matches(f.name, rule.names, rule.prefixes); })) {
      out.push_back(rule.capability);
    }
  }
  return out;
}

// A feature the node map could not read because the device lacks it now.
bool reported_missing(const FeatureInfo& f) {
  return !f.value && f.error &&
         (f.error->find("feature is not implemented") != std::string::npos ||
          f.error->find("feature is unavailable") != std::string::npos);
}

std::vector<std::string> present(std::span<const FeatureInfo> features, Names names, Names prefixes) {
  return present_features(features, std::span<const std::string_view>(names.begin(), names.size()),
                          std::span<const std::string_view>(prefixes.begin(), prefixes.size()));
}

}  // namespace

std::optional<CameraKind> kind_word(std::string_view value) {
  std::string n;
  for (char c : value) {
    if (c >= 'A' && c <= 'Z') {
      n.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      n.push_back(c);
    }
  }
  struct Word {
    std::string_view text;
    CameraKind kind;
  };
  static constexpr Word kWords[] = {
      {"areascan", CameraKind::area_scan},     {"areascan2d", CameraKind::area_scan},
      {"areascancamera", CameraKind::area_scan}, {"linescan", CameraKind::line_scan},
      {"linescan2d", CameraKind::line_scan},   {"linescancamera", CameraKind::line_scan},
      {"tof", CameraKind::depth},              {"depth", CameraKind::depth},
      {"stereo", CameraKind::depth},           {"3dcamera", CameraKind::depth},
      {"areascan3d", CameraKind::depth},       {"linescan3d", CameraKind::depth},
      {"depthcamera", CameraKind::depth},      {"depthsensor", CameraKind::depth},
      {"timeofflight", CameraKind::depth},     {"microscope", CameraKind::microscope},
      {"microscopy", CameraKind::microscope},  {"microscopecamera", CameraKind::microscope},
      {"thermal", CameraKind::thermal},        {"radiometric", CameraKind::thermal},
      {"thermalcamera", CameraKind::thermal},  {"thermalimager", CameraKind::thermal},
      {"scanner", CameraKind::document_scanner}, {"documentscanner", CameraKind::document_scanner},
  };
  for (const auto& w : kWords) {
    if (w.text == n) return w.kind;
  }
  return std::nullopt;
}

namespace {

std::optional<KindEvidence> metadata(std::span<const FeatureInfo> features, Names names) {
  return metadata_kind(features, std::span<const std::string_view>(names.begin(), names.size()));
}

const FeatureInfo* first_named(std::span<const FeatureInfo> features, std::string_view name) {
  for (const auto& f : features) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

CameraProfile profile(CameraKind kind, ProfileSource source, std::vector<std::string> evidence,
                      std::vector<CameraCapability> caps) {
  return CameraProfile{kind, source, std::move(evidence), std::move(caps)};
}

}  // namespace

std::vector<std::string> present_features(std::span<const FeatureInfo> features,
                                          std::span<const std::string_view> names,
                                          std::span<const std::string_view> prefixes) {
  std::vector<std::string> out;
  for (const auto& f : features) {
    if (matches(f.name, names, prefixes) && !reported_missing(f)) out.push_back(f.name);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<KindEvidence> metadata_kind(std::span<const FeatureInfo> features,
                                          std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const FeatureInfo* f = first_named(features, name);
    if (!f || !f->value || !f->value->is_string()) continue;
    const std::string& text = f->value->get_ref<const std::string&>();
    if (auto kind = kind_word(text)) return KindEvidence{*kind, fmt::format("{} = {}", name, text)};
  }
  return std::nullopt;
}

std::optional<CameraKind> model_kind(std::string_view model) {
  std::vector<std::string> words;
  std::string word;
  for (char c : model) {
    if (c >= 'A' && c <= 'Z') {
      word.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
    } else if (!word.empty()) {
      // Every other byte, those of non-ASCII characters too, splits.
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));

  auto has = [&](Names set) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return std::find(set.begin(), set.end(), w) != set.end(); });
  };
  auto pair = [&](std::string_view first, Names second) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == first && std::find(second.begin(), second.end(), words[i + 1]) != second.end()) return true;
    }
    return false;
  };
  auto triple = [&](std::string_view a, std::string_view b, std::string_view c) {
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
      if (words[i] == a && words[i + 1] == b && words[i + 2] == c) return true;
    }
    return false;
  };

  if (has({"microscope", "microscopy"})) return CameraKind::microscope;
  if (has({"realsense", "kinect", "rgbd"}) || pair("depth", {"camera", "sensor"}) || pair("3d", {"camera"}) ||
      pair("tof", {"camera"}) || triple("time", "of", "flight")) {
    return CameraKind::depth;
  }
  if (pair("thermal", {"camera", "imager", "imaging"})) return CameraKind::thermal;
  if (has({"linescan"}) || pair("line", {"scan"})) return CameraKind::line_scan;
  if (has({"areascan"}) || pair("area", {"scan"})) return CameraKind::area_scan;
  return std::nullopt;
}

CameraProfile detect(const types::CameraInfo& info, std::span<const FeatureInfo> features, bool document_scanner) {
  std::vector<CameraCapability> caps = capabilities(features);
  if (document_scanner) {
    return profile(CameraKind::document_scanner, ProfileSource::transport, {"Document scanner transport"},
                   std::move(caps));
  }
  if (auto m = metadata(features, {"DeviceType", "CameraType", "SensorType"})) {
    return profile(m->kind, ProfileSource::device_metadata, {m->evidence}, std::move(caps));
  }
  const std::optional<KindEvidence> scan_type = metadata(features, {"DeviceScanType"});
  if (scan_type && scan_type->kind == CameraKind::line_scan) {
    return profile(CameraKind::line_scan, ProfileSource::device_metadata, {scan_type->evidence}, std::move(caps));
  }

  std::vector<std::string> depth =
      present(features,
              {"DepthMin", "DepthMax", "DepthRange", "DepthRangeMin", "DepthRangeMax", "DepthScale", "DepthUnit",
               "StereoBaseline"},
              {"Scan3d"});
  if (const FeatureInfo* pf = first_named(features, "PixelFormat");
      pf && pf->value && pf->value->is_string() &&
      pf->value->get_ref<const std::string&>().starts_with("Coord3D_")) {
    depth.push_back("PixelFormat provides Coord3D data");
  }
  if (!depth.empty()) return profile(CameraKind::depth, ProfileSource::features, std::move(depth), std::move(caps));

  std::vector<std::string> thermal = present(features, {"IRFormat"}, {"TemperatureLinear", "Radiometric"});
  if (!thermal.empty()) {
    return profile(CameraKind::thermal, ProfileSource::features, std::move(thermal), std::move(caps));
  }

  std::vector<std::string> magnification = present(features, {}, {"Magnification", "Objective"});
  std::vector<std::string> focus = present(features, {}, {"Focus"});
  if (!magnification.empty() && !focus.empty()) {
    magnification.insert(magnification.end(), focus.begin(), focus.end());
    return profile(CameraKind::microscope, ProfileSource::features, std::move(magnification), std::move(caps));
  }

  std::vector<std::string> line_rate = present(features, {}, {"AcquisitionLineRate", "LineRate"});
  if (!line_rate.empty()) {
    if (scan_type && scan_type->kind == CameraKind::area_scan) {
      return profile(CameraKind::area_scan, ProfileSource::device_metadata, {scan_type->evidence}, std::move(caps));
    }
    return profile(CameraKind::line_scan, ProfileSource::features, std::move(line_rate), std::move(caps));
  }
  if (scan_type) {
    return profile(scan_type->kind, ProfileSource::device_metadata, {scan_type->evidence}, std::move(caps));
  }

  if (auto kind = model_kind(info.model)) {
    const std::string display = sys::ascii_lower(kind_display(*kind));
    return profile(*kind, ProfileSource::identity, {fmt::format("Model identifies {}", display)}, std::move(caps));
  }

  const bool has_frame_rate =
      std::find(caps.begin(), caps.end(), CameraCapability::frame_rate) != caps.end();
  if (first_named(features, "Width") && first_named(features, "Height") && has_frame_rate) {
    return profile(CameraKind::area_scan, ProfileSource::features, {"Image dimensions and frame acquisition rate"},
                   std::move(caps));
  }
  return profile(CameraKind::unknown, ProfileSource::unknown, {}, std::move(caps));
}

}  // namespace rudivedava::camera_profile
