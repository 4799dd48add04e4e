#pragma once
// The Features column of the selected camera: its open categories and
// sections, the index of the camera's feature list and the features found
// writable while it was idle, the reading of the list afresh, and the
// exposure mode card (Manual or Auto, the automatic controller's balance
// as the slider shows it, the Auto changes list). Its readings, switches
// and balance changes answer as the column's own messages.

#include <chrono>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/animation/animation.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/features_column/messages/messages.hpp"
#include "gui/inspector/catalogue.hpp"
#include "gui/inspector/editor.hpp"
#include "gui/task/task.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::inspector {
struct ExposureModel;
struct PanelModel;
}  // namespace rudivedava::gui::inspector

namespace rudivedava::gui::features::features_column {

// A switch of automatic control or a balance change the column sent for
// the camera, until the session answers it.
struct AutoUnderWay {
  std::string camera;
  bool balance_change = false;  // the balance, not a switch on or off
};

struct State {
  std::set<std::string> open_categories, shown_more;
  bool camera_details_open = false;
  // The selected camera's list as the column groups it, and the list it
  // was built or last checked against.
  inspector::FeatureIndex index;
  session::FeatureList indexed;
  // By camera: the stream-locked features found writable while idle; the
  // camera and list last read for it.
  inspector::IdleWritable idle_writable;
  std::optional<std::string> idle_noted_camera;
  session::FeatureList idle_noted;
  std::vector<std::string> reading;  // cameras whose features are being read, in the order asked
  // The balance the slider shows: the camera's, except while dragged or
  // being written.
  double balance_draft = 0.5;
  bool dragging = false;
  bool changes_open = false;  // the Auto changes list
  AnimatedValue changes_anim{0, std::chrono::milliseconds(200), std::chrono::milliseconds(160), true};
  AnimatedValue mode_anim{0, std::chrono::milliseconds(200), std::chrono::milliseconds(200), true};
  std::vector<AutoUnderWay> auto_under_way;  // in the order sent
};

// What the column reads of the window.
struct Context {
  const session::CameraSnapshot* selected = nullptr;  // none: no camera selected
  std::optional<std::string> selection;               // the selected camera's id, found or not
  // Every camera the session lists (whose idle records are kept).
  std::span<const session::CameraSnapshot> cameras;
  double auto_balance = 0.5;  // the balance automatic control is switched on with
  // The window's own switch of the selected camera (all cameras at once,
  // a screenshot scene's) is under way.
  bool window_switching = false;
  Instant now{};
  Motion motion;
};

// What the window is to do about an update: an operation went out (what
// was said about the last one goes), the typed texts and their errors go
// (a fresh reading), an error to show, a camera to open again.
struct Said {
  bool underway = false;
  bool texts_cleared = false;
  std::optional<std::string> error;
  std::optional<std::string> reopen;
};

struct Update {
  BasicTask<Msg> task;
  Said said;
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

// The column's own part of the panel model: its sections, the index, the
// idle record of the selected camera, a reading under way.
void panel(const State& state, const Context& context, inspector::PanelModel& model);

// The open sections the preferences name: the column's categories and its
// camera details are opened here, the other panels' flags returned.
inspector::OpenSections restore_open_sections(State& state, std::span<const std::string> ids);
// The preferences' list: the column's sections with the other panels'.
std::vector<std::string> open_sections(const State& state, const inspector::OpenSections& panels);

// An automatic-exposure operation of the selected camera is under way; one
// that switches automatic exposure on or off.
bool auto_busy(const State& state, const Context& context);
bool auto_switching(const State& state, const Context& context);
// Whether an operation the column sent for the camera is under way; any
// camera when none is named.
bool sent_for(const State& state, const std::optional<std::string>& camera);

// The card's own part of the exposure model: busy and switching, the
// balance shown, the list's and the pill's positions.
void exposure_card(const State& state, const Context& context, inspector::ExposureModel& card);

// ---- screenshot scenes ----
// The camera type card's details open.
void scene_open_camera_details(State& state);

}  // namespace rudivedava::gui::features::features_column
