#pragma once
// The bar under the stage: the capture group (Capture, Capture All, Record
// with its timer, where the next file goes), the status slot in the middle
// that shows one thing at a time, and the panel buttons (Undo and Redo,
// Quick command, Resources, Analytics, Activity). It is drawn from a model
// the window fills on every pass and keeps nothing of its own; every
// control sends a message of the window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/jobs/kinds.hpp"
#include "gui/message/message.hpp"
#include "gui/network/health.hpp"
#include "gui/notice/notice.hpp"
#include "gui/timing/timing.hpp"
#include "gui/toolbar/toolbar_fit.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::toolbar {

// An operation the window sent and still waits for.
struct Pending {
  jobs::JobKind kind = jobs::JobKind::discover;
  std::optional<std::string> camera;  // none: not for one camera
  bool all_cameras = false;
  bool recording = false;  // forwards: to a file, not a stream
  std::string feature;     // sets and commands: the feature's name
};

struct Camera {
  std::string id;
  bool scanner = false;
  // Where it forwards or records to, while it does.
  std::optional<SourceDisplayText> output;
  std::optional<std::uint64_t> since_ms;  // the recording's start and its automatic stop
  std::optional<std::int64_t> until_ms;
  std::string summary;  // "{transport} · {camera}"
  std::optional<types::TransportStats> stats;
  std::vector<std::string> health_warnings;
  // A GigE Vision camera's connection, which then takes the summary's place.
  std::optional<network::ConnectionStatus> connection;
};

// A sheet a button opens, by its message (a model without one, as a view
// test builds, draws the button disabled).
struct Sheet {
  std::optional<Message> open;
  bool shown = false;
};

// The newest entries of the history the Undo and Redo buttons work on.
struct History {
  std::optional<std::string> undo, redo;
  bool replaying = false;     // an undo or redo is still being applied
  bool editor_busy = false;   // the open editor whose history it is waits on a job
};

struct Toast {
  Notice notice;
  float visibility = 1;  // its fade, 0 to 1
  std::optional<Image> thumbnail;  // the picture of the capture it tells of
};

// Another participant's operation still running, as its line reads.
struct OtherActivity {
  std::string line, tooltip;
};

struct Model {
  float window_width = 0, left_open = 0, right_open = 0;
  Instant now{}, animation_start{};
  bool screenshot = false;     // every animation shows its first frame
  bool reduce_motion = false;
  std::uint64_t wall_ms = 0;   // the system clock, for the recording timer

  // The side panel's toggle, leading the bar, with whether the panel shows;
  // none: no toggle.
  std::optional<bool> sidebar;
  std::optional<Camera> camera;
  std::vector<Pending> pending;  // in the order sent
  // A start (true) or stop (false) of forwarding this window has under way
  // that the pending list does not show.
  std::optional<bool> forwarding_command;
  struct Saved {
    std::optional<std::string> camera;
    Instant at{};
  };
  std::optional<Saved> saved;  // the last capture saved
  // Why a capture cannot go now (the tag help when a tag is missing).
  std::optional<std::string> capture_problem;
  std::string preview;                     // the file the next capture writes
  std::optional<std::string> destination;  // the named destination chosen
  std::string base = "~";                  // the working folder a relative preview is under
  std::optional<std::string> empty_tag;    // the first tag the pattern names that is empty
  // What Saves-to opens; none: the Capture panel, where the Save-to field is.
  std::optional<Message> open_destinations;

  bool activity_open = false;
  std::optional<notice::Level> unseen;  // warnings or errors the activity panel has not shown
  bool others_acted = false;            // other participants took new actions
  float others_mark = 0;                // how far the mark of their actions has faded in
  Sheet quick_command, resources, analytics;
  // The resources' level (0 normal, 1 warning, 2 critical) and its words.
  std::optional<std::pair<std::uint8_t, std::string>> resources_status;
  History history;

  std::optional<Toast> toast;
  std::string welcome_warnings;  // what the welcome view lists without a camera, a line each
  bool sheet_open = false;
  bool network_report_open = false;
  bool watched_finished = false;  // the notice tells of the end of an activity the window follows
  std::optional<OtherActivity> other_activity;
  // The assistant's running task, drawn by the assistant; none: no task.
  std::function<ui::Element<Message>(const Palette&, float width)> assistant;
};

// The window's assistant task as the status slot shows it while the panel
// is closed: its use against its limits, its status and the two controls.
struct AssistantProgress {
  std::uint32_t rounds = 0, max_rounds = 0, images = 0, max_images = 0, captures = 0, max_captures = 0;
  std::uint64_t bytes = 0, max_bytes = 0, elapsed_ms = 0;
  std::string status;
  bool approval = false;
  Message show, stop;  // the task sheet opens; the task stops
};
// "AI agent needs approval", else "Assistant · round 3/40 · 1:05".
std::string assistant_progress_text(const AssistantProgress& a);
ui::Element<Message> assistant_progress(const AssistantProgress& a, const Palette& palette);

// What the bar's fitting reads of the model.
FitInput fit_input(const Model& m);

// What the status slot shows, first match wins.
enum class Slot : std::uint8_t { assistant, watched_notice, other_activity, notice, pending, connection, empty };
Slot slot_content(const Model& m);

// The pending operation the slot tells of: the newest candidate.
const Pending* newest_pending(const Model& m);
// "Looking for cameras…", "Setting Exposure Time…".
std::string progress_label(const Pending& p);

// The Undo (true) or Redo button's text and whether it may be pressed.
struct HistoryButton {
  std::string text;
  bool enabled = false;
};
HistoryButton history_state(const Model& m, bool undo);

// The Capture, Capture All and Record buttons' states.
struct ButtonState {
  std::string label;  // shown (Capture, Record) or accessible (Capture All)
  std::string tooltip;
  bool busy = false, enabled = false, saved = false;
};
ButtonState capture_state(const Model& m);
ButtonState capture_all_state(const Model& m);
ButtonState record_state(const Model& m);
// "Saves to ~/Pictures · needs a Lot".
std::string saves_to_line(const Model& m);
// The recording timer's tooltip; none without a stop time.
std::optional<std::string> timer_tooltip(const Camera& camera);

ui::Element<Message> history_button(const Model& m, bool undo, const Palette& palette);
ui::Element<Message> status_slot(const Model& m, float width, const Palette& palette);
// The notice in the room given: its icon, title, Details and dismiss buttons.
ui::Element<Message> toast_view(const Toast& toast, bool activity_open, float width, const Palette& palette);
// The bar, fitted at layout to the groups as they measure there.
ui::Element<Message> view(Model m, const Palette& palette);

// Its content at most `width` wide and drawn no further (a long title).
ui::Element<Message> clipped(ui::Element<Message> content, float width);

}  // namespace rudivedava::gui::toolbar
