#pragma once
// The Features column of the selected camera: its open categories and
// sections, the index of the camera's feature list and the features found
// writable while it was idle, the reading of the list afresh, the search
// and the texts typed into its editors (kept per camera), the writes and
// commands they send with their errors and accepted marks, the camera's
// stream start and stop, and the exposure mode card (Manual or Auto, the
// automatic controller's balance as the slider shows it, the Auto changes
// list), with automatic control switched for every camera at once. And the
// window's undo history: the typed texts as local edits, the camera
// changes that writes, commands and stream starts and stops recorded, and
// their replays. Every operation answers as the column's own message.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/animation/animation.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/features_column/catalogue.hpp"
#include "gui/features/features_column/feature_editor.hpp"
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/local_history/camera_history.hpp"
#include "gui/local_history/local_history.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::features_column {

struct ExposureModel;
struct PanelModel;

// A switch of automatic control or a balance change the column sent for
// the camera, until the session answers it.
struct AutoUnderWay {
  std::string camera;
  bool balance_change = false;  // the balance, not a switch on or off
  Bulk bulk = Bulk::none;       // one of a switch of several cameras
  bool held = false;            // a screenshot scene's, never answered
};

// A stream start or stop sent for the camera, until the session answers it.
struct StreamUnderWay {
  std::string camera;
  bool start = true;
  Instant started{};
  Bulk bulk = Bulk::none;
  bool held = false;  // a screenshot scene's, never answered
};

// A write or command sent, until the session answers it.
struct WriteUnderWay {
  PendingChange change;
  bool held = false;  // a screenshot scene's, never answered
};

// A camera's typed texts and the values they were typed over.
struct Texts {
  std::map<std::string, std::string> drafts, base;
};

struct State {
  std::set<std::string> open_categories, shown_more;
  bool camera_details_open = false;
  // The Camera details card's caret turns as the card opens and closes.
  AnimatedValue quick_details_fade{0, std::chrono::milliseconds(160), std::chrono::milliseconds(120), true};
  // The selected camera's list as the column groups it, and the list it
  // was built or last checked against.
  FeatureIndex index;
  session::FeatureList indexed;
  // By camera: the stream-locked features found writable while idle; the
  // camera and list last read for it.
  IdleWritable idle_writable;
  std::optional<std::string> idle_noted_camera;
  session::FeatureList idle_noted;
  std::vector<std::string> reading;  // cameras whose features are being read, in the order asked
  // The balance the slider shows: the camera's, except while dragged or
  // being written.
  double balance_draft = 0.5;
  bool dragging = false;
  std::optional<double> drag_from;  // the balance a drag started from, until it is let go
  bool changes_open = false;  // the Auto changes list
  AnimatedValue changes_anim{0, std::chrono::milliseconds(180), std::chrono::milliseconds(180), true};
  AnimatedValue mode_anim{0, std::chrono::milliseconds(180), std::chrono::milliseconds(180), true};
  std::vector<AutoUnderWay> auto_under_way;  // in the order sent

  // ---- feature texts: what each camera reported and what was typed ----
  std::optional<std::string> feature_drafts_camera;
  std::map<std::string, std::string> feature_drafts;  // typed, by feature name
  std::map<std::string, std::string> feature_base;    // last reported, as text
  session::FeatureList synced_features;               // the list feature_base was taken from
  std::map<std::string, Texts> stored_feature_drafts;
  std::string feature_search;
  std::map<std::string, std::string> feature_errors;  // the last refused write, by feature name
  FadeMarks feature_fades;                            // by feature name: when a write was last accepted
  // By feature name: when a jump to it from elsewhere marked its row.
  FadeMarks feature_highlights{{}, std::chrono::milliseconds(450)};

  // ---- operations under way ----
  std::vector<WriteUnderWay> writes;    // in the order sent
  std::vector<StreamUnderWay> streams;  // in the order sent
  // The replay of an undo or redo (one at a time): its camera and token.
  std::optional<std::pair<std::string, std::string>> replay;
  // For the replay of a feature's set: what its field held when it was sent.
  std::optional<local_history::Remembered> replay_text;
  // Operations sent to several cameras, each kind tallied until its last answer.
  std::map<Bulk, notice::Batch> batches;

  // ---- the undo history: local edits and camera changes ----
  local_history::History history;
  local_history::BulkChanges bulk_camera_changes;
  std::optional<local_history::BatchRestore> batch_restore;
  std::map<std::string, local_history::ChangeState> camera_change_states;  // by token
};

// What the column reads of the window.
struct Context {
  const session::CameraSnapshot* selected = nullptr;  // none: no camera selected
  std::optional<std::string> selection;               // the selected camera's id, found or not
  // Every camera the session lists (whose idle records are kept).
  std::span<const session::CameraSnapshot> cameras;
  double auto_balance = 0.5;  // the balance automatic control is switched on with
  // The window's network scan is under way (undo and redo wait for it).
  bool scanning = false;
  Instant now{};
  Motion motion;
};

// A stream started or stopped: the stage's pace follows.
struct StreamChanged {};

// What the column tells the window: an operation went out (what was said
// about the last one goes), a camera to open again, notices in order, a
// stream that started or stopped, and what its buttons ask of the rest of
// the window, as they asked it.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw, events::Reopen, StreamChanged, ScanAndSave, ShowNetworkReport,
                 OpenSetups, ToggleHistogram, ToggleFocusRegion, StopAssistantTask, TakeOverCamera);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender);

// The card brought in line with the selected camera: the pill and the list
// glide to where they belong, and the slider takes the camera's balance
// unless it is dragged or a change of it is under way.
void follow_camera(State& state, const Context& context);

// The index and the idle record brought in line with the selected camera's
// list: the session shares a list until it changes, so an index checked
// against the same list for the same kind still fits.
void note_feature_list(State& state, const Context& context);

// The typed texts brought in line with the selected camera: another camera
// keeps its own (its errors go), and a value the camera changed replaces a
// text typed over the old one. True when the texts' camera changed.
bool follow_texts(State& state, const session::CameraSnapshot* selected);

// A feature shown from elsewhere (the stage's exposure link): the search
// is cleared, the first category holding the feature opens, listed in full
// when the feature stands at its row 80 or later, and the feature's row is
// marked at `now`. Whether the feature's editor has an input for the
// keyboard (the widget "feature:" and its name); false for a feature the
// list or its categories lack.
bool show_feature(State& state, const Context& context, std::string_view name);
// Whether a row's mark, or the tint of a field whose write was just
// accepted, is still fading out.
bool highlighting(const State& state, Instant now);
// The Camera details card's caret heads for the card's flag; `motion` is
// asked only when it has to move.
template <class MotionOf>
void retarget(State& state, Instant now, MotionOf&& motion) {
  const float target = state.camera_details_open ? 1 : 0;
  if (state.quick_details_fade.target() != target) animate_to(state.quick_details_fade, now, target, motion());
}
// Whether the exposure mode's pill, the Auto changes or the Camera details
// card is still moving.
bool animating(const State& state, Instant now, const Motion& motion);

// ---- operations the window asks for ----
// The selected camera's stream starts or stops (whichever it is not doing);
// nothing while one is under way.
Update toggle_streaming(State& state, const Context& context, const completion::Sender& sender);
// A camera that just connected starts its stream (the workbench's
// "Start the live view when a camera connects"); nothing while a start or
// stop of it is under way.
Update start_connected(State& state, const Context& context, const std::string& camera,
                       const completion::Sender& sender);
// Every camera's stream starts (document scanners excepted) or stops, as
// one operation with one summary.
Update all_streaming(State& state, bool on, const Context& context, const completion::Sender& sender);
// Automatic control on (the cameras it can drive) or off for every camera,
// as one operation with one summary.
Update all_auto(State& state, bool on, const Context& context, const completion::Sender& sender);
// Undo (true) or redo of the newest entry when it is a camera change or
// batch: replayed, the answer finishing it; nothing for another kind, or
// while a camera change is on its way.
Update undo_redo(State& state, bool undo, const Context& context, const completion::Sender& sender);
// Whether the entry the undo (true) or redo would take is a camera change
// or batch, which the column replays.
bool replays(const local_history::History& history, bool undo);

// ---- the typed texts in the window's view snapshots ----
// The search and the texts of the camera loaded here (reported values
// overlaid by what was typed), with that camera.
void texts_view(const State& state, local_history::Snapshot& into);
// The texts that differ between two snapshots put back as `to` has them,
// for the camera it was taken of: loaded here, or kept for another camera
// (whose id is returned, to be chosen again). Nothing when a camera is
// loaded and the snapshot names none.
std::optional<std::string> put_back_texts(State& state, const local_history::Snapshot& from,
                                          const local_history::Snapshot& to);
// The balance a view snapshot holds: the slider's, or while it is dragged
// the one the drag started from (the drag is one change when let go).
double snapshot_balance(const State& state);
// A balance put back by an undo or redo: the slider shows it, and the
// camera under automatic control is sent it. It belongs to the camera the
// snapshot was taken of; with another camera selected nothing is written
// and the error says so.
Result<Update> put_back_balance(State& state, const local_history::Snapshot& from, const local_history::Snapshot& to,
                                const Context& context, const completion::Sender& sender);

// What the merge of the session's camera histories waits for: an
// operation on several cameras still collecting its changes, and the
// cameras with a stream, automatic control, write or replay under way.
local_history::camera_history::Waiting camera_waits(const State& state);

// ---- what the window reads ----
// A stream start or stop of the camera is under way; starting or stopping.
bool stream_pending(const State& state, const std::optional<std::string>& camera);
bool starting(const State& state, const std::optional<std::string>& camera);
bool stopping(const State& state, const std::optional<std::string>& camera);
// The camera's start or stop sent last and not yet answered (any camera's
// when none is named); null when none is under way.
const StreamUnderWay* newest_stream(const State& state, const std::optional<std::string>& camera);
// Whether an operation that changes camera settings is under way (undo
// and redo wait for it).
bool settings_busy(const State& state);
// Whether any operation the column sent for the camera is under way (any
// camera when none is named): the window polls quickly meanwhile.
bool in_flight(const State& state, const std::optional<std::string>& camera);
// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

// The operations under way, and those of them a scene holds on purpose.
std::size_t under_way(const State& state);
std::size_t held(const State& state);

// Another client's set (or, with `command`, command) of the feature on the
// camera finished: unless the camera is not the selected one or a write of
// the window's own for it is still on its way, the feature's error shows
// or goes and an accepted set marks it as just changed.
void other_client_wrote(State& state, const Context& context, const std::optional<std::string>& camera,
                        const std::string& feature, bool command, const std::optional<std::string>& failure);

// The column's own part of the panel model: its sections, the index, the
// idle record of the selected camera, a reading under way.
void panel(const State& state, const Context& context, PanelModel& model);

// The open sections the preferences name: the column's categories and its
// camera details are opened here, the other panels' flags returned.
OpenSections restore_open_sections(State& state, std::span<const std::string> ids);
// The preferences' list: the column's sections with the other panels'.
std::vector<std::string> open_sections(const State& state, const OpenSections& panels);

// An automatic-exposure operation of the selected camera is under way; one
// that switches automatic exposure on or off.
bool auto_busy(const State& state, const Context& context);
bool auto_switching(const State& state, const Context& context);
// An automatic-exposure operation the column sent for the camera is under
// way: one that switches automatic control on or off (`balance` false), or
// one that changes its balance (`balance` true). A reading of the features
// is neither.
bool auto_sent_for(const State& state, const std::string& camera, bool balance);
// Whether an operation the column sent for the camera is under way; any
// camera when none is named.
bool sent_for(const State& state, const std::optional<std::string>& camera);

// The card's own part of the exposure model: busy and switching, the
// balance shown, the list's and the pill's positions.
void exposure_card(const State& state, const Context& context, ExposureModel& card);

// ---- screenshot scenes ----
// The camera type card's details open.
void scene_open_camera_details(State& state);
// The search as typed; a feature's text as typed.
void scene_search(State& state, std::string text);
void scene_draft(State& state, const std::string& feature, std::string text);
// A write of the typed text shown under way, never answered.
void scene_hold_write(State& state, const std::string& camera, const std::string& feature, std::string text,
                      Instant now);
// A write just accepted (its mark fresh).
void scene_accepted(State& state, const std::string& feature, Instant now);
// A stream start or stop shown under way, never answered.
void scene_hold_stream(State& state, const std::string& camera, bool start, Instant now);
// A switch of the camera to automatic control shown under way, never
// answered, the mode pill at rest on Auto.
void scene_hold_switch(State& state, const std::string& camera);
// A typed text the camera refused, with its error.
void scene_refused(State& state, const std::string& feature, std::string text, std::string error);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::features_column
