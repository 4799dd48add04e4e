#pragma once
// The Features column: the selected camera's features under a search field,
// with a summary, its quick controls and its categories as collapsible
// groups of feature editors, the streaming lock banner and the camera's
// type card. Built from a model of the column's state and what it reads of
// the window on every view pass; every interaction is one of the column's
// own messages.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/features/features_column/catalogue.hpp"
#include "gui/features/features_column/exposure.hpp"
#include "gui/features/features_column/feature_editor.hpp"
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/network/health.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::features_column {

// The banner above the features while a task of this window works on the
// camera: its Stop stops the task, its Take over takes the camera from it.
struct AssistantBanner {
  std::string camera;
};

struct PanelModel {
  std::span<const FeatureInfo> features;
  const FeatureIndex* index = nullptr;
  CameraKind kind = CameraKind::unknown;
  bool connected = false;
  bool scanner = false;
  bool streaming = false;
  double arriving_fps = 0;  // while streaming: the rate frames arrive at, as measured
  bool refreshing = false;
  std::optional<std::string> selected_camera;
  std::string search;
  std::set<std::string> open_categories, shown_more;
  bool camera_details_open = false;
  float camera_details_openness = 0;  // the card's caret as it turns
  std::vector<std::string> evidence;
  std::map<std::string, std::string> drafts, errors;
  // The rows marked by a jump to their feature, by feature name: how
  // strongly, falling from 1 to 0 as the mark fades.
  std::map<std::string, float> marks;
  // The fields of writes just accepted, by feature name: how strongly they
  // are tinted toward success, falling from 1 to 0 over the fade.
  std::map<std::string, float> accepted;
  std::vector<PendingChange> pending;
  std::optional<std::vector<std::string>> auto_managed;  // present under automatic exposure
  const std::set<std::string>* idle_writable = nullptr;
  std::optional<ExposureModel> exposure;  // the exposure mode card, when it shows
  // The selected camera's stream start or stop under way.
  bool stream_starting = false, stream_stopping = false;
  // A document scanner's "Scan & save" sends: no capture of it is under way
  // and nothing holds the capture back.
  bool can_scan = true;
  // A GigE Vision camera's connection, as the last scan and its counters say.
  std::optional<gui::network::ConnectionStatus> connection;
  // "Save setup…" opens the setups sheet: nothing else is changing a camera.
  bool save_setup_ready = true;
  std::optional<AssistantBanner> assistant;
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

struct State;
struct Context;

// What the column shows of the window beyond its context: the exposure
// tools' toggles and the busy spinner's start.
struct ViewFacts {
  bool tools = true;  // the exposure tools are offered
  bool histogram_shown = false, focus_shown = false;
  Instant spinner_origin{};
  // The capture panel would send a capture of the selected camera now.
  bool can_capture = true;
  std::optional<gui::network::ConnectionStatus> connection;
  bool save_setup_ready = true;
  std::optional<AssistantBanner> assistant;  // a task of this window works on the camera
  // Another client of the session starts or stops the selected camera's
  // stream (its activity shows the operation queued or running).
  bool others_starting = false, others_stopping = false;
};

// The model of the selected camera's column: the column's own part, the
// camera's features, kind and automatic exposure, and the exposure mode
// card when it shows.
PanelModel model(const State& state, const Context& context, const ViewFacts& facts);

// "AI agent is working on this camera" with its Stop and Take over.
ui::Element<Msg> assistant_banner(const AssistantBanner& banner);
ui::Element<Msg> feature_panel(const PanelModel& m);
// The panel in its 284-pixel column under the "Features" title.
ui::Element<Msg> column_view(const PanelModel& m);
// The selected camera's column on the window's surface, as the body shows it.
ui::Element<Msg> view(const State& state, const Context& context, const ViewFacts& facts, const Palette& palette);

}  // namespace rudivedava::gui::features::features_column
