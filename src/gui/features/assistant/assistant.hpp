#pragma once
// The built-in assistant in the window: its settings section, the Quick
// Command conversation and the task sheet, the approval its task waits for,
// the actors of the tasks this window started, and control handed back by a
// task (the camera dataset or a camera) or asked for by a Quick Command link.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "gui/features/assistant/settings/settings.hpp"
#include "gui/features/assistant/tasks.hpp"
#include "gui/features/assistant/tasks_worker/file_asker.hpp"
#include "gui/features/events/events.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::assistant {

// The save dialogs the task sheet's review thread waits on ("Export
// log…"); closing it when the window's state goes, so none waits on.
class FileDialogs {
 public:
  FileDialogs() = default;
  FileDialogs(FileDialogs&& other) noexcept : asker_(std::move(other.asker_)) {}
  FileDialogs& operator=(FileDialogs&& other) noexcept;
  ~FileDialogs();
  // What the native task services ask through.
  tasks_worker::AskFile ask_file() const { return asker_->function(); }
  std::vector<tasks_worker::FileAsker::Asked> take() { return asker_ ? asker_->take() : std::vector<tasks_worker::FileAsker::Asked>{}; }
  // Every waiting and later ask is cancelled.
  void close();

 private:
  std::shared_ptr<tasks_worker::FileAsker> asker_ = std::make_shared<tasks_worker::FileAsker>();
};

// Where a Quick Command link leads.
enum class Link : std::uint8_t { destination_editor, settings };

struct State {
  settings::State settings;
  quick::QuickCommand quick_command;
  tasks::State task_sheet;
  bool task_sheet_open = false;            // the sheet with the Quick Command conversation shows
  bool services_fixed = false;  // a screenshot scene made the services; live ones never replace them
  std::set<std::string> own_agent_actors;  // actor ids of tasks started from this window
  std::string noted_actor;                 // the task sheet's actor last put among them
  std::uint64_t settings_followed = 0;     // the settings' stamp the Quick Command's were compared at
  std::optional<tasks::Approval> approval_announced;
  std::optional<tasks::HandBack> hand_back;
  std::optional<Link> link;  // a link's request, until the tick takes it
  FileDialogs file_dialogs;
};

// Whether it waits for an answer of the session to what this window sent:
// a Quick Command plan runs. A task run speaks to the session as its own
// agent, and the provider checks, tests, saves and turns reach the
// provider and the credential store, not the session.
inline bool busy(const State& state) { return state.quick_command.run.has_value(); }

// What the feature reads of the window.
struct Context {
  Instant now{};
  std::optional<std::string> camera_in_view;  // the camera the window shows, none when it shows none
  const std::vector<session::CameraSnapshot>& cameras;
};

// A save dialog to show over the window on the interface thread, answered
// when done: a review thread waits for the path.
struct SaveDialog {
  tasks_worker::FileAsker::Asked asked;
};
// A shared key saved (true) or removed in the settings section: the
// prompt-measurement key card reads its status again.
struct KeyMarked {
  settings::ProviderId provider;
  bool saved;
};
// An approval arrived on the open task sheet: its card is to be scrolled
// into view and this field of it given the keyboard (unless the person is
// typing elsewhere), one Tab before its buttons.
struct ApprovalFocus {
  std::string field;
};
// The camera dataset handed back: shown in the capture panel.
struct DatasetControl {};
// This camera handed back: selected with its inspector open.
struct CameraControl {
  std::string camera;
};
// The Quick Command asked for after a passed test.
struct QuickCommandAsked {};
// Where a Quick Command link leads: the window opens it.
struct Follow {
  Link link;
};

// What the assistant tells the window that is not the feature's own state,
// in the order the window acts on it: its notices first.
RDV_MESSAGE_LIST(Event, events::Notice, SaveDialog, KeyMarked, ApprovalFocus, DatasetControl, CameraControl,
                 QuickCommandAsked, Follow);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

// The settings section's own messages; `now` is the monotonic time of the
// update (edits rest from it). The sheets' inputs (QuickInput, TaskInput,
// ShowPanel) go to the sheets, which the window holds.
Update update(State& state, const MarkKey& message);
Update update(State& state, const SettingsInput& message, Instant now);

// A task of this window works on the camera: one on view that is not
// stopping, with the camera in its scope. The inspector shows its banner.
bool task_works_on(const State& state, std::string_view camera);

// The conversation has something to show: the transcript follows it.
bool transcript_due(const State& state);
// Closes the Quick Command conversation.
void close_quick_command(State& state);

// The tick's assistant stage: the settings worker and rested edits, the
// conversation and the task sheet, their notices and the approval status
// line, said once per request while the sheet is closed.
Update upkeep(State& state, const Context& context);
// Later in the same tick: control handed back (the dataset or a camera),
// else a link's request.
Update take_hand_back(State& state, const Context& context);

// The screenshot scene words of the Quick Command sheet and the assistant
// settings section.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::assistant
