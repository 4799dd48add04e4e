#pragma once
// The window's two Save-to pickers, one for still captures and one for
// recordings: where the next files go ("This computer" or a named
// destination of destinations.json), the output pattern rules, the
// destinations sheet with its manager and the destination editor with its
// own form undo, and the polls that follow destinations.json, the mounted
// drives and the chosen folder. Past the reads of a window's start and of a
// restored choice, every file access runs as a background job on the
// window's worker threads; the tick collects the answers.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "destination/destination.hpp"
#include "gui/features/destinations/messages/destinations_messages.hpp"
#include "gui/features/destinations/picker_jobs.hpp"
#include "gui/features/events/events.hpp"
#include "gui/local_history/local_history.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::destinations {

using Instant = std::chrono::steady_clock::time_point;
using Msg = ::rudivedava::gui::destinations::Input;
using ::rudivedava::gui::destinations::Choice;

inline constexpr std::size_t kUndoEntries = 200;
inline constexpr std::chrono::milliseconds kMergeTyping{600};
inline constexpr std::chrono::seconds kListEvery{3};
inline constexpr std::chrono::seconds kVolumesEvery{5};
inline constexpr std::chrono::seconds kSameFolderFor{2};

inline constexpr std::string_view kNotUtf8 =
    "A folder destination needs a UTF-8 path; choose a folder without invalid text bytes.";

enum class Field : std::uint8_t { Name, Folder };

// The editor's two texts.
struct Form {
  std::string name, folder;
  friend bool operator==(const Form&, const Form&) = default;
};

// One form edit of the editor, undone and redone as a whole.
struct DraftChange {
  Form before, after;
  std::string_view label;  // "Destination name" or "Destination folder"
};

struct Editor {
  std::optional<Job<TestAnswer>> test_job;
  // The entry being saved and the save's job (its answer: none, or the
  // store's refusal).
  std::optional<std::pair<destination::Destination, Job<std::optional<std::string>>>> saving;
  Form form;
  std::vector<std::pair<Field, std::string>> errors;  // shown under the fields
  std::deque<DraftChange> undo;                       // oldest first, at most 200
  std::deque<DraftChange> redo;                       // most recently undone last
  std::optional<std::pair<std::string_view, Instant>> typing;  // the edit the next may merge with
  std::optional<std::string> edited;                  // the destination changed; none: a new one
  std::optional<std::pair<std::string, bool>> result;  // the line under the form, (text, is error)

  // An editor on a name and folder; a folder that is not UTF-8 is left
  // empty with its error.
  static Editor make(std::string name, const std::filesystem::path& folder);
  // The destination the form describes: the name trimmed, the folder as typed.
  destination::Destination to_destination() const;
  // A failure placed on the fields it blames, else on the result line.
  void show_error(std::string_view text);
};

// One undoable change of the destination list, with the output pattern
// and selection around it.
struct Change {
  std::string pattern_before;
  std::optional<std::string> selected_before;
  std::string pattern_after;
  std::optional<std::string> selected_after;
  std::string label;  // "Add destination {}", "Edit destination {}", "Remove destination {}"
  std::optional<destination::Destination> before, after;
  Instant at{};
};

// The poll state that both pickers of a window share. Only the window's
// thread touches it (each job keeps its answer in its own slot), so the
// tick reads it without a lock.
struct Watch {
  std::optional<Job<std::optional<ListAnswer>>> list_job;
  FileStamp stamp;
  std::optional<std::vector<destination::Destination>> list;
  std::optional<Instant> list_polled_at;
  std::uint64_t list_generation = 0;
  std::optional<Job<std::vector<volumes::Volume>>> volumes_job;
  std::optional<std::vector<volumes::Volume>> volumes;
  std::optional<Instant> volumes_polled_at;
  std::uint64_t volumes_generation = 0;
};

// What a running save started from; a Change when it succeeds.
struct PendingChange {
  std::string pattern_before;
  std::optional<std::string> selected_before;
  std::optional<destination::Destination> before;
  Instant at{};
};

// A removal or a drive destination written by a job; the picker ignores
// input until it answers.
struct ListJob {
  enum class Kind : std::uint8_t { remove, drive };
  Kind kind = Kind::remove;
  destination::Destination entry;
  PendingChange from;
  Job<std::optional<std::string>> job;
};

// An undo or redo of a list change being made by a job.
struct RevertJob {
  Change change;
  bool undoing = true;
  Job<Reverted> job;
};

struct Picker {
  std::optional<FolderStatus> folder_status;
  std::optional<Job<FolderStatus>> folder_job;
  std::optional<Editor> editor;
  std::vector<destination::Destination> destinations;
  std::vector<volumes::Volume> volumes;
  std::optional<std::string> selected;  // none: "This computer"
  std::optional<std::string> removing, remove_focus;
  std::optional<std::string> status;
  bool status_is_error = false;
  std::optional<PendingChange> pending_change;
  struct Recent {
    std::map<std::string, Instant> changed_at;
    std::chrono::milliseconds fade{1000};
  } recent;
  std::optional<Instant> loaded_at;  // none: the list is read again at the next tick
  std::optional<Job<std::vector<destination::Destination>>> read_job;
  std::optional<ListJob> list_job;  // a removal or drive destination being written
  std::optional<RevertJob> revert_job;
  // The preferred destination being written, and the one wanted after it.
  std::optional<Job<std::optional<std::string>>> preferred_job;
  std::optional<std::optional<std::string>> preferred_next;
  std::optional<Instant> folder_checked_at;
  std::shared_ptr<Watch> watch = std::make_shared<Watch>();
  std::uint64_t list_generation = 0, volumes_generation = 0;
  bool manager_open = false;
  bool body_scrolled = false;
  bool remember_choice = false;  // the selection is the preferred destination of destinations.json
  bool for_recordings = false;
  bool custom_naming = false;
};

// The window's pickers; the recording picker shares the capture picker's watch.
struct State {
  Picker capture, recording{.for_recordings = true};
};

// The pickers as a window starts: the saved list read once, the capture
// picker on the preferred destination.
Picker load_at_boot(bool remember_choice, bool for_recordings, Instant now);
State boot(Instant now);
// Selects a saved output choice again as the window restores it: the name
// must still be in destinations.json (read now), and the capture picker
// writes it back as the preferred one. The failure's text, else none; the
// pattern is left as it is.
std::optional<std::string> select_preferred(Picker& picker, const std::optional<std::string>& name);

// What a picker reads of the window.
struct Context {
  const std::string& pattern;  // the picker's output pattern
  Instant now{};
  const std::filesystem::path& capture_root;
  ::rudivedava::runtime::Threads* workers = nullptr;  // where jobs run; none: every job ends unanswered
  platform::WindowId window{};          // the parent of the folder dialogs
  // How the selected folder is checked; check_folder when empty (a test
  // holds it to play a folder that hangs).
  std::function<FolderStatus(const std::filesystem::path&)> check;
};

// What a picker tells the window after an update, a tick or a revert, in
// this order; `recording`: the recording picker's.
// The picker's output pattern is now this.
struct PatternChanged {
  std::string pattern;
  bool recording = false;
};
// A change of the destination list, for the window's history.
struct ListChanged {
  local_history::DestinationChange change;
  bool recording = false;
};
// An undo or redo of a list change ended: whether it was made (the
// picker's status says why not).
struct RevertEnded {
  bool made = false;
  bool recording = false;
};
// Where the keyboard goes in the destinations sheet, raised last by every
// run: the widget to focus (none: the window's choice), whether the body
// goes back to its start, and whether the sheet was closed when the run
// began or has just opened.
struct SheetFocus {
  std::optional<std::string_view> focus;
  bool scroll_to_top = false;
  bool opened = false;
  bool recording = false;
};

RDV_MESSAGE_LIST(Event, PatternChanged, ListChanged, RevertEnded, SheetFocus);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

// The picker busy with a save, a removal, a drive destination, an undo or
// redo of a list change or a forced read of the list: it ignores every
// input but the sheet's scroll report.
bool busy(const Picker& picker);
// Whether either picker waits for an answer of a worker: busy as above, or
// writing the preferred destination, or testing the editor's folder. The
// checks and polls it repeats at its own pace do not count: nothing waits
// on one.
bool busy(const State& state);

Update update(Picker& picker, const Msg& message, const Context& context);
// Starts polls and checks that are due and applies the answers that came.
Update tick(Picker& picker, const Context& context);
// Whether a tick now would find a job to ask, a poll or check to start or
// a change to take; without one the tick changes nothing and says nothing.
bool tick_due(const Picker& picker, Instant now);

// The editor's form undo and redo, for the window's Undo and Redo while an
// editor is open and not saving; false when nothing was undone or redone.
bool undo(Picker& picker);
bool redo(Picker& picker);
// The open editor that the window's Undo and Redo go to (capture picker
// first), or none: they go to the window's history.
Picker* editing(State& state);

// Undoes (or redoes) a list change of the window's history in the store,
// as a job: the entry, the output pattern and the selection as they were
// before (after) it. A later tick says how it ended (`RevertEnded`); a busy
// picker refuses at once.
Update revert(Picker& picker, const local_history::DestinationChange& record, bool undoing, const Context& context);

// The Change behind a history record of these pickers.
const Change* change_of(const local_history::DestinationChange& record);

// The screenshot scene words the pickers take.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::destinations
