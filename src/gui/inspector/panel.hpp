#pragma once
// The Features column: the selected camera's features under a search field,
// with a summary, its quick controls and its categories as collapsible
// groups of feature editors, the streaming lock banner and the camera's
// type card. Built from a model on every view pass; every interaction is a
// message.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/inspector/catalogue.hpp"
#include "gui/inspector/editor.hpp"
#include "gui/inspector/exposure.hpp"
#include "gui/message/message.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::inspector {

struct PanelModel {
  std::span<const FeatureInfo> features;
  const FeatureIndex* index = nullptr;
  CameraKind kind = CameraKind::unknown;
  bool connected = false;
  bool scanner = false;
  bool streaming = false;
  bool refreshing = false;
  std::optional<std::string> selected_camera;
  std::string search;
  std::set<std::string> open_categories, shown_more;
  bool camera_details_open = false;
  std::vector<std::string> evidence;
  std::map<std::string, std::string> drafts, errors;
  std::vector<PendingChange> pending;
  std::optional<std::vector<std::string>> auto_managed;  // present under automatic exposure
  const std::set<std::string>* idle_writable = nullptr;
  std::optional<ExposureModel> exposure;  // the exposure mode card, when it shows
};

// The trimmed, lower-cased query; empty: not searching.
std::string query_of(const PanelModel& m);
// The summary: "{} of {} features" while searching, "{} settings" otherwise.
std::string summary_text(const PanelModel& m, std::size_t matches);
// Per category: the matching positions (none: the category is left out).
std::vector<std::pair<std::string_view, std::vector<std::size_t>>> matching(const PanelModel& m,
                                                                             const std::string& query);
// The positions listed of a category, and how many are left out.
Capped listed_positions(const PanelModel& m, std::string_view category, std::span<const std::size_t> matching);

ui::Element<Message> feature_panel(const PanelModel& m);
// The panel in its 284-pixel column under the "Features" title.
ui::Element<Message> features_column(const PanelModel& m);

}  // namespace rudivedava::gui::inspector
