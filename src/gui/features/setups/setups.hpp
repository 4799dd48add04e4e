#pragma once
// The setups sheet: saving the camera's current settings as a named setup,
// listing the saved ones, comparing one with the camera and restoring it,
// and deleting one. The store jobs run on the window's worker threads; the
// reading, the comparison and the restore are session operations of the
// camera, answered as this sheet's messages. While the sheet is open the
// tick keeps its reading and its comparison in step with the camera.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "genicam/feature_info.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/setups/messages/setups_messages.hpp"
#include "gui/jobs/kinds.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/activity.hpp"
#include "session_protocol/snapshot.hpp"
#include "setup/match.hpp"
#include "setup/setup.hpp"
#include "setup/store.hpp"

namespace rudivedava::camera {
class SourceFamilies;
}

namespace rudivedava::gui::features::setups {

using Instant = std::chrono::steady_clock::time_point;

// The name of the threads the store jobs run on.
inline constexpr std::string_view kWorkerName = "rudivedava-setups";
// A Confirm this soon after the confirmation showed is taken for a double press.
inline constexpr std::chrono::milliseconds kConfirmGuard{500};

struct NotLoaded {
  bool operator==(const NotLoaded&) const = default;
};
struct Comparing {
  bool operator==(const Comparing&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};

// The sheet's state; a reset puts every field back to its value here.
struct Sheet {
  bool open = false;
  Mode mode = Mode::List;
  std::optional<std::string> camera;  // the camera the sheet was opened for
  std::variant<NotLoaded, std::vector<setup::Summary>, Failed> list;
  std::optional<std::filesystem::path> folder;
  bool listing = false;
  std::variant<std::monostate, Failed, setup::Reading> reading;
  std::optional<std::uint64_t> read_fingerprint;
  std::optional<std::uint64_t> compare_fingerprint;
  std::string name;
  std::string note;
  std::optional<std::string> name_error;
  bool name_taken = false;
  bool saving = false;
  bool skipped_open = false;
  bool from_list = false;
  std::optional<std::string> selected;
  std::variant<Comparing, Failed, replies::SetupReply> comparison;
  std::optional<std::string> error;
  bool allow_other_model = false;
  bool confirming = false;
  std::optional<Instant> confirm_since;
  bool matched_open = false;
  bool confirm_delete = false;
  bool deleting = false;
  bool scrolled = false;
  // Staged by a screenshot scene: nothing starts a job or an operation, the
  // tick leaves the sheet alone, and closing keeps the staged state.
  bool still = false;
};

// The camera operations the sheet has sent and not yet heard back from;
// closing the sheet does not cancel them.
struct Sent {
  std::uint32_t reading = 0, comparing = 0, restoring = 0;
};

struct State {
  Sheet sheet;
  Sent sent;
};

// Whether it waits for an answer: a camera operation of the sheet is
// unanswered, or a store job runs.
inline bool busy(const State& state) {
  return state.sent.reading + state.sent.comparing + state.sent.restoring != 0 || state.sheet.listing ||
         state.sheet.saving || state.sheet.deleting;
}

// What else in the window is changing a camera now, which holds back a
// restore and the save form's opener.
struct Busy {
  bool undo = false;            // an undo or redo of a camera edit is applied
  bool editor_saving = false;   // a Save-to destination editor is saving
  bool edits_awaiting = false;  // a typed edit waits for its answer
  bool camera_changes = false;  // a scan, stream start or stop, automatic or manual control or a write
  bool balance = false;         // an automatic balance change
};

// What the sheet reads of the window.
struct Context {
  completion::Sender sender;
  Instant now{};
  std::optional<std::string> selection;
  std::span<const session::CameraSnapshot> cameras;
  std::span<const session::activity::SessionActivity> activity;
  std::string_view actor;  // the window's own; other actors are other clients
  bool other_sheet = false;  // another modal sheet is open
  Busy busy;
  // The setups folder the jobs work in; none: the session's.
  std::optional<std::filesystem::path> store_folder;
};

// What the sheet tells the window: its notices.
RDV_MESSAGE_LIST(Event, events::Notice);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The tick's part while the sheet is open: it closes when its camera has
// gone, and reads or compares again once the camera changed.
Update upkeep(State& state, const Context& context);
// Whether upkeep has anything to look at: the sheet open and not held still.
bool keeps_up(const State& state);

// ---- facts the sheet and its view share ----

// Changes when the camera starts or stops streaming or forwarding, capture
// jobs start or end, automatic control is switched, or a setting change is
// recorded, applied, undone or redone.
std::uint64_t camera_fingerprint(const std::optional<std::string>& camera,
                                 std::span<const session::CameraSnapshot> cameras);

// The listed setup of that name, ASCII letters compared without case.
std::optional<setup::Summary> find_summary(const std::variant<NotLoaded, std::vector<setup::Summary>, Failed>& list,
                                           std::string_view name);
// "Vendor Model" of the setup's camera, or "another camera model".
std::string saved_camera_label(const std::optional<setup::Summary>& summary);

// A note as the form keeps it: control characters dropped, 512 characters kept.
std::string clean_note(std::string_view text);
// A reading's skipped reason without the selector it was read at.
std::string short_reason(std::string_view reason);

// An operation of this kind is waiting for the camera: sent by the sheet,
// or queued or running for the camera in the session for another client.
bool pending(const State& state, const Context& context, jobs::JobKind kind);

// Whether Restore may be pressed for the document.
bool can_restore(const State& state, const Context& context, const replies::SetupReply& doc);
// The confirmations sent with a restore, one per disruptive change.
std::vector<setup::Confirmed> confirmations(const replies::SetupReply& doc);
// "Feature (Selector Value) now → saved", one per disruptive change.
std::vector<std::string> disruptive_lines(const replies::SetupReply& doc);
// The changes a restore makes: the change entries, and the automatic
// exposure when it changes.
std::size_t change_count(const replies::SetupReply& doc);
std::size_t disruptive_count(const replies::SetupReply& doc);
// Another camera change is in flight: "Save Current Settings…" and a
// restore wait for it.
bool camera_change_in_flight(const State& state, const Context& context);

// ---- value texts ----

// A value with its feature's unit: µs from 1,000 as ms, six significant digits.
std::string value_with_unit(const json::Value& value, const genicam::FeatureInfo* feature);
// "(Selector Value, …)" of the selector banks, or empty.
std::string banks_text(std::span<const setup::Bank> at);
// The automatic-exposure row (current, saved), or none when it does not change.
std::optional<std::pair<std::string, std::string>> change_row(const replies::SetupReply& doc);

// ---- screenshot scenes ----

// The sample comparison the scenes show: four changes (the last one
// disruptive), eight matched values and one not applied; with another
// model three changes, four matched and two not applied.
replies::SetupReply sample_comparison(std::string_view setup, const std::optional<replies::SetupCamera>& camera,
                                      bool other_model, bool blocked);
// A sample setup value of a boolean, number or text.
setup::SetupValue sample_value(std::string_view feature, const json::Value& scalar);

struct ScenePart {
  State& state;
  std::span<const session::CameraSnapshot> cameras;
  const camera::SourceFamilies& families;
};
// "setups", "setups-empty", "setup-save", "setup-auto", "setup-failed",
// "setup-restore", "setup-confirm", "setup-waiting", "setup-blocked",
// "setup-mismatch", taken once the cameras stream.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::setups
