#pragma once
// The status strip across the top of the stage: each streaming camera's
// frame-rate history and liveness, kept from the snapshot the window reads,
// and the model of the strip over the selected camera. The window draws the
// strip from that model (stream_watch's strip, whose buttons ask other
// panels: start, capture, auto, the side panels).

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/animation/animation.hpp"
#include "gui/stream_watch/strip.hpp"
#include "gui/style/style.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::status_strip {

// The window read the session's snapshot (or its clock moved on): the
// records follow the cameras that stream.
struct SnapshotRead {};

RDV_MESSAGE_LIST(Msg, SnapshotRead);

struct State {
  // The strip's alert: the health pill turns to the warning while the
  // selected camera's stream waits for frames or reconnects.
  AnimatedValue status_alert_fade{0, std::chrono::milliseconds(200), std::chrono::milliseconds(160), false};
  std::map<std::string, stream_watch::RateHistory> rate_histories;
  std::map<std::string, stream_watch::Liveness> liveness;
  std::optional<std::string> stalled_fixture_camera;  // a screenshot's stalled camera, left alone
};

// Waits for no answer: it reads the snapshot.
inline bool busy(const State&) { return false; }

// What the update reads of the window.
struct Context {
  const session::SessionSnapshot& snapshot;
  Instant now;
  // A screenshot's cameras whose last frame is held this far behind.
  const std::map<std::string, std::chrono::nanoseconds>& held_ages;
};

void update(State& state, const Msg& message, const Context& context);

// Whether any camera has records: then they go by the clock even while the
// snapshot stands still.
bool keeps_records(const State& state);
// Whether the camera's stream is watched (it streams and has a record).
bool watches(const State& state, const std::string& camera);

// What the strip reads of the window for its model.
struct ViewContext {
  const session::SessionSnapshot& snapshot;
  const session::CameraSnapshot* selected = nullptr;  // none: no camera selected
  bool has_selection = false;                         // a camera is named, found or not
  Instant now{};
  // The selected camera's operations of other panels under way.
  bool starting = false, stopping = false, capturing = false, switching_auto = false;
  bool updating_balance = false;  // a change of the automatic balance, not a switch
  bool camera_busy = false;  // any operation for the selected camera under way
  std::optional<std::string> problem;  // the selected camera's problem text
  std::optional<std::string> address;  // the selected camera's address as its label shows it
  bool document_scanner = false;
  bool capture_blocked = false;  // the capture panel holds its command back
  // The window's layout.
  bool wide = false, sidebar_visible = false, sidebar_forced = false;
  float features_open = 0, sidebar_open = 0;  // the columns' animations at this pass
  float window_width = 0;
  Instant spinner_origin{};
  bool screenshot = false;
  bool picture = false;  // the stage shows a picture
  bool image_only = false;
  bool inspector_shown = false;  // the Camera features column is out
  // The selected camera's preview falls behind: its rate and why.
  std::optional<std::string> preview_behind;
  float alert = 0;  // the strip's alert at this pass
};

// How long the camera's newest frame is overdue once its stream counts as
// stalled; none while it does not (`pending`: an operation for the camera
// is under way).
std::optional<stream_watch::Duration> stall_age(const State& state, const session::CameraSnapshot& camera, Instant now,
                                                bool pending);
std::optional<stream_watch::StreamHealth> stream_health(const State& state, const ViewContext& context);
stream_watch::StripModel model(const State& state, const ViewContext& context);
// Whether the strip shows: not in image only, and not without a camera
// unless the side panel's toggle needs it.
bool shown(const ViewContext& context);

// Whether the health shows an alert: a stream waiting for frames or
// reconnecting.
bool alerting(const std::optional<stream_watch::StreamHealth>& health);
// The alert heads for whether the health shows one; a screenshot holds it
// at its end at once. `motion` is asked only when it has to move.
template <class MotionOf>
void retarget(State& state, bool alert, bool screenshot, Instant now, MotionOf&& motion) {
  const float target = alert ? 1 : 0;
  if (screenshot) state.status_alert_fade.jump(target);
  else if (state.status_alert_fade.target() != target) animate_to(state.status_alert_fade, now, target, motion());
}
bool animating(const State& state, Instant now, const Motion& motion);

// ---- screenshot scenes ----
// The camera's last frame is held at the scene's age behind each pass.
void hold_frame_ages(State& state, const std::map<std::string, std::chrono::nanoseconds>& ages, Instant now);
// The camera's record is left as the scene set it.
void stall_fixture(State& state, const std::string& camera);

}  // namespace rudivedava::gui::features::status_strip
