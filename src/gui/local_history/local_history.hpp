#pragma once
// The window's undo history: its entries (local edits with the state before
// and after, destination changes, camera changes and batches of them, full
// screen), their merging and bound, the undo and redo in flight, and the
// camera changes that operations report, alone or collected over a bulk
// operation and replayed one camera at a time with a rollback on failure.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"
#include "gui/prefs/prefs.hpp"
#include "json/json.hpp"
#include "replies/history.hpp"

namespace rudivedava::gui {
using Instant = std::chrono::steady_clock::time_point;
}  // namespace rudivedava::gui

namespace rudivedava::gui::local_history {

// Every value of the window that an undoable local edit can change.
struct Snapshot {
  // Texts (the connect address without user name or password).
  std::string connect_address, feature_search, output, forward_output, remembered_stream_address, forward_encoder,
      forward_bitrate;
  std::optional<std::pair<std::string, std::optional<std::string>>> recording_pattern_memory;
  std::optional<std::string> capture_destination, recording_destination;
  std::string capture_format, forward_codec, quota_action;
  std::uint32_t capture_count = 0, quota_files = 0;
  std::uint64_t capture_timeout_ms = 0, scan_timeout_ms = 0, retention_days = 0, schedule_delay_seconds = 0;
  double forward_fps = 0, forward_file_mib = 0, quota_gib = 0, schedule_interval_seconds = 0;
  float zoom = 1;
  bool include_simulator = false, forward_output_is_stream = false, retention_enabled = false,
       capture_on_schedule = false, storage_panel_open = false, quick_details_open = false, activity_open = false,
       zoom_to_fit = true, exposure_scope_open = false, inspector_open = true, inspector_open_narrow = false,
       sidebar_open = true, sidebar_open_narrow = false, image_only = false, auto_start = false;
  std::uint8_t tab = 0, appearance = 0, ui_scale = 0, performance = 0;
  std::array<std::string, 6> tags;
  std::map<std::string, std::string> num_texts;  // the number fields as typed, by kind name ("Count")
  std::vector<prefs::Recent> recent;
  std::map<std::string, std::string> feature_texts;  // the reported values overlaid by the typed drafts
  std::array<float, 4> focus_region{0.375f, 0.375f, 0.25f, 0.25f};
  bool focus_scope_open = false;
  std::uint8_t focus_metric = 0;
  bool capture_options_open = false;
  double auto_balance = 0.5;
  // The focus scores that frames keep adding, with their peaks: compared
  // only for the reset, put back only by undoing it.
  struct FocusPeak {
    std::vector<std::array<float, 4>> samples;  // oldest first
    std::array<float, 4> peaks{};
    float peak = 0;  // the chosen metric's
    std::uint64_t reached = 0;
    std::array<bool, 2> flags{};  // at the peak, the region shown
  } focus_peak;
  std::optional<std::string> active_camera;  // tells edits of cameras apart; never compared

  // Whether any compared value differs. Two NaN values are the same value:
  // a field that stayed NaN is no change.
  friend bool differs(const Snapshot& a, const Snapshot& b);
  friend bool focus_peak_differs(const Snapshot& a, const Snapshot& b);
};

// Destination picker changes; the picker's own record.
struct DestinationChange {
  std::string description;
  Instant at{};
  std::shared_ptr<const void> change;  // the picker's record, opaque here
};

namespace camera_history {
struct Change {
  std::string camera, token, label;
  std::string job;  // the operation's kind and, for set and execute, its feature ("set:Gain")
  std::uint64_t last_changed_at_us = 0;
  friend bool operator==(const Change&, const Change&) = default;
};
}  // namespace camera_history

// The view settings' snapshot as the window's history keeps it.
using ViewState = Snapshot;

struct Local {
  std::shared_ptr<Snapshot> before, after;
  std::optional<std::string> focus;  // the widget focused after undo or redo
  bool extended = false;             // the focus peak counts too
};
struct Destination {
  DestinationChange change;
  bool recording = false;
};
struct CameraChange {
  camera_history::Change change;
};
struct CameraBatch {
  std::vector<camera_history::Change> changes;
};
struct FullScreen {
  bool before = false, after = false;
};
using Edit = std::variant<Local, Destination, CameraChange, CameraBatch, FullScreen>;

struct Entry {
  std::string label;
  std::optional<std::string> key;
  Edit edit;
  Instant at{};
};

inline constexpr std::chrono::milliseconds kMergeWindow{800};
inline constexpr std::size_t kMaxEntries = 200;

// Where undo and redo put the keyboard focus back, by edit key.
std::optional<std::string> focus_target(const std::optional<std::string>& key);
// The key entries merge under: a feature's per camera, the time-out field's
// per scanner or not.
std::optional<std::string> coalescing_key(const std::optional<std::string>& key,
                                          const std::optional<std::string>& active_camera, bool scanner_selected);

class History {
 public:
  std::deque<Entry> undo, redo;  // newest last
  // The entry being undone or redone, and the edits made meanwhile.
  std::optional<std::pair<Entry, bool>> in_flight;  // (entry, undoing)
  std::vector<Entry> newer;
  // The net view change among the edits made meanwhile: its `before` the
  // first one's, its `after` the latest.
  std::optional<Local> pending_view;
  // The newest entry may take in the next edit with its key.
  bool mergeable = false;

  bool idle() const { return !in_flight; }
  // Adds an entry: merges a local edit into the newest with its key within
  // 0.8 s (always for the focus region) unless merging was ended, orders by
  // time, drops local edits that no longer change anything, keeps at most
  // 200 entries. While an undo or redo is under way it is held as a newer
  // edit instead.
  void record(Entry entry);
  // A user action of its own: the next edit starts an entry of its own.
  void end_merging();
  // Takes the newest entry of one side for undoing (true) or redoing;
  // none when that side is empty or an undo or redo is in flight.
  std::optional<Entry> begin(bool undoing);
  // Ends the undo or redo in flight: on success its entry moves to the other
  // side; the edits made meanwhile are recorded again. The notice to show.
  std::optional<std::string> finish(bool success);
  // Puts an entry back on the undo side in time order (a camera change the
  // session has applied again), then keeps the bound.
  void insert_sorted(Entry entry);
  // Keeps at most 200 entries on both sides together, the oldest going first.
  void trim() { bound(); }

 private:
  static void add(std::deque<Entry>& side, Entry entry);
  void bound();
};

// The local edit of one message: none when nothing changed.
std::optional<Entry> local_edit(std::string label, const std::optional<std::string>& key,
                                std::shared_ptr<Snapshot> before, std::shared_ptr<Snapshot> after, bool extended,
                                bool scanner_selected, Instant at);

// ---- camera changes reported by operations ----

// The change a reply named ("camera_change"), kept under the operation's
// kind and feature ("set:Gain").
camera_history::Change change_of_reply(const replies::ChangeSummary& change, const std::string& job);

// Changes collected over the members of bulk operations, by kind and start.
class BulkChanges {
 public:
  // A member completed; `others_pending` tells whether members of the same
  // bulk operation are still running. When the last one completes: one
  // batch entry for two or more changes, one change entry for one.
  std::optional<Entry> completed(const std::string& job, Instant started, std::optional<camera_history::Change> change,
                                 bool others_pending);
  std::size_t open() const { return lists_.size(); }

 private:
  std::map<std::pair<std::string, Instant>, std::vector<camera_history::Change>> lists_;
};

// A camera change's entry, unless the token is already in the history.
std::optional<Entry> change_entry(const History& history, const camera_history::Change& change, Instant at);

// A reply to a replay: the token's applied flag and time in its "history";
// none when the history no longer lists the token.
struct ChangeState {
  bool applied = false;
  std::uint64_t last_changed_at_us = 0;
  friend bool operator==(const ChangeState&, const ChangeState&) = default;
};
std::optional<ChangeState> replay_state(const replies::CameraHistoryStatus& history, const std::string& token);

// An undo or redo of a batch: one camera at a time; a failure turns it into
// a rollback of what was already replayed, newest first.
struct BatchRestore {
  std::deque<camera_history::Change> queue;
  std::optional<camera_history::Change> current;
  std::vector<camera_history::Change> done;
  std::optional<std::string> message;
  bool undo = true;
  bool failed = false;
};
// Starts a replay of one change; an error when it could not be submitted.
using SubmitReplay = std::function<std::optional<Error>(const camera_history::Change&, bool undo)>;
// Starts a batch (the first change submitted); none when no change could
// even start, with the outcome in `finished`.
struct BatchOutcome {
  bool success = false;
  std::optional<std::string> message;  // "Could not restore camera batch" detail
};
std::variant<BatchRestore, BatchOutcome> start_batch(std::vector<camera_history::Change> changes, bool undo,
                                                     const SubmitReplay& submit);
// One replay of the batch completed (an error, or success).
std::variant<BatchRestore, BatchOutcome> continue_batch(BatchRestore batch, const std::optional<Error>& error,
                                                        const SubmitReplay& submit);

}  // namespace rudivedava::gui::local_history
