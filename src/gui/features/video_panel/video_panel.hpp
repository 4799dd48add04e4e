#pragma once
// The video panel: records the selected camera to a file or forwards it to
// a streaming server, and while it does, the running output's card with
// Stop. Its start and stop answer as its own messages.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "context/context.hpp"
#include "gui/animation/animation.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/video_panel/messages/video_panel_messages.hpp"
#include "gui/features/video_panel/video_panel_view.hpp"
#include "gui/notice/notice.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"
#include "storage/policy.hpp"

namespace rudivedava::gui::features::video_panel {

// A start (true) or stop (false) the panel sent for the camera, until the
// session answers it.
struct UnderWay {
  std::string camera;
  bool start = false;
  std::string settings;  // a start's: what it was asked to encode with
  bool recording = false;  // to a file, not a stream
  std::optional<std::string> file;  // a stop's: the file the recording writes
};

// An output this window started, once the session confirmed it: where it
// goes, as the camera reported it, and the settings it was asked with.
struct OutputNote {
  std::string destination, note;
  bool operator==(const OutputNote&) const = default;
};

struct State {
  bool forward_chosen = false;  // "Forward to URL" rather than "Record to file"
  std::string other_output;     // the output the other choice keeps
  // The person accepted the stream address's secret on FFmpeg's command
  // line; for the address as it stands, so editing it takes that back.
  bool allow_visible_secret = false;
  std::vector<UnderWay> under_way;  // in the order sent
  TypedFields typed;                // the frame rate and file size as typed
  // When the start or stop button's spinner began to turn; the window's
  // other spinners turn with it.
  Instant spinner_origin{};
  std::map<std::string, OutputNote> output_notes;  // by camera
  // The file the last recording this window stopped wrote, by camera,
  // until the camera records again.
  std::map<std::string, std::string> recorded;
  // Where the output choice's raised look stands: 0 on "Record to file",
  // 1 on "Forward to URL", sliding between when the choice changes.
  AnimatedValue output_anim{0, std::chrono::milliseconds(180), std::chrono::milliseconds(180), true};
};

// What the panel reads of the window.
struct Context {
  const session::SessionSnapshot& snapshot;
  const session::CameraSnapshot* selected = nullptr;  // none: no camera selected
  std::optional<std::string> selection;               // the selected camera's id, found or not
  bool streams = false;                               // the selected camera can stream
  std::string actor_id;                               // who this window sends as
  // The window's own video operations for every camera (Record all), in
  // the order sent, true for a start.
  std::vector<UnderWay> others;
  bool settings_open = false, location_open = false;  // the cards, as the preferences keep them
  bool can_reveal = false;  // a file manager can show the file
  std::optional<std::pair<std::string, Instant>> copied;
  Instant now{};
  Motion motion;
  bool screenshot = false;
  // What a recording file's output resolves to next, as the panel shows it.
  std::function<std::string(const std::string&)> next_file;
  // The person's storage limits (the storage service holds them to the
  // app-wide policy) and the capture tags, as every recording carries them.
  storage::StoragePolicy limits;
  context::Context tags;
  // The recording picker's destination; none: "This computer".
  std::optional<std::string> destination;
};

// A recording to a file ended: the file takes its number.
struct RecordingEnded {};

// A recorded file to show in the desktop's file manager.
struct Reveal {
  std::string path;
};

// What the panel tells the window: a card opened or closed, the fields'
// preferences changed, an operation went out (what was said about the last
// one goes), a camera to open again, a recording that ended, a notice of
// what came of a start or stop, a text copied, a file to show, and what a
// view the window built for the panel sent.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw, events::Section, events::Prefs, events::Reopen, RecordingEnded,
                 events::Copy, Reveal, events::Embedded);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

// `prefs` holds the panel's fields (the output, codec, rates); what it edits
// of them is raised as events::Prefs, which the window keeps.
Update update(State& state, const Msg& message, const Context& context, const prefs::Prefs& prefs,
              const completion::Sender& sender);

// Whether a start or stop the panel or the window sent for the camera is
// under way; any camera when none is named.
bool under_way(const State& state, const Context& context, const std::optional<std::string>& camera);
// Whether the panel's own start or stop for the camera is under way; any
// camera when none is named.
bool sent_for(const State& state, const std::optional<std::string>& camera);
// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

// The recording or forwarding the video settings ask for, to the output as
// it stands.
session::Forward forward_command(const Context& context, const prefs::Prefs& prefs);
// The recording of the recording settings; a stream address, or one file
// name for several cameras, records to the default pattern instead.
session::Forward record_command(const Context& context, const prefs::Prefs& prefs, bool several);

// Whether the panel shows forwarding: "Forward to URL" chosen, or a
// network address typed as the output.
bool forwarding(const State& state, const prefs::Prefs& prefs);
// The output choice's raised look heads for the option the panel shows;
// `motion` is asked only when it has to move.
template <class MotionOf>
void retarget(State& state, const prefs::Prefs& prefs, Instant now, MotionOf&& motion) {
  const float target = forwarding(state, prefs) ? 1 : 0;
  if (state.output_anim.target() != target) animate_to(state.output_anim, now, target, motion());
}

PanelModel model(const State& state, const Context& context, const prefs::Prefs& prefs);
// The selected camera's recording or forwarding; none while it has none.
std::optional<Running> running_output(const State& state, const Context& context);

// The output notes brought in line with a new snapshot: a note stays while
// its camera is listed and still outputs to the noted destination, or its
// record was carried over (the session filled it in while the camera's
// worker was busy, so it says nothing new of the output).
void follow_snapshot(State& state, const session::SessionSnapshot& snapshot);

// ---- screenshot scenes ----
// "Forward to URL" chosen.
void choose_forward(State& state);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::video_panel
