#pragma once
// What the stage of a camera window is built from, and what of it reads as
// text or layout apart from any element: the connected camera, its lost
// frames and preview rate, the first-frame panel's state line and stall
// hint, the status row's fit. The features that fill in the model (the
// stage's picture, the picture tools) include this, not the view.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "gui/camera_view/refresh.hpp"
#include "gui/scopes/region_editor.hpp"
#include "gui/scopes/tools.hpp"
#include "gui/stage/flash.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::stage {

struct Camera {
  std::string name;  // the display name
  types::Capabilities capabilities;  // as its family states them
  bool streaming = false;
  std::uint64_t frames = 0;
  double fps = 0;
};

// Frames a camera lost since it connected.
struct LostFrames {
  std::uint64_t count = 0;
  std::optional<std::chrono::nanoseconds> since_last;  // how long ago the last one was lost
  std::optional<types::TransportStats> packets;
};

// The preview-rate chip while the camera's preview draws fewer frames than
// the camera sends: "Preview 9 of 30 fps", whether it offers Efficient
// mode, and the falling-behind note it explains itself with.
struct PreviewRate {
  std::string label;
  bool offer_efficient = false;
  std::string note;
};
// What the chip reads: the label, or "{label}. Use Efficient mode".
std::string preview_rate_text(const PreviewRate& rate);

// What the stage is built from.
struct Model {
  float window_width = 1280;
  std::optional<Camera> connected;
  std::optional<std::string> selected;
  const camera_view::StageFrame* stage_frame = nullptr;
  camera_view::Zoom zoom;
  bool capture_pending = false;   // a capture for this camera, or for every camera
  bool command_busy = false;      // a stream command of this camera in flight
  bool network_scan_pending = false;
  bool disconnect_pending = false;  // a disconnect or connect of this camera in flight
  bool reopen_needed = false;       // the camera is to be connected again (lost control, stream stopped by itself)
  bool overdue = false;           // streaming, and no frame for longer than its rate allows
  std::optional<std::string> status_message;
  bool error_in_activity = false;  // the full error of the status message is in Activity
  std::optional<std::string> preview_error;
  std::chrono::nanoseconds frame_age{0};  // since the newest frame, while overdue
  std::optional<LostFrames> lost;
  std::optional<PreviewRate> preview_rate;
  // A line-scan, depth or thermal camera's display chip; a line-scan
  // camera's block, width by lines, as it last came.
  std::optional<camera_view::DisplayChip> display_chip;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> line_block;
  std::optional<std::uint32_t> pixel_format;  // the last frame's PFNC code
  float tools_width = 0;      // the exposure tools beside the status row
  float controls = 1;         // the controls pill's opacity (0 hides it)
  bool pointer_throttle_passed = true;  // the last pointer report is at least 0.5 s old
  Instant frame_instant{};
  Instant spinner_epoch{};
  // The first-frame panel's reveal after a camera connected (1: done);
  // `moving` is off when animations are.
  float reveal = 1;
  bool moving = true;
  float inset_left = 0, inset_right = 0;  // slide-over panels of a narrow window
  // Over the picture: the focus region editor, the capture flash and the
  // exposure tools (none: not shown); the pill's two tool toggles, offered
  // except for line, depth and thermal cameras.
  std::optional<scopes::RegionEditor> region_editor;
  std::optional<Flash> flash;
  std::optional<scopes::ToolsModel> tools;
  bool histogram_shown = false, focus_region_shown = false, scopes_offered = true;
  bool image_only = false;  // the picture alone, without panels and toolbar
};

// Whether the model shows the stalled form: a streaming camera (not a
// document scanner) whose frames are overdue, not merely reconnecting.
bool stalled(const Model& m);
// The first-frame panel's state line.
std::string state_text(const Model& m);
// The stalled camera's hint, by what reaches it: the network for GigE
// Vision, a cable for USB3 Vision, an address or a camera permission for
// media; none for the simulator.
std::optional<std::string> stall_hint(const types::Capabilities& camera);
// How a screen reader reads the picture: "{name}. {Live camera|Last frame}
// preview, {W} by {H} pixels."
std::string picture_description(const std::optional<Camera>& camera, std::uint32_t width, std::uint32_t height);

// How much of the tile's status row fits a stage width, the exposure tools
// taking `tools_width` of it: the "Last frame" badge, the stream element
// (reconnecting or no new frame) in full or as an icon, and the message with
// the width its text may take.
enum class Fit : std::uint8_t { none, compact, full };
struct StatusLayout {
  bool badge = false;
  Fit stream = Fit::none;
  float message_width = 0;  // below 60 the message shows its icon alone
  friend bool operator==(const StatusLayout&, const StatusLayout&) = default;
};
StatusLayout status_layout(float stage_width, float tools_width, bool streaming, bool quiet, bool has_message);

// The lost-frames chip: "{n} lost", and its tooltip.
std::string lost_frames_text(std::uint64_t count);
std::string lost_frames_tooltip(const LostFrames& lost);
// The chip turns grey ten seconds after the last loss.
bool lost_recently(const LostFrames& lost);

}  // namespace rudivedava::gui::stage
