/*
 * Sorts a camera's features into named sections and prepares the text shown and searched for them,
 * all worked out from the camera kind and the feature names by fixed tables. FeatureIndex::build
 * runs the whole path once per list: names go through prefix rules to a category, through priority
 * tables to a place within it, and through label tables to their wording. The result holds
 * positions into the list it was built from, so it is meaningful just for a list that fits()
 * accepts. visible_members then filters one group's positions by the query, without going through
 * the tables again. The lookup functions hand out views of static tables, which stay valid for the
 * life of the program.
 */
#include "gui/features/features_column/catalogue.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <optional>

#include "gui/format/format.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

using SV = std::string_view;
using K = CameraKind;

bool starts(SV name, SV prefix) { return name.starts_with(prefix); }

// The first matching prefix wins, so a longer name must stand before the shorter one it begins
// with: GainAuto gets 12 because it comes before Gain, while GainRaw and GainAbs fall through to
// Gain's 13. The ranks run from 0 without gaps, and feature_rank's fallback of 14 must stay above
// them all.
constexpr std::array<std::pair<SV, unsigned>, 14> kRanks{{{"Width", 0},
                                                          {"Height", 1},
                                                          {"OffsetX", 2},
                                                          {"OffsetY", 3},
                                                          {"PixelFormat", 4},
                                                          {"Binning", 5},
                                                          {"Decimation", 6},
                                                          {"AcquisitionStart", 7},
                                                          {"AcquisitionMode", 8},
                                                          {"AcquisitionFrameRate", 9},
                                                          {"ExposureAuto", 10},
                                                          {"ExposureTime", 11},
                                                          {"GainAuto", 12},
                                                          {"Gain", 13}}};

// The order here is the order of the sections. A kind's list must hold every group that group_of
// can return for that kind, including Other: build walks this list, so a feature whose group is
// not in it would land in no section.
constexpr std::array<SV, 5> kAreaCategories{"Image", "Acquisition", "Device", "Transport", "Other"};
constexpr std::array<SV, 8> kLineCategories{"Line geometry", "Line timing", "Trigger and encoder", "Image",
                                            "Acquisition",   "Device",      "Transport",           "Other"};
constexpr std::array<SV, 8> kDepthCategories{"Components",  "Depth",  "Calibration", "Image",
                                             "Acquisition", "Device", "Transport",   "Other"};
constexpr std::array<SV, 8> kMicroscopeCategories{"Optics",      "Illumination", "Stage",     "Image",
                                                  "Acquisition", "Device",       "Transport", "Other"};
constexpr std::array<SV, 6> kThermalCategories{"Temperature", "Image", "Acquisition", "Device", "Transport", "Other"};
constexpr std::array<SV, 6> kScanCategories{"Scan", "Image", "Acquisition", "Device", "Transport", "Other"};

// The quick lists are matched by whole name, not by prefix, so the variants of a control (Gain,
// GainRaw, GainAbs) have to be spelled out. Their order becomes the order of FeatureIndex::quick,
// whatever order the camera lists its features in.
constexpr std::array<SV, 10> kAreaQuick{"ExposureAuto",  "ExposureTime", "ExposureTimeAbs",
                                        "GainAuto",      "Gain",         "GainRaw",
                                        "GainAbs",       "AcquisitionFrameRateEnable",
                                        "AcquisitionFrameRate", "AcquisitionFrameRateAbs"};
constexpr std::array<SV, 12> kLineQuick{"ExposureTime", "ExposureTimeAbs", "Gain", "GainRaw", "GainAbs",
                                        "AcquisitionLineRateEnable", "AcquisitionLineRate",
                                        "AcquisitionLineRateAbs", "LineRate", "Height", "BlockHeight",
                                        "AcquisitionFrameHeight"};
constexpr std::array<SV, 9> kDepthQuick{"ComponentSelector", "ComponentEnable", "Scan3dOutputMode",
                                        "DepthMode",         "DepthMin",        "DepthMax",
                                        "DistanceMin",       "DistanceMax",     "ConfidenceThreshold"};
constexpr std::array<SV, 18> kMicroscopeQuick{
    "ObjectiveSelector", "Objective",        "Magnification", "FocusMode",  "FocusAuto",
    "AutoFocus",         "Autofocus",        "FocusPosition", "Focus",      "IlluminationMode",
    "IlluminationEnable", "IlluminationIntensity", "Illumination", "ExposureTime", "ExposureTimeAbs",
    "Gain",              "GainRaw",          "GainAbs"};
constexpr std::array<SV, 5> kThermalQuick{"TemperatureSelector", "TemperatureLinearMode", "TemperatureUnit",
                                          "TemperatureRange", "Emissivity"};
constexpr std::array<SV, 3> kScanQuick{"ScanSource", "ScanResolution", "ScanMode"};

// The priority lists are matched by prefix and the index of the first match is the sort key, so
// AcquisitionLineRateEnable (8) must precede AcquisitionLineRate (9), which also takes
// AcquisitionLineRateAbs. Keep the array size equal to the number of entries: a size too large
// would leave blank prefixes at the end, and a blank prefix matches any name.
constexpr std::array<SV, 25> kLinePriority{
    "Width", "LineWidth", "Height", "BlockHeight", "AcquisitionFrameHeight", "Offset", "Binning", "Decimation",
    "AcquisitionLineRateEnable", "AcquisitionLineRate", "LineRate", "LinePeriod", "LinePitch",
    "ResultingLineRate", "EncoderSelector", "EncoderSourceA", "EncoderSourceB", "EncoderMode", "EncoderDivider",
    "TriggerSelector", "TriggerMode", "TriggerSource", "TriggerActivation", "TriggerDelay", "TriggerSoftware"};
constexpr std::array<SV, 21> kDepthPriority{
    "ComponentSelector", "ComponentEnable", "Scan3dOutputMode", "DepthMode", "DepthMin", "DepthMax",
    "DistanceMin", "DistanceMax", "RangeMin", "RangeMax", "ConfidenceThreshold", "Confidence",
    "Scan3dCoordinateSelector", "Scan3dDistanceUnit", "Scan3dCoordinateUnit", "DepthUnit", "DistanceUnit",
    "Scan3dCoordinateScale", "Scan3dCoordinateOffset", "Scan3dInvalidDataFlag", "Scan3dInvalidDataValue"};
// Focus, Illumination, Objective and Stage are catch-alls for their families and come after the
// longer names that begin with them; moved to the front, they would take those names and flatten
// the order.
constexpr std::array<SV, 21> kMicroscopePriority{
    "ObjectiveSelector", "Objective", "Magnification", "OpticalZoom", "Zoom", "FocusMode", "FocusAuto",
    "AutoFocus", "Autofocus", "FocusPosition", "Focus", "IlluminationMode", "IlluminationEnable",
    "IlluminationIntensity", "Illumination", "LightSource", "Lamp", "StageX", "StageY", "StageZ", "Stage"};
constexpr std::array<SV, 10> kThermalPriority{"TemperatureSelector", "TemperatureLinearMode", "TemperatureUnit",
                                              "TemperatureRange", "TemperatureMin", "TemperatureMax",
                                              "Emissivity", "ReflectedTemperature", "AtmosphericTemperature",
                                              "AtmosphericTransmission"};
constexpr std::array<SV, 6> kScanPriority{"ScanSource", "ScanResolution", "ScanMode",
                                          "Page",       "Document",       "AcquisitionStart"};

// One section and the name prefixes that lead to it. The views point at string literals, so a rule
// built from temporary strings would be left dangling.
struct Rule {
  SV group;
  std::vector<SV> prefixes;
};

// The order of the rules matters where prefixes overlap. For depth cameras Calibration comes
// before Depth, so that Scan3dCoordinateScale and DepthScale are caught there before the broad
// prefixes Scan3d and Depth can claim them; Scan3dOutputMode matches no calibration prefix and
// goes on to Depth.
const std::vector<Rule>& kind_rules(K kind) {
  static const std::map<K, std::vector<Rule>> rules{
      {K::line_scan,
       {{"Line geometry",
         {"Width", "Height", "Offset", "Binning", "Decimation", "SensorWidth", "SensorHeight", "LineWidth",
          "LineHeight", "BlockHeight", "AcquisitionFrameHeight"}},
        {"Line timing", {"LineRate", "LinePeriod", "LinePitch", "AcquisitionLineRate", "ResultingLineRate"}},
        {"Trigger and encoder", {"Trigger", "LineTrigger", "ShaftEncoder", "Encoder"}}}},
      {K::depth,
       {{"Components", {"Component"}},
        {"Calibration",
         {"Scan3dCoordinate", "Scan3dDistanceUnit", "Scan3dAxis", "Scan3dTransform", "Scan3dInvalid",
          "CoordinateScale", "CoordinateOffset", "DepthScale", "DepthUnit", "DistanceUnit", "FocalLength",
          "Baseline", "SpatialCalibration"}},
        {"Depth", {"Scan3d", "Depth", "Distance", "Confidence", "Range", "PointCloud", "Intensity", "Disparity"}}}},
      {K::microscope,
       {{"Optics", {"Focus", "AutoFocus", "Autofocus", "Magnification", "Objective", "OpticalZoom", "Zoom", "Lens"}},
        {"Illumination", {"Illumination", "LightSource", "LightIntensity", "Lamp", "LED", "Led"}},
        {"Stage", {"Stage", "ZPosition", "ZOffset"}}}},
      {K::thermal,
       {{"Temperature",
         {"Temperature", "Thermal", "Emissivity", "Reflected", "Atmospheric", "ExternalOptics", "ObjectTemperature",
          "IR", "Blackbody", "Transmission", "Infrared", "Radiometric"}}}},
      {K::document_scanner, {{"Scan", {"Scan", "Page", "Document"}}}},
  };
  // Unknown and area-scan cameras have no entry in the map and are grouped by the common rules
  // alone. The empty list is static because a reference to it is returned.
  static const std::vector<Rule> none;
  auto it = rules.find(kind);
  return it == rules.end() ? none : it->second;
}

// These are tried after the kind's own rules, so they decide just what those leave over.
// TemperatureRange is a Device feature here, yet a thermal camera's own rule has already placed it
// under Temperature.
const std::vector<Rule>& common_rules() {
  static const std::vector<Rule> rules{
      {"Transport", {"Gev", "U3V", "TL", "Stream", "Payload", "Packet"}},
      {"Image", {"Width", "Height", "Offset", "Binning", "Decimation", "Sensor", "Pixel", "TestPattern", "Reverse"}},
      {"Acquisition",
       {"Acquisition", "Exposure", "Gain", "Trigger", "Balance", "Black", "Gamma", "Analog", "Digital", "Auto",
        "Scan"}},
      {"Device", {"Device", "UserSet", "Camera", "Temperature"}},
  };
  return rules;
}

// Takes the first rule with a matching prefix, not the longest match, which is why the rule tables
// above are order-sensitive. The comparison is case-sensitive, hence pairs such as LED and Led in
// them.
std::optional<SV> first_rule(const std::vector<Rule>& rules, SV name) {
  for (const auto& r : rules)
    for (SV p : r.prefixes)
      if (starts(name, p)) return r.group;
  return std::nullopt;
}

// Labels by kind and exact name.
std::optional<SV> kind_label(K kind, SV name) {
  using Table = std::vector<std::pair<std::vector<SV>, SV>>;
  // Names missing from a kind's table are not an error: build goes on to the camera's display
  // name, or else splits the feature name into words. The tables are static and hold literals, so
  // the returned view outlives the call.
  static const Table area{{{"Gain", "GainRaw", "GainAbs"}, "Gain"},
                          {{"ExposureTime", "ExposureTimeAbs"}, "Exposure"},
                          {{"AcquisitionFrameRate", "AcquisitionFrameRateAbs"}, "Frame rate"},
                          {{"AcquisitionFrameRateEnable"}, "Limit frame rate"}};
  // A line-scan camera's frame is a block of lines, so the same feature reads differently by kind:
  // AcquisitionFrameRate is "Frame rate" on an area camera and "Block rate" here.
  static const Table line{{{"Width"}, "Line width"},
                          {{"Height", "BlockHeight", "AcquisitionFrameHeight"}, "Block height (lines)"},
                          {{"LineRate", "AcquisitionLineRate", "AcquisitionLineRateAbs"}, "Line rate"},
                          {{"AcquisitionFrameRate", "AcquisitionFrameRateAbs"}, "Block rate"},
                          {{"AcquisitionLineRateEnable"}, "Set line rate"}};
  static const Table depth{{{"ComponentSelector"}, "Component"},
                           {{"ComponentEnable"}, "Include component"},
                           {{"Scan3dOutputMode"}, "Depth output"},
                           {{"DepthUnit", "DistanceUnit", "Scan3dDistanceUnit", "Scan3dCoordinateUnit"}, "Distance unit"},
                           {{"ConfidenceThreshold"}, "Minimum confidence"},
                           {{"Scan3dCoordinateSelector"}, "Coordinate"},
                           {{"Scan3dCoordinateScale"}, "Coordinate scale"},
                           {{"Scan3dCoordinateOffset"}, "Coordinate offset"},
                           {{"Scan3dInvalidDataFlag"}, "Mark invalid data"},
                           {{"Scan3dInvalidDataValue"}, "Invalid sample value"}};
  static const Table microscope{{{"ObjectiveSelector"}, "Objective"},
                                {{"FocusPosition"}, "Focus position"},
                                {{"IlluminationIntensity"}, "Illumination intensity"}};
  static const Table thermal{{{"TemperatureRange"}, "Measurement range"},
                             {{"TemperatureLinearMode"}, "Linear temperature output"}};
  static const Table scan{{{"ScanSource"}, "Page source"}, {{"ScanResolution"}, "Resolution"}};
  // Every kind listed below sets the pointer, which the loop after the switch dereferences without
  // a test. A new camera kind needs its own case here.
  const Table* t = nullptr;
  switch (kind) {
    case K::unknown:
    case K::area_scan: t = &area; break;
    case K::line_scan: t = &line; break;
    case K::depth: t = &depth; break;
    case K::microscope: t = &microscope; break;
    case K::thermal: t = &thermal; break;
    case K::document_scanner: t = &scan; break;
  }
  for (const auto& [names, label] : *t)
    if (std::find(names.begin(), names.end(), name) != names.end()) return label;
  return std::nullopt;
}

// Extra help for names whose meaning depends on the kind. Unlike kind_label it has a default case,
// so area, unknown and document-scanner cameras get no guidance.
std::optional<SV> guidance(K kind, SV name) {
  using Table = std::vector<std::pair<std::vector<SV>, SV>>;
  static const Table line{
      {{"Width"}, "Pixels acquired across each sensor line."},
      {{"Height", "BlockHeight", "AcquisitionFrameHeight"},
       "Number of acquired lines assembled into each image block. This is not the sensor's height."},
      {{"LineRate", "AcquisitionLineRate", "AcquisitionLineRateAbs"},
       "Lines acquired per second. Match this to object motion or use an encoder trigger."},
      {{"AcquisitionFrameRate", "AcquisitionFrameRateAbs"},
       "Image blocks acquired per second; each block contains the configured number of lines."}};
  static const Table depth{
      {{"ComponentSelector"},
       "Select Range, Intensity or Confidence to inspect that component's live settings. Available choices depend on "
       "the camera."},
      {{"ConfidenceThreshold"},
       "Reject uncertain depth measurements. A higher threshold may leave more invalid pixels."},
      {{"Scan3dCoordinateScale", "Scan3dCoordinateOffset"},
       "Use the selected coordinate's scale, offset and distance unit when interpreting raw depth samples."}};
  static const Table microscope{
      {{"ObjectiveSelector", "Magnification"},
       "Choose the optics before adjusting focus and illumination. Magnification alone does not calibrate image "
       "measurements."}};
  static const Table thermal{
      {{"Emissivity"},
       "Set the target material's emissivity for temperature measurements; reflected temperature may also affect "
       "the result."}};
  const Table* t = nullptr;
  switch (kind) {
    case K::line_scan: t = &line; break;
    case K::depth: t = &depth; break;
    case K::microscope: t = &microscope; break;
    case K::thermal: t = &thermal; break;
    default: return std::nullopt;
  }
  for (const auto& [names, text] : *t)
    if (std::find(names.begin(), names.end(), name) != names.end()) return text;
  return std::nullopt;
}

// These words go into the search text alone and are never displayed. They let a query such as
// "shutter" find ExposureTime or "fps" find AcquisitionFrameRate, though neither word is in the
// name. The match is by whole name, so ExposureAuto does not get them.
SV synonyms(SV name) {
  if (name == "Width" || name == "Height") return "image size dimensions resolution";
  if (name == "PixelFormat") return "pixel format colour color";
  if (name == "ExposureTime" || name == "ExposureTimeAbs") return "exposure duration shutter";
  if (name == "AcquisitionFrameRate" || name == "AcquisitionFrameRateAbs") return "fps frame rate";
  return "";
}

// A smaller key sorts earlier within a section. Names that miss the kind's priorities come after
// all that hit them, in the general order: with 25 line-scan priorities, Width is 0, ExposureTime
// is 25 + 11 = 36, and a name without a rank is 25 + 14 = 39.
unsigned group_key(K kind, SV name) {
  if (kind == K::unknown || kind == K::area_scan) return feature_rank(name);
  const auto prefixes = priority_prefixes_for(kind);
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    if (starts(name, prefixes[i])) return static_cast<unsigned>(i);
  return static_cast<unsigned>(prefixes.size()) + feature_rank(name);
}

// A 64-bit fingerprint of the kind and the features' texts, taken eight
// bytes at a time in four independent lanes: 5,000 features carry close to
// two megabytes of names and descriptions, and the index is checked against
// every new list (each changed value makes one). It only ever meets lists
// held in memory.
struct Fingerprint {
  std::array<std::uint64_t, 4> lane{0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                    0x082EFA98EC4E6C89ull};
  // For a given lane state, two different words always give two different results, since XOR,
  // multiplication by an odd number and rotation can each be undone. The rotation matters because
  // a multiplication carries changes towards the high bits alone; it brings them back down for the
  // next step.
  static std::uint64_t mix(std::uint64_t h, std::uint64_t w) { return std::rotl((h ^ w) * 0x9E3779B97F4A7C15ull, 27); }
  // The copy makes the read valid at any address, as texts need not start on an eight-byte
  // boundary. The value follows the machine's byte order, so fingerprints are not comparable
  // between machines.
  static std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  void word(std::uint64_t w) { lane[0] = mix(lane[0], w); }
  // Length first, so that no two lists of texts read alike.
  void text(SV s) {
    word(s.size());
    std::size_t i = 0;
    // Whole 32-byte blocks feed the four lanes, and the rest goes to lane 0. A text of 45 bytes
    // gives its length, one block of 32, one word of 8, and a last word holding the remaining 5
    // bytes.
    for (; i + 32 <= s.size(); i += 32)
      for (std::size_t k = 0; k < 4; ++k) lane[k] = mix(lane[k], load(s.data() + i + 8 * k));
    for (; i + 8 <= s.size(); i += 8) word(load(s.data() + i));
    if (i < s.size()) {
      // The unused bytes must be zero, or equal texts could give different words. A text that
      // really ends in zero bytes is still told apart by the length mixed in at the start.
      std::uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      word(w);
    }
  }
  // The lanes are folded one after another, so it also counts which lane a change fell in.
  std::uint64_t value() const { return mix(mix(mix(lane[0], lane[1]), lane[2]), lane[3]); }
};

// Words of a query split at Unicode white space.
std::vector<std::string> words_of(SV query) {
  // Leading, trailing and repeated white space yields no blank words: " gain  raw " gives "gain"
  // and "raw".
  std::vector<std::string> out;
  std::string word;
  for (std::size_t i = 0; i < query.size();) {
    const std::size_t start = i;
    // The call moves i past what it read, and start keeps where that began. Bytes that do not
    // decode give no code point and are kept in the word as they are, so a malformed query loses
    // nothing.
    const auto c = rudivedava::utf8::next_code_point(query, i);
    if (c && u_isUWhiteSpace(static_cast<UChar32>(*c))) {
      if (!word.empty()) out.push_back(std::exchange(word, {}));
    } else {
      word.append(query.substr(start, i - start));
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

}  // namespace

unsigned feature_rank(std::string_view name) {
  for (const auto& [prefix, rank] : kRanks)
    if (starts(name, prefix)) return rank;
  // One past the last rank in kRanks, so that unranked names follow the ranked ones.
  return 14;
}

std::span<const std::string_view> categories_for(CameraKind kind) {
  switch (kind) {
    case K::line_scan: return kLineCategories;
    case K::depth: return kDepthCategories;
    case K::microscope: return kMicroscopeCategories;
    case K::thermal: return kThermalCategories;
    case K::document_scanner: return kScanCategories;
    // Unknown and area-scan cameras share this list, here and in quick_controls_for.
    default: return kAreaCategories;
  }
}

bool is_category(std::string_view name) {
  // The area list is covered by the unknown kind. A name counts if any kind has it, whichever
  // camera is connected, so a stored section such as Depth is still recognised while an area
  // camera is in use.
  for (auto kind : {K::unknown, K::line_scan, K::depth, K::microscope, K::thermal, K::document_scanner})
    for (SV c : categories_for(kind))
      if (c == name) return true;
  return false;
}

std::span<const std::string_view> quick_controls_for(CameraKind kind) {
  switch (kind) {
    case K::line_scan: return kLineQuick;
    case K::depth: return kDepthQuick;
    case K::microscope: return kMicroscopeQuick;
    case K::thermal: return kThermalQuick;
    case K::document_scanner: return kScanQuick;
    default: return kAreaQuick;
  }
}

std::span<const std::string_view> priority_prefixes_for(CameraKind kind) {
  switch (kind) {
    case K::line_scan: return kLinePriority;
    case K::depth: return kDepthPriority;
    case K::microscope: return kMicroscopePriority;
    case K::thermal: return kThermalPriority;
    case K::document_scanner: return kScanPriority;
    // No priorities: group_key sorts these kinds by feature_rank directly.
    default: return {};
  }
}

std::string_view group_of(CameraKind kind, std::string_view name) {
  // Starting and stopping are the scan itself on a document scanner. Without this line both names
  // would miss the kind's Scan rule, which looks for Scan, Page and Document, and end up under
  // Acquisition by the common rules.
  if (kind == K::document_scanner && (name == "AcquisitionStart" || name == "AcquisitionStop")) return "Scan";
  // The kind's rules go first so that they can override the common ones: TriggerMode belongs to
  // "Trigger and encoder" on a line-scan camera and to Acquisition elsewhere.
  if (auto g = first_rule(kind_rules(kind), name)) return *g;
  if (auto g = first_rule(common_rules(), name)) return *g;
  return "Other";
}

std::vector<std::size_t> group_members(CameraKind kind, std::span<const FeatureInfo> features, std::string_view group,
                                       bool has_acquisition_start) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < features.size(); ++i) {
    const auto& name = features[i].name;
    // When the camera has a start command, the stop command is left out of every group, though it
    // keeps its label, help and search text. The grouped count can therefore be lower than the
    // feature count.
    if (has_acquisition_start && name == "AcquisitionStop") continue;
    if (group_of(kind, name) == group) out.push_back(i);
  }
  return out;
}

std::uint64_t FeatureIndex::signature_of(std::span<const FeatureInfo> features, CameraKind kind) {
  Fingerprint f;
  // The kind is part of the fingerprint because the same features are grouped and labelled
  // differently under another kind. The order of the features counts too, as the index stores
  // positions. Values are not read, so a list in which nothing but values changed still fits.
  f.word(static_cast<std::uint64_t>(kind));
  for (const auto& feature : features) {
    f.text(feature.name);
    f.text(feature.display_name);
    f.text(feature.description);
  }
  return f.value();
}

bool FeatureIndex::fits(std::span<const FeatureInfo> features, CameraKind k) const {
  // The count is compared first because it costs nothing; the texts are hashed just when it
  // agrees. The kind needs no test of its own, being mixed into the signature.
  return feature_count == features.size() && signature == signature_of(features, k);
}

FeatureIndex FeatureIndex::build(std::span<const FeatureInfo> features, CameraKind kind) {
  FeatureIndex ix;
  ix.kind = kind;
  ix.feature_count = features.size();
  ix.signature = signature_of(features, kind);
  // Both flags need a full pass before the grouping and labelling that use them, since the
  // deciding feature may stand anywhere in the list. A ScanResolution feature marks a scanner even
  // when the kind says otherwise, but this affects nothing except the label of the start command.
  bool start_command = false, scanner_like = kind == K::document_scanner;
  for (const auto& f : features) {
    start_command = start_command || f.name == "AcquisitionStart";
    scanner_like = scanner_like || f.name == "ScanResolution";
  }

  // The categories in the kind's order, each feature sorted by its key.
  std::vector<unsigned> keys(features.size());
  // Worked out once per feature, so that the sort's comparisons read a number instead of searching
  // the prefix tables again.
  for (std::size_t i = 0; i < features.size(); ++i) keys[i] = group_key(kind, features[i].name);
  for (SV c : categories_for(kind)) {
    std::vector<std::size_t> positions = group_members(kind, features, c, start_command);
    if (positions.empty()) continue;
    // The sort has to be stable because keys often tie: Gain and GainRaw both have 13 on an area
    // camera, and they keep the camera's order.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    // The count is taken before the next line moves the positions away.
    ix.grouped_count += positions.size();
    ix.groups.emplace_back(c, std::move(positions));
  }

  ix.labels.reserve(features.size());
  ix.help.reserve(features.size());
  ix.search.reserve(features.size());
  // Labels, help and search run parallel to the features, so each pass must add exactly one entry
  // to each of them; skipping a feature here would shift all the later ones.
  for (const auto& f : features) {
    std::string label;
    // The start command's wording outranks both the tables and the camera. After that the kind's
    // label is preferred, then the camera's display name if it says more than the bare name, and
    // last the name split into words.
    if (start_command && f.name == "AcquisitionStart") label = scanner_like ? "Scan" : "Stream";
    else if (auto l = kind_label(kind, f.name)) label = std::string(*l);
    else if (!f.display_name.empty() && f.display_name != f.name) label = f.display_name;
    else label = format::split_words(f.name);

    std::string help = f.name;
    if (!f.description.empty()) help += "\n" + f.description;
    if (auto g = guidance(kind, f.name)) help += "\n" + std::string(*g);

    // The line breaks keep the fields apart: a query word cannot contain white space, so it can
    // never match across the end of one field and the start of the next. The whole is lowered once
    // here, which is why visible_members expects a query already in lower case.
    std::string search = f.name + "\n" + f.display_name + "\n" + label + "\n" + f.description + "\n" +
                         std::string(synonyms(f.name));
    ix.search.push_back(pick_list::lower(search));
    ix.labels.push_back(std::move(label));
    ix.help.push_back(std::move(help));
  }

  const auto quick_names = quick_controls_for(kind);
  std::vector<std::pair<std::size_t, std::size_t>> quick;  // (entry, position)
  // Pairs the table entry with the feature's position, then sorts by entry. If an area camera
  // lists Gain at 0 and ExposureTime at 1, the pairs are (4, 0) and (1, 1), and the quick list
  // becomes 1, 0.
  for (std::size_t i = 0; i < features.size(); ++i) {
    auto it = std::find(quick_names.begin(), quick_names.end(), SV(features[i].name));
    if (it != quick_names.end()) quick.emplace_back(static_cast<std::size_t>(it - quick_names.begin()), i);
  }
  std::stable_sort(quick.begin(), quick.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // One flag per feature, so that visible_members can tell a quick control by its position without
  // searching the quick list.
  ix.quick_flags.assign(features.size(), 0);
  for (const auto& [entry, position] : quick) {
    ix.quick.push_back(position);
    ix.quick_flags[position] = 1;
  }
  return ix;
}

std::vector<std::size_t> visible_members(std::span<const std::size_t> members, std::size_t feature_count,
                                         std::string_view lower_query, const FeatureIndex& index) {
  const auto words = words_of(lower_query);
  std::vector<std::size_t> out;
  for (std::size_t i : members) {
    // The positions may come from an index built for a longer list than the one now at hand; those
    // beyond either size are dropped, not read. The flags are as long as the search texts, so this
    // test covers them as well.
    if (i >= feature_count || i >= index.search.size()) continue;
    // Without a query the quick controls are left out of their sections. With one they are
    // searched like the rest, so a search for "gain" finds Gain in its section.
    if (lower_query.empty()) {
      if (!index.quick_flags[i]) out.push_back(i);
      continue;
    }
    const auto& text = index.search[i];
    // All the words must occur, in any order and anywhere in the text: "time exp" finds
    // ExposureTime. A query of nothing but spaces has no words, so every member passes, the quick
    // controls included.
    if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; }))
      out.push_back(i);
  }
  return out;
}

// Sets flags and adds categories but never clears any, so sections already open in s stay open.
// Ids that match nothing are ignored.
void restore_open_sections(std::span<const std::string> ids, OpenSections& s) {
  static const std::array<std::pair<SV, bool OpenSections::*>, 8> sections{{
      {"camera-details", &OpenSections::camera_details_open},
      {"capture-options", &OpenSections::capture_options_open},
      {"automatic-capture", &OpenSections::automatic_capture_open},
      {"video-settings", &OpenSections::video_settings_open},
      {"capture-tags", &OpenSections::capture_tags_open},
      {"dataset", &OpenSections::dataset_open},
      {"record-location", &OpenSections::record_location_open},
      {"storage", &OpenSections::storage_open},
  }};
  constexpr SV kFeatures = "features:";
  for (const auto& id : ids) {
    if (id.size() >= kFeatures.size() && SV(id).starts_with(kFeatures)) {
      const SV rest = SV(id).substr(kFeatures.size());
      // "features:Image" opens the Image category, while a name that no kind uses is dropped and
      // so cannot pile up in the set.
      if (is_category(rest)) s.open_categories.insert(std::string(rest));
      continue;
    }
    for (const auto& [name, flag] : sections)
      if (id == name) s.*flag = true;
  }
}

}  // namespace rudivedava::gui::features::features_column
