#include "camera_profile/profile.hpp"

#include <array>

#include "json/fields.hpp"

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
}  // namespace

std::string_view kind_word(CameraKind k) { return kKindWords[static_cast<std::size_t>(k)]; }
std::string_view kind_display(CameraKind k) { return kKindDisplay[static_cast<std::size_t>(k)]; }
std::string_view source_word(ProfileSource s) { return kSourceWords[static_cast<std::size_t>(s)]; }
std::string_view capability_word(CameraCapability c) { return kCapabilityWords[static_cast<std::size_t>(c)]; }

void write_kind_field(json::Value& object, CameraKind kind) { object["kind"] = std::string(kind_word(kind)); }

json::WordSet words_of(CameraKind) { return {kKindWords, "enum CameraKind"}; }
json::WordSet words_of(ProfileSource) { return {kSourceWords, "enum ProfileSource"}; }
json::WordSet words_of(CameraCapability) { return {kCapabilityWords, "enum CameraCapability"}; }

namespace {
constexpr json::Field<CameraProfile> kFields[] = {
    json::field<&CameraProfile::kind>("kind"),
    json::field<&CameraProfile::source>("source"),
    json::field<&CameraProfile::evidence>("evidence"),
    json::field<&CameraProfile::capabilities>("capabilities"),
};
constexpr json::Record<CameraProfile> kRecord{"struct CameraProfile", kFields, json::Unknown::skip,
                                              json::Positional::counted};
}  // namespace

const json::Record<CameraProfile>& record_of(const CameraProfile*) { return kRecord; }

json::Value CameraProfile::to_value() const { return json::record_value(*this, kRecord); }

void CameraProfile::write(json::Writer& w) const { json::write_record(w, *this, kRecord); }

CameraProfile CameraProfile::read(const json::In& in) { return json::read_record(in, kRecord); }

}  // namespace rudivedava::camera_profile
