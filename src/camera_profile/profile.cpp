#include "camera_profile/profile.hpp"

#include <array>

namespace rudivedava::camera_profile {

namespace {
constexpr std::array<std::string_view, 7> kKindWords = {"unknown", "area_scan",  "line_scan",       "depth",
                                                         "microscope", "thermal", "document_scanner"};
constexpr std::array<std::string_view, 7> kKindDisplay = {"Camera",     "Area scan", "Line scan",       "Depth",
                                                           "Microscope", "Thermal",   "Document scanner"};
constexpr std::array<std::string_view, 5> kSourceWords = {"unknown", "transport", "identity", "features",
                                                           "device_metadata"};
constexpr std::array<std::string_view, 17> kCapabilityWords = {
    "exposure",    "gain",          "roi",         "binning",        "frame_rate",        "line_rate",
    "trigger",     "encoder",       "depth_components", "depth_range", "spatial_calibration", "focus",
    "magnification", "illumination", "temperature", "scan_resolution", "scan_source"};
constexpr std::array<std::string_view, 4> kFields = {"kind", "source", "evidence", "capabilities"};

std::vector<CameraCapability> read_capabilities(const json::In& in) {
  return in.list([](const json::In& item) {
    return static_cast<CameraCapability>(item.word(kCapabilityWords, "enum CameraCapability"));
  });
}
}  // namespace

std::string_view kind_word(CameraKind k) { return kKindWords[static_cast<std::size_t>(k)]; }
std::string_view kind_display(CameraKind k) { return kKindDisplay[static_cast<std::size_t>(k)]; }
std::string_view source_word(ProfileSource s) { return kSourceWords[static_cast<std::size_t>(s)]; }
std::string_view capability_word(CameraCapability c) { return kCapabilityWords[static_cast<std::size_t>(c)]; }

void write_kind_field(json::Value& object, CameraKind kind) { object["kind"] = std::string(kind_word(kind)); }

json::Value CameraProfile::to_value() const {
  json::Value v = json::Value::object();
  v["kind"] = std::string(kind_word(kind));
  v["source"] = std::string(source_word(source));
  json::Value ev = json::Value::array();
  for (const auto& e : evidence) ev.push_back(e);
  v["evidence"] = std::move(ev);
  json::Value caps = json::Value::array();
  for (auto c : capabilities) caps.push_back(std::string(capability_word(c)));
  v["capabilities"] = std::move(caps);
  return v;
}

void CameraProfile::write(json::Writer& w) const {
  w.begin_object();
  w.field("kind", kind_word(kind));
  w.field("source", source_word(source));
  w.key("evidence").begin_array();
  for (const auto& e : evidence) w.string(e);
  w.end_array();
  w.key("capabilities").begin_array();
  for (auto c : capabilities) w.string(capability_word(c));
  w.end_array();
  w.end_object();
}

CameraProfile CameraProfile::read(const json::In& in) {
  CameraProfile p;
  if (in.is_array()) {
    auto a = in.array("struct CameraProfile");
    a.at_most(4);
    if (a.size() < 4) a.too_short(a.size(), "struct CameraProfile with 4 elements");
    p.kind = static_cast<CameraKind>(a.at(0).word(kKindWords, "enum CameraKind"));
    p.source = static_cast<ProfileSource>(a.at(1).word(kSourceWords, "enum ProfileSource"));
    p.evidence = a.at(2).strings();
    p.capabilities = read_capabilities(a.at(3));
    return p;
  }
  auto obj = in.object("struct CameraProfile");
  std::array<bool, 4> seen{};
  obj.each([&](const json::ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, kFields);
    if (i == kFields.size()) return;
    seen[i] = true;
    switch (i) {
      case 0: p.kind = static_cast<CameraKind>(m.value.word(kKindWords, "enum CameraKind")); break;
      case 1: p.source = static_cast<ProfileSource>(m.value.word(kSourceWords, "enum ProfileSource")); break;
      case 2: p.evidence = m.value.strings(); break;
      case 3: p.capabilities = read_capabilities(m.value); break;
    }
  });
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!seen[i]) obj.missing_field(kFields[i]);
  }
  return p;
}

}  // namespace rudivedava::camera_profile
