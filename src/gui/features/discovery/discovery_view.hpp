#pragma once
// The welcome view's model: what discovery found, lost and warned about,
// the highlights coming in, and what the window adds (the session's
// cameras, the recent ones, the connects under way, the connect bar).

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/features/discovery/discovery.hpp"
#include "gui/features/discovery/welcome_model.hpp"

namespace rudivedava::gui::features::discovery {

// What the welcome view shows beside discovery's own.
struct WelcomeFacts {
  std::vector<types::CameraInfo> session_cameras;
  std::vector<prefs::Recent> recent;
  std::set<std::string> connecting;  // camera ids with a connect in flight
  bool moving = true;                // no reduced motion
  std::optional<sidebar::BarModel> bar;
  std::function<types::Capabilities(const types::CameraInfo&)> capabilities;
};

welcome::Model welcome_model(const State& state, WelcomeFacts facts, Instant now);

}  // namespace rudivedava::gui::features::discovery
