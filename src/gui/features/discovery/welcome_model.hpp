#pragma once
// The welcome view's model: plain data, which discovery fills and the
// window's welcome view draws.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/features/connect_bar/field/bar_model.hpp"
#include "gui/prefs/prefs.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::welcome {

// The key of the issues line among the reveals: no camera id starts with NUL.
inline constexpr std::string_view kIssuesMark{"\0issues", 7};

struct Model {
  std::vector<types::CameraInfo> session_cameras;
  std::vector<types::CameraInfo> discovered;
  std::vector<prefs::Recent> recent;  // newest first
  bool searching = false;
  std::set<std::string> connecting;  // camera ids with a connect in flight
  bool show_all = false;
  std::optional<std::string> issues;  // discovery's problems, one per line
  // Cameras found by earlier searches but not by the latest.
  std::vector<types::CameraInfo> remembered;
  // How far each newly found camera's card (by id) has come in, 0 to 1; a
  // card not named here is fully in. Cards grow to their height as they
  // come, unless `moving` is off (reduced motion).
  std::map<std::string, float> reveals;
  bool moving = true;
  // The connect bar at the foot, which then holds the search button.
  std::optional<sidebar::BarModel> bar;
  // What each camera above can do (by id), as its family states it; a
  // camera not named here can do nothing in particular.
  std::map<std::string, types::Capabilities> capabilities;
  // The last failed connect of a camera, by id or recent target: its card
  // shows it in place of its detail.
  std::map<std::string, std::string> errors;
  // The user a camera's saved sign-in is for, by id or recent target.
  std::map<std::string, std::string> signed_in;
  // The spinners' frame (0 to 7).
  std::uint8_t spinner = 0;
  // "Try a simulated camera" is connecting the camera it opens.
  bool simulator_connecting = false;
  // How far below its place the content still is as it comes in (points).
  float slide = 0;
};

}  // namespace rudivedava::gui::welcome
