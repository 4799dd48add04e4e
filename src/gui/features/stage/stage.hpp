#pragma once
// The stage's picture and its pace: the selected camera's newest frame made
// into the picture at the zoom chosen, the frame watcher that announces new
// frames and the cadence it keeps, the frames each camera lost, and whether
// the preview keeps up with its camera (the automatic switch to Efficient
// when it does not). The stage view itself is src/gui/stage's; this part
// fills in what of its model is the picture's.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "efficiency/efficiency.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/stage/messages/stage_messages.hpp"
#include "gui/gpu/gpu.hpp"
#include "gui/pacing/cadence.hpp"
#include "gui/pacing/observer.hpp"
#include "gui/performance/performance.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/scene/table.hpp"
#include "gui/stage/stage_model.hpp"
#include "gui/subscriptions/basic_subscription.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "resources/limits.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::stage {

// Frames a camera lost since it connected, and when the count last rose.
struct Losses {
  std::uint64_t count = 0;
  std::optional<Instant> last;
};

struct State {
  camera_view::Zoom zoom;
  camera_view::PictureState picture;
  // Each shown camera's display: sensor pixels or its own, the line ring
  // and the legend.
  std::map<std::string, camera_view::CameraView> views;
  // The frames the window's GPU renderer draws (off where it has none).
  gpu::GpuFrames gpu_frames;
  // The frame watcher's pace, and what the window really drew.
  std::shared_ptr<pacing::Cadence> cadence = std::make_shared<pacing::Cadence>();
  std::shared_ptr<pacing::Draws> draws = std::make_shared<pacing::Draws>();
  // What the cadence was last given, and which cadence.
  std::pair<const pacing::Cadence*, pacing::CadenceInputs> cadence_written;
  std::optional<Instant> last_frame_seen;
  std::optional<Instant> selected_at;  // when the selection or its stream last changed
  std::map<std::string, Losses> losses;
  // The cameras and counts the last pass met, in order: meeting them again
  // unchanged leaves the records as they are.
  std::vector<std::pair<std::string, std::uint64_t>> losses_met;
  // The performance setting handed to the process, and whether the preview
  // keeps up with the camera it shows.
  performance::Applied applied_performance;
  performance::Watch keeping_up;
};

// Waits for no answer: the frames it shows come to it by the frame watcher;
// it asks nothing.
inline bool busy(const State&) { return false; }

// What the stage reads of the window.
struct Context {
  const std::optional<std::string>& selection;
  const session::CameraSnapshot* selected = nullptr;  // the selection's record, when the snapshot has it
  // Where the newest frame is asked for and watched.
  const std::shared_ptr<session::Client>& session;
  // The limits in force and the host's pressure size the conversion.
  ::rudivedava::resources::Monitor& monitor;
  Instant now{};
  Instant booted_at{};
  bool efficient = false;  // Efficient in force, as last read from the process
  std::optional<std::chrono::nanoseconds> display_interval;  // the display's refresh, once known
  bool frozen = false;  // a screenshot scene whose camera never sends a first frame
  prefs::Performance performance = prefs::Performance::automatic;  // the window's setting
};

// The frame the stage just took, for the picture tools to measure.
struct Taken {
  types::SharedFrame frame;
};

// What the stage tells the window: a frame it took.
RDV_MESSAGE_LIST(Event, Taken);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The picture made again from the selected camera's newest frame where the
// frame or its target changed (a pass of the window, a new stage size).
void refresh(State& state, const Context& context);

// The window's pass: the stage's settled box (a change refits the picture),
// then the cadence brought in line with the display, the mode and the
// selected camera (written only when one of them moved).
void follow_pass(State& state, const Context& context, Size stage_box);

// The window shows another camera, or none: its picture goes.
void camera_changed(State& state, Instant now);
// The selected camera left the session.
void camera_gone(State& state);
// The selection or its stream changed now: the overdue count starts again.
void stream_changed(State& state, Instant now);
// The Features column moved to another camera: the preview's error of the
// one before goes with it.
void forget_preview_error(State& state);

// No new frame for a quarter second: the window may read the session quietly.
bool frames_quiet(const State& state, Instant now);

// The cameras' lost-frame counts, and when each last rose; the cameras
// that left take their display records with them.
void note_losses(State& state, const std::vector<session::CameraSnapshot>& cameras, Instant now);

// The shortest time between preview frames: the display's refresh, at
// least 1/15 s while Efficient is in force.
std::chrono::nanoseconds preview_interval(const Context& context);

// The window's performance setting handed to the process; a changed one
// withdraws this window's hint.
void apply_performance(State& state, efficiency::State& process, prefs::Performance setting);

// What the keeping-up watch needs of the window besides the context.
struct WatchFacts {
  bool screenshot = false;  // a screenshot run draws the same on every computer
  bool hidden = false;      // the main window is behind others
  bool focused = false;     // the main window has the focus
};
// The tick's keeping-up watch: the software-rendering check, the drawn
// frames of the shown camera judged against its rate, the automatic switch
// to Efficient; its notice when it switched.
std::optional<performance::Announcement> watch_preview(State& state, const Context& context,
                                                       efficiency::State& process, const WatchFacts& facts);

// The selected camera's preview while it draws fewer frames than the
// camera sends: the rate chip's label, whether it offers Efficient mode and
// the falling-behind note; none while it keeps up.
std::optional<gui::stage::PreviewRate> preview_rate(const State& state, const Context& context);

// What the stage model shows of the picture: the frame and zoom (fitted to
// `box`, the stage as drawn now), the overdue frame and its age, the
// lost-frames, preview-rate and display chips and the preview's error.
void model(const State& state, const Context& context, Size box, gui::stage::Model& m);

// The frame watcher while the selected camera streams: it announces the
// session's new frames at the cadence's pace.
std::optional<BasicSubscription<Msg>> subscriptions(const State& state, const Context& context);

// The frame on screen, for pacing the picture against what is drawn.
std::vector<std::pair<std::string, std::uint64_t>> shown(const State& state, const Context& context);

// A screenshot scene's stage, at once: the zoom at `scale`; the picture
// emptied; the selected camera's preview thinned to `rate` frames a second;
// the process's decision taken as applied (a hint the scene gave it).
void scene_zoom(State& state, float scale);
void scene_clear_picture(State& state);
void scene_behind(State& state, const std::string& camera, double rate);
void scene_adopt_decision(State& state, efficiency::State& process);

// What the stage's scene words act on: its own state and the process's
// performance decision a scene hints at; they read the cameras the window
// lists.
struct ScenePart {
  State& stage;
  efficiency::State& process;
  const std::vector<session::CameraSnapshot>& cameras;
};

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::stage
