#pragma once
// The welcome view: a short header, the state of discovery, the cameras to
// choose from (the session's first, then those discovery found, ordered by
// kind), the recently used ones, and the actions to search again or try the
// simulated camera. One press on a camera connects it.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "camera/families.hpp"
#include "gui/message/message.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/sidebar/bar.hpp"
#include "gui/style/style.hpp"
#include "gui/ui/ui.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::welcome {

struct Model {
  std::vector<types::CameraInfo> session_cameras;
  std::vector<types::CameraInfo> discovered;
  std::vector<prefs::Recent> recent;  // newest first
  bool searching = false;
  std::set<std::string> connecting;  // camera ids with a connect in flight
  bool show_all = false;
  std::optional<std::string> issues;  // discovery's problems, one per line
  // The connect bar at the foot, which then holds the search button.
  std::optional<sidebar::BarModel> bar;
};

// The order of discovered choices by kind, stable within a kind: GigE Vision
// and USB3 Vision, stream addresses and files, hub cameras, simulated
// cameras, document scanners.
std::vector<types::CameraInfo> ordered_choices(std::vector<types::CameraInfo> cameras);

// The entries listed: the session's cameras, then the discovered ones that
// are not in the session; at most 4 (3 when compact) unless all are asked for.
struct Listed {
  std::vector<types::CameraInfo> entries;
  std::size_t total = 0;
  std::vector<prefs::Recent> recent;
};
Listed listed(const Model& m, bool compact);

// "Choose a camera to see a live image.", the searching text or "No cameras
// found yet.".
std::string subtitle(const Model& m, bool compact);

// The view for the room it is given (compact below 600 points high); the
// families label the cameras.
ui::Element<Message> view(const Model& m, const camera::SourceFamilies& families, const Palette& palette, Size room);

}  // namespace rudivedava::gui::welcome
