#pragma once
// What the Features column hears: its categories and sections opening and
// closing, a fresh reading of the camera's features, the exposure mode
// card's switch between Manual and Auto, its balance slider and its Auto
// changes list, and the session's answers to what it sent.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "json/json.hpp"

namespace rudivedava::gui::features::features_column {

// Every category opens (true), or every one closes.
struct ExpandAll {
  static constexpr std::string_view name = "ExpandAll";
  bool expand = false;
};
// A category opens or closes; closing forgets that all of it was listed.
struct ToggleCategory {
  static constexpr std::string_view name = "ToggleCategory";
  std::string category;
};
// A long category lists all of its features.
struct ShowMore {
  static constexpr std::string_view name = "ShowMore";
  std::string category;
};
// The camera type card's details open or close.
struct ToggleCameraDetails {
  static constexpr std::string_view name = "ToggleCameraDetails";
};
// The selected camera's features are read again (the typed texts go).
struct RefreshFeatures {
  static constexpr std::string_view name = "RefreshFeatures";
};
// What the session said to the reading: the camera's features.
struct FeaturesRead {
  static constexpr std::string_view name = "FeaturesRead";
  std::string camera;
  Result<std::vector<genicam::FeatureInfo>> features = std::vector<genicam::FeatureInfo>{};
};

// Manual (false) or Auto (true) for the selected camera.
struct SetAuto {
  static constexpr std::string_view name = "SetAuto";
  bool on = false;
};
// The balance slider dragged to the target (0 image quality .. 1 frame rate).
struct AutoTargetDrag {
  static constexpr std::string_view name = "AutoTargetDrag";
  double target = 0;
};
// The drag ended: a changed balance is written.
struct AutoTargetRelease {
  static constexpr std::string_view name = "AutoTargetRelease";
};
// A balance typed or stepped by key: dragged there and released.
struct AutoTargetSet {
  static constexpr std::string_view name = "AutoTargetSet";
  double target = 0;
};
// The Auto changes list opens or closes.
struct ToggleAutoChanges {
  static constexpr std::string_view name = "ToggleAutoChanges";
};
// What the session said to a switch of automatic control on or off, or to
// a balance change, for the camera.
struct AutoAnswered {
  static constexpr std::string_view name = "AutoAnswered";
  std::string camera;
  bool balance_change = false;
  Result<json::Value> reply = json::Value{};
};

using Msg = std::variant<ExpandAll, ToggleCategory, ShowMore, ToggleCameraDetails, RefreshFeatures, FeaturesRead,
                         SetAuto, AutoTargetDrag, AutoTargetRelease, AutoTargetSet, ToggleAutoChanges, AutoAnswered>;

// The alternative's name ("SetAuto"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::features_column
