#pragma once
// Classification of a camera from its transport, model name and features.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera_profile/profile.hpp"
#include "genicam/feature_info.hpp"
#include "types/types.hpp"

namespace rudivedava::camera_profile {

CameraProfile detect(const types::CameraInfo& info, std::span<const genicam::FeatureInfo> features);
std::vector<std::string> present_features(std::span<const genicam::FeatureInfo> features,
                                          std::span<const std::string_view> names,
                                          std::span<const std::string_view> prefixes);
struct KindEvidence {
  CameraKind kind;
  std::string evidence;
};
std::optional<KindEvidence> metadata_kind(std::span<const genicam::FeatureInfo> features,
                                          std::span<const std::string_view> names);
std::optional<CameraKind> model_kind(std::string_view model);

}  // namespace rudivedava::camera_profile
