#pragma once
// The capture panel's captures: Capture & save of the selected camera,
// Capture All, the options card's scheduled capture, Record All, and what
// their answers leave for the panel to show (the last save, the files
// counted for each camera, a camera's capture error), with the next free
// file numbers both panels' previews show and the newest capture's picture.
// Its operations and background jobs answer as its own messages.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "destination/destination.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/capture_panel/messages/capture_panel_messages.hpp"
#include "gui/features/capture_panel/numbers.hpp"
#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/features/events/events.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"
#include "storage/policy.hpp"
#include "types/types.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::prefs {
struct Prefs;
}

namespace rudivedava::gui::reveal {
class Opener;
}

namespace rudivedava::gui::features::capture_panel {

// The titles of a failed capture, and of Record All's failed starts and
// stops, as a batch's summary starts with them.
inline constexpr std::string_view kCaptureFailed = notice::kCaptureFailed;
inline constexpr std::string_view kStartRecordingFailed = "Could not start recording";
inline constexpr std::string_view kStopRecordingFailed = "Could not stop recording";

// One of Record All's starts (true) or stops for the camera, until the
// session answers it.
struct Recording {
  std::string camera;
  bool start = false;
};

struct State {
  bool on_schedule = false;  // "Capture on a schedule"; not kept between runs
  TypedFields typed;         // the count, time-out, delay and interval as typed
  bool shell_open = false;   // the "Shell & agents" card; not kept between runs
  // The cameras whose capture, and whose scheduled capture, is under way,
  // in the order sent.
  std::vector<std::string> capturing, scheduling;
  std::optional<notice::Batch> batch;  // Capture All, until its last answer
  // What Capture All saved so far, by camera in the order answered: the
  // files and the destination they went to (none: "This computer").
  struct BatchSaved {
    std::string camera;
    std::vector<std::string> files;
    std::optional<std::string> destination;
  };
  std::vector<BatchSaved> batch_saved;
  std::vector<Recording> recording_all;  // Record All's, in the order sent
  std::optional<notice::Batch> start_batch, stop_batch;
  std::optional<capture::LastSave> last_capture;
  bool series_saved = false;  // some capture saved more than one file
  std::optional<std::string> last_capture_destination;
  std::optional<capture::CaptureError> last_capture_error;
  std::map<std::string, std::uint64_t> captures_by_camera;  // files saved since the window opened
  std::uint64_t captures_noted = 0;                          // numbers each capture's key
  NextNumbers numbers;  // the next free {seq} of the capture and recording outputs
  // The newest single-file capture that still needs its picture: its key
  // and the camera's frame.
  std::optional<std::pair<std::string, types::SharedFrame>> pending_thumbnail;
  Look thumbnail_look;  // how that picture is drawn
};

// What the panel reads of the window.
struct Context {
  const session::SessionSnapshot& snapshot;
  std::optional<std::string> selection;  // the selected camera's id, found or not
  bool camera_selected = false;          // the selection is among the snapshot's cameras
  bool options_open = false;             // the "Capture options" card, as the preferences keep it
  Instant now{};
  // The person's storage limits (the storage service holds them to the
  // app-wide policy, which can only be stricter) and the capture tags, as
  // every capture carries them.
  storage::StoragePolicy limits;
  context::Context tags;
  // Whether a problem of the panel holds the capture (false) or the
  // schedule (true) back.
  std::function<bool(bool schedule)> held_back;
  // Record All's recording to a file, one per camera; none: it cannot be had.
  std::function<std::optional<session::Forward>()> record_command;
  // What a camera can do, as its family states it.
  std::function<types::Capabilities(const types::CameraInfo&)> capabilities;
  // The camera's newest frame, for a saved file's picture; none: no frame
  // to be had.
  std::function<types::SharedFrame(const std::string&)> latest_frame;
  // Whether the stage shows the camera's sensor pixels rather than its own
  // display (a depth or thermal map's colours); none: it does not.
  std::function<bool(const std::string&)> sensor_pixels;
  const reveal::Opener* opener = nullptr;  // none: no file manager can show files
  // The capture picker's destination; none: "This computer".
  std::optional<std::string> destination;
  // The captures the other windows ask for of the cameras they show, with
  // their own settings and Save-to: Capture All takes each camera's there.
  const std::map<std::string, session::Capture>* shown_elsewhere = nullptr;
};

// A capture saved files: the picture tools flash over the camera's picture.
struct Flash {
  std::string camera;
};

// A capture ended, saved or refused: the storage figures may have moved.
struct Stored {};

// The tag the output needs and nobody filled in, to fill in: its card opens
// and its field takes the focus. The index is the tag cards' order.
struct TagToFill {
  std::uint8_t kind = 0;
};

// What the panel tells the window: the capture output typed, the options
// card opened or closed, an operation went out (what was said about the
// last one goes), a camera to open again, a capture's flash, that the
// storage may have moved, a notice, a text copied, a tag to fill in, and
// what a view the window built for the panel sent.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw, events::Section, events::Prefs, events::Reopen, Flash, Stored,
                 events::Copy, TagToFill, events::Embedded);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

// `prefs` holds the capture settings the panel's commands are made of; what
// its fields edit is raised as events::Prefs, which the window keeps.
Update update(State& state, const Msg& message, const Context& context, const prefs::Prefs& prefs,
              const completion::Sender& sender);

// Whether the camera (the selected one when none is named) is a document
// scanner, whose captures wait the scan time-out.
bool scans(const Context& context, const std::optional<std::string>& camera = std::nullopt);
// The capture the settings ask for of the camera (the selected one when
// none is named): a document scanner waits its scan time-out, every other
// camera the capture time-out.
session::Capture capture_command(const Context& context, const prefs::Prefs& prefs,
                                 const std::optional<std::string>& camera = std::nullopt);
// Capture All's summary once every camera saved: the files in all, and a
// line per camera naming how many went where.
Notice batch_summary(const std::vector<State::BatchSaved>& saved, Instant now);
// The same capture as a timed job for the selected camera: the first frame
// after the schedule's delay from now (wall clock), then one every
// interval, both saturating.
session::Schedule schedule_command(const Context& context, const prefs::Prefs& prefs);

// Whether a capture for the camera is under way; any camera's when none is
// named.
bool capturing(const State& state, const std::optional<std::string>& camera);
// Whether one of Record All's starts or stops for the camera is under way;
// any camera's when none is named.
bool recording_all_for(const State& state, const std::optional<std::string>& camera);
// Whether a capture, scheduled capture or Record All's start or stop the
// panel sent for the camera is under way; any camera's when none is named.
bool sent_for(const State& state, const std::optional<std::string>& camera);
// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

// The cameras of the captures under way, as the panel's model lists them.
std::vector<std::optional<std::string>> pending_captures(const State& state);

// The camera label and local date the file numbers are kept for, the tags
// an output's placeholders read, and the moment they name.
struct Naming {
  std::string camera_label;
  std::string date;  // "%Y-%m-%d"
  context::Context tags;
  naming::NamingTime time;
};
// The selected camera's naming at `time` ("camera" without one).
Naming naming_now(const session::CameraSnapshot* camera, context::Context tags, naming::NamingTime time);
// The file the output writes next, home-relative, with the known next
// number when there is one.
std::string next_file(const State& state, std::string_view output, const Naming& naming,
                      const std::optional<std::string>& destination = std::nullopt);

// What the tick's background stage reads: the capture and recording
// outputs, whether their previews show (the side panel, outside a
// screenshot run, whose pictures must not wait on folders), and the naming
// now, worked out only when a number may be due: most ticks need none.
// The texts are the window's own, read within the tick that made this.
struct Background {
  std::string_view capture_output, recording_output;
  bool previews_shown = false;
  // The naming the numbers are kept for (its tags are not read).
  std::function<Naming()> naming;
  // The pickers' destinations the outputs are relative to; none: "This computer".
  std::optional<std::string_view> capture_destination, recording_destination;
  // The limits a thumbnail's conversion keeps to, asked when one is made.
  std::function<frame::Work()> conversion_work;
};
// The tick's background stage: the pending thumbnail, then the next free
// number of the capture output, else of the recording output, when its
// known one may be behind; one number job at a time. Nothing without threads;
// without previews shown the rest of `background` is not read.
BasicTask<Msg> background_jobs(State& state, const Background& background, ::rudivedava::runtime::Threads* threads);

// ---- screenshot scenes ----
// A capture of the camera shown as running; it never finishes.
void hold_capture(State& state, const std::string& camera);
// The camera shown with `earlier` files saved before.
void count_earlier(State& state, const std::string& camera, std::uint64_t earlier);
// A capture of the camera that saved what the reply lists, noted as a real
// one is (without its notice or flash).
void note_saved(State& state, const std::string& camera, const replies::CaptureReply& reply, const Context& context);

// A capture of the camera into `destination` (the Save-to choice) failed:
// the last capture goes when it was that camera's, and the capture error
// names the camera and the choice.
void note_failed(State& state, const std::optional<std::string>& camera, std::string failure,
                 std::optional<std::string> destination);
// The last capture saved `saved` files in all, though its answer listed
// fewer: it counts them all, and a series shows no single picture.
void count_all_saved(State& state, std::uint64_t saved);
// A capture job of the camera saved `files` more, the newest at `path`:
// it is the last capture now (the counts are the caller's).
void note_job_files(State& state, const std::string& camera, std::string path, std::uint64_t files, Instant now);
// The files saved are counted only for cameras the session still lists.
void keep_counts_of(State& state, std::span<const session::CameraSnapshot> cameras);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::capture_panel
