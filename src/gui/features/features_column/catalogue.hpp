#pragma once
// What the Features column shows of a camera's flat feature list: the
// categories of its kind of camera in a fixed order, the features of each in
// a kind-specific order, its quick controls, and per feature a label, a help
// text and a search text. One FeatureIndex is built per camera and feature
// list and then only read, by feature position.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camera_profile/profile.hpp"
#include "genicam/feature_info.hpp"

namespace rudivedava::gui::features::features_column {

using camera_profile::CameraKind;
using genicam::FeatureInfo;

// A small number for the standard names that matter most for a picture
// (image size first), 14 for every other name.
unsigned feature_rank(std::string_view name);

std::span<const std::string_view> categories_for(CameraKind kind);
// The sixteen names any kind uses.
bool is_category(std::string_view name);
std::span<const std::string_view> quick_controls_for(CameraKind kind);
std::span<const std::string_view> priority_prefixes_for(CameraKind kind);

// The category a feature name falls in for a kind (the first matching
// prefix rule; "Other" when none).
std::string_view group_of(CameraKind kind, std::string_view name);
// The positions of the features in `group`, in list order; AcquisitionStop
// is left out when the list has AcquisitionStart.
std::vector<std::size_t> group_members(CameraKind kind, std::span<const FeatureInfo> features, std::string_view group,
                                       bool has_acquisition_start);

struct FeatureIndex {
  std::vector<std::pair<std::string_view, std::vector<std::size_t>>> groups;
  std::vector<std::size_t> quick;
  std::vector<std::uint8_t> quick_flags;
  std::vector<std::string> labels;
  std::vector<std::string> help;
  std::vector<std::string> search;
  std::uint64_t signature = 0;
  std::size_t feature_count = 0;
  std::size_t grouped_count = 0;
  CameraKind kind = CameraKind::unknown;

  static FeatureIndex build(std::span<const FeatureInfo> features, CameraKind kind);
  static std::uint64_t signature_of(std::span<const FeatureInfo> features, CameraKind kind);
  // Whether this index still describes the list (counts, then fingerprint).
  bool fits(std::span<const FeatureInfo> features, CameraKind kind) const;
};

// The positions of a category that a query lists: with a query, those whose
// search text holds every word of it; without, those not already among the
// quick controls. Positions past `feature_count` are skipped.
std::vector<std::size_t> visible_members(std::span<const std::size_t> members, std::size_t feature_count,
                                         std::string_view lower_query, const FeatureIndex& index);

inline constexpr std::size_t kCategoryRows = 80;

struct Capped {
  std::vector<std::size_t> listed;
  std::size_t left_out = 0;
};
// A long category lists its first 80 members and, after those, only the
// ones being edited (`keep` says which); an expanded one lists all.
template <class Keep>
Capped capped_members(std::span<const std::size_t> members, bool expanded, Keep&& keep) {
  Capped out;
  if (expanded || members.size() <= kCategoryRows) {
    out.listed.assign(members.begin(), members.end());
    return out;
  }
  for (std::size_t i = 0; i < members.size(); ++i)
    if (i < kCategoryRows || keep(members[i])) out.listed.push_back(members[i]);
  out.left_out = members.size() - out.listed.size();
  return out;
}

// The open sections stored in the preferences: "features:{category}" and
// section ids. Only ever opens.
struct OpenSections {
  std::set<std::string> open_categories;
  bool camera_details_open = false, capture_options_open = false, automatic_capture_open = false,
       video_settings_open = false, capture_tags_open = false, dataset_open = false, record_location_open = false,
       storage_open = false;
};
void restore_open_sections(std::span<const std::string> ids, OpenSections& into);

}  // namespace rudivedava::gui::features::features_column
