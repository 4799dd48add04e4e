#pragma once
// Classification of a camera from its transport, model name and features.
// A library of its own: it reads feature records, which sit above the
// profile records that every identity carries.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera_profile/profile.hpp"
#include "genicam/feature_info.hpp"
#include "types/types.hpp"

namespace rudivedava::camera_profile {

// Never fails; reads only the record's model and the names, values and
// errors of the features. A document scanner (as its family or its
// backend tells) is one whatever its features say.
CameraProfile detect(const types::CameraInfo& info, std::span<const genicam::FeatureInfo> features,
                     bool document_scanner);

// Names of matching features that count as present, sorted, without repeats.
std::vector<std::string> present_features(std::span<const genicam::FeatureInfo> features,
                                          std::span<const std::string_view> names,
                                          std::span<const std::string_view> prefixes);

struct KindEvidence {
  CameraKind kind;
  std::string evidence;
};
// The kind announced by the first named device type feature whose text
// value is recognised.
std::optional<KindEvidence> metadata_kind(std::span<const genicam::FeatureInfo> features,
                                          std::span<const std::string_view> names);
// The kind the words of a model name announce.
std::optional<CameraKind> model_kind(std::string_view model);
// The kind one device-type word names ("LineScan", "ToF", "thermal imager"),
// compared without case, blanks or punctuation.
std::optional<CameraKind> kind_word(std::string_view value);

}  // namespace rudivedava::camera_profile
