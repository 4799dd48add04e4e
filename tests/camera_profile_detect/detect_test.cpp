/*
 * Checks how detect turns a camera's model text, its feature list and a document scanner flag into
 * a kind, the source of that decision, the evidence for it and a list of capabilities. Small
 * builders make the camera and the features, and the tests then set competing clues against each
 * other to fix which one wins. Kind and capabilities are worked out separately: a feature that
 * could not be read may be ignored for the kind and still grant a capability. Evidence strings are
 * compared exactly, so their wording and order are part of the contract.
 */
#include <gtest/gtest.h>

#include "camera_profile_detect/detect.hpp"

using namespace rudivedava;
using namespace rudivedava::camera_profile;
using genicam::FeatureInfo;

namespace {

// Value and error are independent. With both left empty the feature is listed but unread, and it
// still counts as present. The kind stays "Integer" even for text values such as "Linescan", so
// these tests hold only while detection looks at the value and not at this field.
FeatureInfo feature(std::string name, std::optional<json::Value> value = std::nullopt,
                    std::optional<std::string> error = std::nullopt) {
  FeatureInfo f;
  f.name = std::move(name);
  f.display_name = f.name;
  f.kind = "Integer";
  f.value = std::move(value);
  f.error = std::move(error);
  return f;
}

types::CameraInfo camera(std::string model) {
  types::CameraInfo info;
  info.id = "gige:1";
  info.transport = types::Transport::of("gig_e");
  info.model = std::move(model);
  return info;
}

// Fixes the document scanner flag to false, because a true flag decides the kind before any other
// clue; the test of that flag calls detect directly.
CameraProfile detect_with(std::string model, std::vector<FeatureInfo> features) {
  return detect(camera(std::move(model)), features, false);
}

}  // namespace

TEST(ProfileDetection, ModelWordsAloneClassifyTheCamera) {
  struct Case {
    const char* model;
    CameraKind kind;
    const char* evidence;
  };
  // Matching ignores case and treats spaces, hyphens, underscores and non-ASCII bytes as word
  // breaks. "Line Scan" and "linescan" both match, as do "ToF" and the three words of
  // "Time-of-Flight". "Microscope 3D Camera" has to come out as microscope, so 3D must not pull it
  // towards depth.
  const Case cases[] = {
      {"Lab RealSense 7", CameraKind::depth, "Model identifies depth"},
      {"ToF-Camera", CameraKind::depth, "Model identifies depth"},
      {"Time-of-Flight", CameraKind::depth, "Model identifies depth"},
      {"Depth Sensor", CameraKind::depth, "Model identifies depth"},
      {"Microscope 3D Camera", CameraKind::microscope, "Model identifies microscope"},
      {"FLIR thermal_imager", CameraKind::thermal, "Model identifies thermal"},
      {"LS Line Scan 8k", CameraKind::line_scan, "Model identifies line scan"},
      {"x\xc3\xa9linescan", CameraKind::line_scan, "Model identifies line scan"},  // non-ASCII splits
      {"AreaScan-5", CameraKind::area_scan, "Model identifies area scan"},
  };
  for (const auto& c : cases) {
    CameraProfile p = detect_with(c.model, {});
    EXPECT_EQ(p.kind, c.kind) << c.model;
    EXPECT_EQ(p.source, ProfileSource::identity) << c.model;
    EXPECT_EQ(p.evidence, std::vector<std::string>{c.evidence}) << c.model;
    EXPECT_TRUE(p.capabilities.empty());
  }
  // Near misses that must leave the default profile: "Thermal" needs a further word such as the
  // imager in the table above, "scan line" has its words in the wrong order, and "3D" alone says
  // too little.
  for (const char* model : {"Thermal", "Camera Thermal", "scan line", "3D", "time flight of"}) {
    EXPECT_EQ(detect_with(model, {}), CameraProfile{}) << model;
  }
}

TEST(ProfileDetection, DocumentScannerWinsOverEverything) {
  // The model, DeviceType and DepthMax each point to a different kind, yet the flag decides and
  // supplies the only evidence. DepthMax still grants depth_range, because capabilities are
  // collected whatever rule chose the kind.
  std::vector<FeatureInfo> f = {feature("DeviceType", json::Value("Areascan")), feature("DepthMax", 1)};
  CameraProfile p = detect(camera("Microscope"), f, true);
  EXPECT_EQ(p.kind, CameraKind::document_scanner);
  EXPECT_EQ(p.source, ProfileSource::transport);
  EXPECT_EQ(p.evidence, std::vector<std::string>{"Document scanner transport"});
  EXPECT_EQ(p.capabilities, std::vector<CameraCapability>{CameraCapability::depth_range});
}

TEST(ProfileDetection, DeviceMetadataRules) {
  struct Case {
    const char* name;
    std::vector<FeatureInfo> features;
    CameraKind kind;
    ProfileSource source;
    std::vector<std::string> evidence;
  };
  // Together the cases fix a precedence: a line scan DeviceScanType beats depth features, depth
  // features beat an area scan one, and that in turn beats line rate features. An unusable entry
  // does not end the search: "Transmitter" falls through to SensorType, and the number 3 falls
  // through to CameraType. Normalising serves the comparison only, so the evidence quotes "
  // Line-Scan Camera " with its outer spaces and hyphen intact.
  const Case cases[] = {
      {"DeviceScanType line scan beats depth features",
       {feature("DeviceScanType", json::Value("Linescan")), feature("DepthMax", 3)},
       CameraKind::line_scan, ProfileSource::device_metadata, {"DeviceScanType = Linescan"}},
      {"area scan metadata beats line-rate features",
       {feature("DeviceScanType", json::Value("Areascan")), feature("AcquisitionLineRate", 1), feature("LineRate", 1)},
       CameraKind::area_scan, ProfileSource::device_metadata, {"DeviceScanType = Areascan"}},
      {"depth features beat area scan metadata",
       {feature("DeviceScanType", json::Value("Areascan")), feature("Scan3dOutputMode", json::Value("x"))},
       CameraKind::depth, ProfileSource::features, {"Scan3dOutputMode"}},
      {"unrecognised device type goes on; sensor type normalises",
       {feature("DeviceType", json::Value("Transmitter")), feature("SensorType", json::Value(" Line-Scan Camera "))},
       CameraKind::line_scan, ProfileSource::device_metadata, {"SensorType =  Line-Scan Camera "}},
      {"non-text device type is skipped",
       {feature("DeviceType", 3), feature("CameraType", json::Value("ToF"))},
       CameraKind::depth, ProfileSource::device_metadata, {"CameraType = ToF"}},
      {"scan type of another kind decides after the feature rules",
       {feature("DeviceScanType", json::Value("Thermal"))},
       CameraKind::thermal, ProfileSource::device_metadata, {"DeviceScanType = Thermal"}},
  };
  for (const auto& c : cases) {
    CameraProfile p = detect_with("", c.features);
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_EQ(p.source, c.source) << c.name;
    EXPECT_EQ(p.evidence, c.evidence) << c.name;
  }
}

TEST(ProfileDetection, FeatureRules) {
  struct Case {
    const char* name;
    std::vector<FeatureInfo> features;
    CameraKind kind;
    std::vector<std::string> evidence;
  };
  // Evidence names are sorted and deduplicated within their group: Scan3dAxisMin, DepthMax,
  // DepthMax becomes DepthMax, Scan3dAxisMin, with the pixel format note last. The microscope rule
  // joins two groups, so Magnification precedes FocusPosition although F sorts before M.
  const Case cases[] = {
      {"Coord3D pixel format alone", {feature("PixelFormat", json::Value("Coord3D_C16"))},
       CameraKind::depth, {"PixelFormat provides Coord3D data"}},
      {"depth names sorted before the pixel format note",
       {feature("Scan3dAxisMin", 1), feature("DepthMax", 1), feature("DepthMax", 2),
        feature("PixelFormat", json::Value("Coord3D_ABC32f"))},
       CameraKind::depth, {"DepthMax", "Scan3dAxisMin", "PixelFormat provides Coord3D data"}},
      {"thermal", {feature("TemperatureLinearMode", json::Value("On")), feature("IRFormat", 1)},
       CameraKind::thermal, {"IRFormat", "TemperatureLinearMode"}},
      {"microscope: magnification names then focus names",
       {feature("FocusPosition", 1), feature("Magnification", 1)},
       CameraKind::microscope, {"Magnification", "FocusPosition"}},
      {"line rate", {feature("LineRate", 1)}, CameraKind::line_scan, {"LineRate"}},
      {"dimensions and frame rate", {feature("Width", 1), feature("Height", 1), feature("AcquisitionFrameRateEnable")},
       CameraKind::area_scan, {"Image dimensions and frame acquisition rate"}},
  };
  for (const auto& c : cases) {
    CameraProfile p = detect_with("", c.features);
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_EQ(p.source, ProfileSource::features) << c.name;
    EXPECT_EQ(p.evidence, c.evidence) << c.name;
  }
  // Half a clue is not enough: focus needs a magnification feature beside it, and image dimensions
  // need a frame rate feature.
  EXPECT_EQ(detect_with("", {feature("FocusPosition", 1)}).kind, CameraKind::unknown);
  EXPECT_EQ(detect_with("", {feature("Width", 1), feature("Height", 1)}).kind, CameraKind::unknown);
}

TEST(ProfileDetection, MissingFeaturesDoNotDecideButStillGrantCapabilities) {
  // An unavailable or unimplemented feature is no evidence for a kind, and the first entry shows
  // that the message is recognised behind a "read DepthMax: " prefix too. Capabilities go by name
  // alone, so all three entries still grant one.
  std::vector<FeatureInfo> f = {
      feature("DepthMax", std::nullopt, "read DepthMax: feature is unavailable"),
      feature("Scan3dOutputMode", std::nullopt, "feature is not implemented"),
      feature("DepthUnit", std::nullopt, "feature is unavailable"),
  };
  CameraProfile p = detect_with("", f);
  EXPECT_EQ(p.kind, CameraKind::unknown);
  EXPECT_EQ(p.capabilities, (std::vector<CameraCapability>{CameraCapability::depth_components,
                                                          CameraCapability::depth_range,
                                                          CameraCapability::spatial_calibration}));
  // Any other read error, or a value next to the error, still counts as present.
  f[0].error = "short register read";
  // Only the first entry changed, so DepthMax is the sole evidence and the other two remain
  // ignored.
  EXPECT_EQ(detect_with("", f).evidence, std::vector<std::string>{"DepthMax"});
}

TEST(ProfileDetection, CapabilitiesFollowTheTableOrder) {
  // Listed in the reverse of the expected order, so a result that merely followed the input would
  // fail.
  std::vector<FeatureInfo> f = {feature("TriggerMode"), feature("Gain"), feature("ExposureTime")};
  EXPECT_EQ(detect_with("", f).capabilities,
            (std::vector<CameraCapability>{CameraCapability::exposure, CameraCapability::gain,
                                          CameraCapability::trigger}));
  // One feature for each of the 17 capabilities. Since only the count is checked, two names
  // granting the same capability would show up as 16.
  std::vector<FeatureInfo> all = {
      feature("ExposureAuto"),     feature("GainRaw"),        feature("OffsetY"),
      feature("DecimationVertical"), feature("AcquisitionFrameRate"), feature("LineRateAbs"),
      feature("TriggerSource"),    feature("EncoderMode"),   feature("ComponentEnable"),
      feature("Scan3dDistanceMax"), feature("StereoBaseline"), feature("LensPosition"),
      feature("ObjectiveName"),    feature("LEDIntensity"),  feature("Emissivity"),
      feature("ScanResolutionX"),  feature("ScanDuplex"),
  };
  EXPECT_EQ(detect_with("", all).capabilities.size(), 17u);
  // Names are compared exactly: the wrong case grants nothing.
  EXPECT_TRUE(detect_with("", {feature("width"), feature("gain")}).capabilities.empty());
}
