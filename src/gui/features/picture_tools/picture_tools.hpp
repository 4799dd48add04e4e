#pragma once
// The picture tools over the live picture: the histogram and exposure
// readout, the focus region and its scores, measured on their own thread
// from the frames the window shows, and the flash that marks a capture.
// Cameras whose pictures are lines, depths or temperatures have no tools.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "frame/measure.hpp"
#include "gui/animation/animation.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/picture_tools/messages/picture_tools_messages.hpp"
#include "gui/local_history/local_history.hpp"
#include "gui/scene/table.hpp"
#include "gui/scopes/focus.hpp"
#include "gui/scopes/sampler.hpp"
#include "gui/stage/stage_model.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::picture_tools {

struct State {
  // Whether each tool is open, the focus region, and when each measured.
  scopes::Throttle throttle;
  scopes::FocusTrack focus_track;
  std::optional<frame::Exposure> exposure;
  // The measuring thread, started when a tool first opens.
  std::shared_ptr<scopes::MeasureWorker> worker;
  bool focus_open = false;  // the focus region as its switch shows it
  // Whether each camera's focus region was open when it was last shown,
  // decided the first time it is.
  std::map<std::string, bool> focus_by_camera;
  std::optional<std::string> shown_camera;
  AnimatedValue histogram_anim{0, std::chrono::milliseconds(140), std::chrono::milliseconds(120), false};
  AnimatedValue focus_region_anim{0, std::chrono::milliseconds(140), std::chrono::milliseconds(120), false};
  AnimatedValue flash_anim{0, std::chrono::milliseconds(0), std::chrono::milliseconds(100), true};
  std::optional<std::string> flash_camera;  // the last capture's camera (none: every camera)
};

// Waits for no answer: its measuring thread takes the frames as they come,
// and frames coming keep the tick awake by themselves.
inline bool busy(const State&) { return false; }

// What the tools read of the window.
struct Context {
  const session::CameraSnapshot* selected = nullptr;  // none: no camera selected
  Instant now{};
  Motion motion;
  // Where the newest frame of the selected camera is asked for.
  session::Client* session = nullptr;
};

// The named camera feature to show in the Features column (the exposure
// readout's link): its row comes into view and takes the focus.
struct ShowFeature {
  std::string name;
};

// What the tools tell the window: a feature to show.
RDV_MESSAGE_LIST(Event, ShowFeature);

struct Update {
  BasicTask<Msg> task;  // the tools start nothing of their own
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The tools as the window starts them (from its preferences): each fully
// open or fully closed, without animation.
void start_open(State& state, bool exposure, bool focus);

// Whether the selected camera's kind has the tools (not line, depth or thermal).
bool offered(const Context& context);
bool histogram_shown(const State& state);
bool focus_shown(const State& state);
bool animating(const State& state, Instant now, const Motion& motion);

// A frame the window took: handed to the measuring thread when a tool wants
// it (`throttled`: a preview frame).
void note_frame(State& state, const types::SharedFrame& frame, bool throttled, const Context& context);
// The finished measurements, taken in on the window's pass.
void take_measurements(State& state);

// What the stage draws of the tools: the flash, the region editor and the
// tools panel beside the picture, sized for `available`.
struct Picture {
  const camera_view::StageFrame* frame = nullptr;
  camera_view::Zoom zoom;
  Size available;
};
void model(const State& state, const Context& context, const Picture& picture, gui::stage::Model& m);

// The tools' part of the window's view snapshots: the histogram and focus
// switches, the focus region and metric, and the focus scores with their
// peaks.
void tools_view(const State& state, local_history::Snapshot& into);
// What differs between two snapshots put back as `to` has it: the focus
// switch (its scores start again), the metric (whether the newest score is
// at the peak judged again), the region (its scores start again), the
// histogram; a tool switched on or a region moved measures the newest
// frame. `keeps_history`: the focus scores of `to` come back too (a reset
// undone) when it was taken of the camera shown.
void put_back_tools(State& state, const local_history::Snapshot& from, const local_history::Snapshot& to,
                    bool keeps_history, const Context& context);

// A screenshot scene's tools, at once without animation: the focus region
// open, the histogram open, both closed; and a flash `left` of the way
// before it has faded.
void scene_open_focus(State& state);
void scene_open_histogram(State& state);
void scene_close_tools(State& state);
void scene_flash(State& state, std::optional<std::string> camera, float left);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::picture_tools
