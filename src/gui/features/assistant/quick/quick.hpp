#pragma once
// The Quick Command sheet's one state record: a request typed in plain
// words, sent to the chosen AI provider, answered with an editable plan of
// agent-tool steps that is checked against the running session before it
// may run. Every input of the sheet is applied here on the interface
// thread; what is slow is handed to the runner's workers and comes back as
// events that `handle_event` applies between inputs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent_plan/plan.hpp"
#include "assistant/conversation/conversation.hpp"
#include "assistant/settings/document.hpp"
#include "assistant/usage/usage.hpp"
#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/features/assistant/quick/drafts.hpp"
#include "gui/features/assistant/quick/runner.hpp"
#include "gui/platform/shell.hpp"
#include "json/json.hpp"
#include "message_list/message_list.hpp"
#include "sys/secret.hpp"
#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"

namespace rudivedava::gui::features::assistant::quick {

using Instant = std::chrono::steady_clock::time_point;
using rudivedava::assistant::agent::Plan;
using rudivedava::assistant::agent::PlanStep;
using runner::StepState;

enum class NoticeTone : std::uint8_t { success, info, failure };

struct QuickNotice {
  std::string title;
  std::optional<std::string> detail;
  NoticeTone tone = NoticeTone::info;
  friend bool operator==(const QuickNotice&, const QuickNotice&) = default;
};

struct StepNote {
  std::string text;
  StepState state = StepState::running;
  friend bool operator==(const StepNote&, const StepNote&) = default;
};

// The conversation as shown; every text has been redacted for output.
namespace entry {
struct Request {
  std::string text;  // "Your request"
};
struct Reply {
  std::string text;  // "Assistant reply"
};
// What the assistant looked at: an observation, or an inspected image.
struct Images {
  std::string title;
  std::string detail;
  std::vector<sheet::SheetImage> images;
};
struct Status {
  std::string text;
  NoticeTone tone = NoticeTone::success;
};
struct Note {
  std::string text;
};
}  // namespace entry
using TranscriptEntry = std::variant<entry::Request, entry::Reply, entry::Images, entry::Status, entry::Note>;

inline constexpr std::size_t kMaxTranscriptEntries = 256;
inline constexpr std::size_t kMaxTranscriptText = 524'288;
inline constexpr std::uint64_t kMaxTranscriptImageBytes = 33'554'432;

// The request in flight.
struct PendingTurn {
  rudivedava::assistant::Usage usage_before;
  runner::Channel<runner::TurnEvent>::Receiver events;
  std::string request;
  Plan plan_before;
  runner::StopFlag stop;
  std::uint64_t generation = 0;
  bool stopping = false;
};

// The plan run in flight.
struct ApplyJob {
  runner::Channel<runner::ApplyEvent>::Receiver events;
  std::vector<tools::check::PlanStep> steps;  // in run order
  runner::StopFlag stop;
};

// The inputs of the sheet, in their numbered order.
namespace input {
struct Open {
  bool open = false;
};
struct BodyScrolled {
  bool scrolled = false;
};
struct PromptChanged {
  std::string text;
};
struct Send {};
struct Retry {};
struct UseSuggestion {
  std::string text;
};
struct Stop {};
struct NewConversation {};
struct OpenSettings {};
struct RunPlan {
  std::uint64_t revision = 0;  // the one on screen
};
struct ExportPlan {};
struct SeeImages {
  bool allow = false;
};
struct ReadRows {
  bool allow = false;
};
struct EditField {
  tools::StepId step = 0;
  std::string key;
  std::string text;
};
struct SubmitField {
  tools::StepId step = 0;
  std::string key;
};
struct ListRow {
  tools::StepId step = 0;
  std::string key;
  std::optional<std::size_t> remove;  // none: add a row
};
struct SetSecret {
  tools::StepId step = 0;
  std::string key;
  sys::SecretBuffer secret;  // wiped when dropped
};
struct Choose {
  tools::StepId step = 0;
  std::string key;
  std::string value;
};
struct Toggle {
  tools::StepId step = 0;
  std::string key;
  bool on = false;
};
struct ScheduleEnd {
  tools::StepId step = 0;
  std::string key;  // "duration", "count" or "until"
};
struct RemoveStep {
  tools::StepId step = 0;
};
struct FocusStep {
  tools::StepId step = 0;
};
struct NewDestination {};
struct ShowDetails {
  tools::StepId step = 0;
  bool shown = false;
};
struct ShowOptions {
  tools::StepId step = 0;
  bool shown = false;
};
struct Copy {
  std::string text;
};
// Taken by the assistant's dispatch for the task sheet before `update`.
struct ChooseMode {
  std::uint8_t mode = 0;
};
// The save dialog of an export answered: the chosen file, or none.
struct ExportPathChosen {
  std::optional<std::string> path;
};
}  // namespace input
RDV_MESSAGE_LIST(Input, input::Open, input::BodyScrolled, input::PromptChanged, input::Send, input::Retry,
                 input::UseSuggestion, input::Stop, input::NewConversation, input::OpenSettings, input::RunPlan,
                 input::ExportPlan, input::SeeImages, input::ReadRows, input::EditField, input::SubmitField,
                 input::ListRow, input::SetSecret, input::Choose, input::Toggle, input::ScheduleEnd, input::RemoveStep,
                 input::FocusStep, input::NewDestination, input::ShowDetails, input::ShowOptions, input::Copy,
                 input::ChooseMode, input::ExportPathChosen);

// How the assistant's message holds an input of the sheet. A copy copies a
// typed secret (copy_input), so the message keeps its own until it goes.
// Copies, moves and destruction are compiled once, in quick.cpp: each file
// that made the variant's own would pay tens of megabytes of compiler
// memory for them. One input is made in place in the box, so no variant is
// made and destroyed around it.
struct InputBox {
  Input input;
  InputBox(Input&& input);  // converts, as the aggregate did
  template <class T, class = std::enable_if_t<message_list::is_alternative<T, Input>>>
  explicit InputBox(T one) : input(std::in_place_type<T>, std::move(one)) {}
  InputBox(const InputBox& other);
  InputBox(InputBox&& other) noexcept;
  InputBox& operator=(InputBox&& other) noexcept;
  ~InputBox();
};
// An input taken out of a message for its sheet; a typed secret is copied,
// so the message keeps its own until it goes.
Input copy_input(const Input& input);

// What the window does after an input.
namespace outcome {
struct None {};
struct FocusPrompt {};  // "quick-command-prompt"
struct FocusStep {
  tools::StepId step = 0;
};
struct FocusWidget {
  std::string id;
};
struct OpenSettings {};    // the sheet is already closed
struct NewDestination {};  // the sheet is already closed
struct Copy {
  std::string text;  // redacted for output
};
// The plan may be exported: ask where, on the interface thread, and answer
// with ExportPathChosen.
struct AskExportPath {
  platform::FileDialog dialog;
};
}  // namespace outcome
using Outcome = std::variant<outcome::None, outcome::FocusPrompt, outcome::FocusStep, outcome::FocusWidget,
                             outcome::OpenSettings, outcome::NewDestination, outcome::Copy, outcome::AskExportPath>;
// An outcome as the window's header names it, which declares the window's
// handler of it without this header.
struct OutcomeBox {
  Outcome outcome;
  OutcomeBox(Outcome&& outcome);  // converts, as the aggregate did
  OutcomeBox(OutcomeBox&& other) noexcept;
  OutcomeBox& operator=(OutcomeBox&& other) noexcept;
  ~OutcomeBox();
};

// One more, saturating: generations and revisions only grow.
inline std::uint64_t raised(std::uint64_t n) { return rudivedava::assistant::usage::saturating_add(n, 1); }

inline constexpr std::string_view kPromptWidget = "quick-command-prompt";
inline constexpr std::string_view kCouldNotStart = "Could not start the assistant worker. Try again.";
inline constexpr std::string_view kPlanChanged = "The plan changed since you reviewed it. Check it and run again.";

struct QuickCommand {
  rudivedava::assistant::Usage usage;
  rudivedava::assistant::settings::Settings settings;
  std::optional<tools::context::Context> context;
  std::optional<PendingTurn> turn;
  std::optional<ApplyJob> run;
  std::optional<runner::Channel<runner::GatherResult>::Receiver> gathering;
  std::optional<runner::Channel<runner::ExportResult>::Receiver> exporting;
  std::string prompt;
  Plan plan;
  std::vector<TranscriptEntry> transcript;
  std::string status;
  std::vector<std::string> detected;
  std::optional<std::string> error;
  std::optional<std::string> provider_message;
  std::optional<std::filesystem::path> export_path;
  std::optional<rudivedava::assistant::conversation::Conversation> conversation;
  std::optional<std::string> retry_request;
  std::optional<QuickNotice> notice;
  drafts::Drafts drafts;
  std::optional<Instant> context_requested_at;
  runner::SharedServices services = std::make_shared<runner::Unavailable>();
  std::uint64_t generation = 0;
  std::map<tools::StepId, StepNote> step_notes;
  std::set<tools::StepId> details_open;
  std::set<tools::StepId> options_open;
  bool open = false;
  bool body_scrolled = false;
  bool see_images = false;
  bool read_rows = false;
  bool screenshot = false;
  bool screenshot_asking = false;
  bool screenshot_running = false;
  bool remaining = false;
  // The plan the save dialog was asked for, until the person answers.
  std::optional<tools::plan::PlanDocument> export_document;

  // No request or run in flight, none presented (asked on every tick).
  bool idle() const { return !screenshot_asking && !turn && !screenshot_running && !run; }
  // A request, run, gathering or export in flight, or one presented.
  bool has_work() const { return !idle() || gathering || exporting; }
  // Whether the person may turn the panel to another mode now. The session
  // details are gathered again every few seconds while the panel shows: a
  // refresh under way keeps the details in use, so only the first
  // gathering holds the choice back.
  bool can_choose_mode() const;

  Outcome update(Input input, Instant now);
  OutcomeBox update(InputBox&& box, Instant now);
  // Applies what the workers sent; never waits.
  void handle_event(Instant now);

  void check_plan();
  void close_sheet();
  void data_scope_changed();
  Outcome edit_list(tools::StepId step, const std::string& key, std::optional<std::size_t> remove);
  void set_schedule_end(tools::StepId step, const std::string& key);

  // Work started on the runner's workers.
  void send(Instant now);
  void run_plan(std::uint64_t revision);
  Outcome export_plan();
  void export_to(std::optional<std::string> path);
  void gather_context(Instant now);

  // The error line, redacted; the provider's words and "Try again" go.
  void show_error(std::string text);
  void show_error_str(std::string_view text);
  void push_transcript(TranscriptEntry entry);

 private:
  const PlanStep* find_step(tools::StepId id) const;
  void submit_field(tools::StepId step, const std::string& key);
  void store_secret(tools::StepId step, const std::string& key, sys::SecretBuffer secret);
  std::optional<std::string> edit_value(tools::StepId step, const std::string& key, const json::Value& value);
  void apply_turn_event(runner::TurnEvent event);
  void apply_run_event(runner::ApplyEvent event);
  void finish_turn(runner::turn_event::Finished finished, PendingTurn turn);
  void finish_run(runner::apply_event::Finished finished, ApplyJob run);
  void turn_closed(PendingTurn turn);
  void run_closed();
};

// The first step that blocks a run and why.
std::optional<std::pair<tools::StepId, std::string>> attention_text(const QuickCommand& state);
// What the person reviewed of the steps: a run of another meaning is refused.
json::Value review_text(const std::vector<PlanStep>& steps);
bool secret_typed(const drafts::Drafts& drafts, tools::StepId step, std::string_view key);
// An hour after the context's clock, in its zone.
json::Value default_until(const tools::context::Context& context);
// The widget to focus after a names row was added or removed.
std::string list_focus_id(const PlanStep& step, std::string_view key, std::size_t rows_left, std::size_t index);

// The dialog of a plan export.
platform::FileDialog export_dialog();

// Usage of a conversation so far plus more.
rudivedava::assistant::Usage add_usage(const rudivedava::assistant::Usage& total, const rudivedava::assistant::Usage& more);
// At most `limit` bytes, cut on a character boundary and ended with "…".
std::string limit_text(std::string_view text, std::size_t limit);

// What an observation's result says, in sentences a person reads: its own
// summary when it gives one, else each member as "Label: value." with lists
// counted and named ("Cameras: 2 (sim:0, sim:1).").
std::string observation_text(const json::Value& result);

}  // namespace rudivedava::gui::features::assistant::quick

namespace rudivedava::gui::features::assistant {

// The sheet's input as the assistant's message. One input goes into its box
// in place, so no variant is made and destroyed around it.
QuickInput quick_input(quick::Input input);
QuickInput quick_input(quick::InputBox box);
template <class T, class = std::enable_if_t<message_list::is_alternative<T, quick::Input>>>
QuickInput quick_input(T input) {
  return quick_input(quick::InputBox(std::move(input)));
}

}  // namespace rudivedava::gui::features::assistant
