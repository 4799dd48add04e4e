#pragma once
// The status strip across the top of the stage: the sidebar button, the
// camera's name, pills for the stream's health (with the live frame-rate
// meter), a running recording or forwarding and scheduled captures, and the
// camera's quick controls. A view over a model the workbench fills; the
// width plan decides what fits.

#include <optional>
#include <string>
#include <vector>

#include "gui/sparkline/sparkline.hpp"
#include "gui/stream_watch/stream_watch.hpp"

namespace rudivedava::gui::stream_watch {

struct Scheduled {
  std::uint64_t id = 0;
  std::string output;
  std::uint32_t captured = 0;
};

struct StripModel {
  bool docked = false, full_screen = false;
  bool sidebar_button = false, sidebar_shown = false;
  std::optional<std::string> model, hint;
  std::optional<StreamHealth> health;
  float live = 1;  // the pill's glow and the metrics' reveal
  // How far the pill's state colour has turned to the warning of a stream
  // that waits for frames or reconnects (0 none, 1 all the way).
  float alert = 0;
  double fps = 0;
  std::optional<sparkline::History> history;
  bool fresh = false;  // streaming for under 5 s without a stall: the placeholder shows
  std::optional<std::string> forward_output;  // shown as the display text
  bool forward_is_url = false;
  std::vector<Scheduled> scheduled;  // pending or running capture jobs
  bool scanner = false, scanning = false, scan_blocked = false;
  bool auto_applies = false, auto_on = false;
  std::string auto_state;
  std::vector<std::string> auto_notes;
  std::optional<std::string> auto_busy;  // "Switching auto mode…"
  bool streaming = false;
  std::uint8_t spinner = 0;
  std::optional<std::string> reconnect_message;  // the whole "Stream lost; …" status
  // While the preview draws fewer frames than the camera sends: "Preview 9
  // of 30 fps. This computer is drawing fewer frames …".
  std::optional<std::string> preview_behind;
  bool picture = false;          // the stage shows a picture: Image only is offered
  bool inspector_shown = false;  // the Camera features column is out (and image only off)
  StripLayout layout;
};

// The badges' labels in order, as the width plan measures them.
std::vector<std::string> badge_labels(const StripModel& m);
// The texts of the health pill's tooltip; none where it has none.
std::optional<std::string> health_tooltip(const StripModel& m);
std::string forward_tooltip(const StripModel& m);
std::string schedule_label(std::size_t n);
std::string schedule_tooltip(const std::vector<Scheduled>& jobs);
std::string auto_tooltip(const StripModel& m);

// The strip's height above the stage.
inline constexpr float kStripHeight = 40;

}  // namespace rudivedava::gui::stream_watch
