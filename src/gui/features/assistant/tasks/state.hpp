#pragma once
// The task sheet: one bounded assistant task set up, started, watched and
// steered from the window. Its set-up form (goal, mode, scope, consents,
// limits), the run and what it reports (status, activity, changes, the
// approval it waits for, its end summary), the restore and clean-up
// reviews and the task's log. Inputs come from the sheet's views and the
// workbench; the task worker's events and review results arrive through
// `apply_event` on the window's tick. Nothing here waits for the task.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/approval/approval.hpp"
#include "assistant/run/restore.hpp"
#include "assistant/run/scope.hpp"
#include "assistant/run/state.hpp"
#include "assistant/settings/document.hpp"
#include "assistant/usage/usage.hpp"
#include "assistant/vision/vision.hpp"
#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/features/assistant/tasks/limits.hpp"
#include "gui/features/assistant/tasks_worker/services.hpp"
#include "gui/features/assistant/tasks_worker/tasks_worker.hpp"
#include "gui/jobs/channel.hpp"
#include "gui/notice/notice.hpp"
#include "message_list/message_list.hpp"
#include "sys/secret.hpp"
#include "sys/shared_secret.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::assistant::tasks {

namespace run = rudivedava::assistant::run;
using rudivedava::assistant::settings::Settings;
using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kMaxActivity = 256;
inline constexpr std::size_t kMaxActivityBytes = 524'288;
inline constexpr std::size_t kMaxActivityLine = 4096;
inline constexpr std::size_t kMaxApprovalSecret = 4096;
inline constexpr std::size_t kMaxQueuedMessages = 16;
// Widget ids of the approval card, its secret and its note field.
inline constexpr std::string_view kApprovalCardWidget = "assistant-approval";
inline constexpr std::string_view kApprovalSecretWidget = "assistant-approval-secret";
inline constexpr std::string_view kApprovalNoteWidget = "assistant-approval-note";

// Stored as one byte.
enum class TaskMode : std::uint8_t { PlanFirst = 0, AskEachChange = 1, RunOnItsOwn = 2 };

// status.phase, as the views name it.
std::string_view phase_label(run::RunPhase phase);

// Kinds of activity entry: the program's records in their tones, and the
// model's own words, which take none of them.
inline constexpr std::uint32_t kPlain = 0;
inline constexpr std::uint32_t kWarning = 1;
inline constexpr std::uint32_t kDanger = 2;
inline constexpr std::uint32_t kSaid = 3;

struct ActivityEntry {
  std::string text;
  std::uint64_t at_ms = 0;
  std::uint32_t kind = 0;  // kPlain, kWarning, kDanger or kSaid
  bool operator==(const ActivityEntry&) const = default;
};

struct ChangeEntry {
  std::string camera, feature, before, after;
  std::uint64_t at_ms = 0;  // when first recorded
  bool restorable = true;
  bool operator==(const ChangeEntry&) const = default;
};

struct Unfinished {
  std::string run_id;
  std::uint64_t at_ms = 0;
  bool operator==(const Unfinished&) const = default;
};

// A notice the workbench takes and shows.
struct SheetNotice {
  std::string text;
  std::optional<std::string> detail;
  notice::Level level = notice::Level::info;
  bool operator==(const SheetNotice&) const = default;
};

// What the sheet shows of a reviewed plan: its calls, one check per call,
// and the settings it leaves alone.
struct RestoreReview {
  std::vector<tools::ToolCall> calls;
  std::vector<tools::exec::Checked> checks;
  std::vector<run::RestoreSkipped> skipped;
};

// Keeps the shown time moving between status reports.
struct Clock {
  std::optional<Instant> instant;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t wall_ms = 0;
};

namespace input {
struct Mode { TaskMode mode; };
struct Goal { std::string text; };
struct Camera { std::string id; bool on; };
struct Destination { std::string name; bool on; };
struct AllowImages { bool on; };
struct UseDataset { bool on; };
struct AllowData { bool on; };
struct Preset { tasks::Preset preset; };
struct ShowLimits { bool open; };
struct LimitText { std::string key, text; };
struct LimitDone { std::string key; };
struct Start {};
struct Stop {};
struct Pause {};
struct Resume {};
struct TakeOver { std::optional<std::string> camera; };
struct Message { std::string text; };
struct SendMessage {};
struct ShowChanges { bool on; };
struct ApprovalNote { std::string text; };
// The typed secret; zeroed wherever it is dropped.
struct ApprovalSecret {
  std::shared_ptr<sys::SecretBuffer> secret;
};
struct Approve { std::uint64_t request_id; bool for_task; };
struct Deny { std::uint64_t request_id; };
struct ReviewRestore {};
struct ReviewChange { std::size_t index; };
struct ApplyRestore {};
struct CancelRestore {};
struct CleanUp { std::size_t index; };
struct ExportLog {};
struct ViewLog {};
struct CloseLog {};
struct NewTask {};
struct Shown { bool shown; };
struct OpenSettings {};
struct BodyPinned { bool pinned; };
struct StopAndQuit {};
struct KeepRunning {};
}  // namespace input

// In this order: the order is the message's tag. The box below is made
// from each of them out of line, from the same list.
// clang-format off
#define RDV_TASK_INPUTS(X)                                                                                   \
  X(Mode) X(Goal) X(Camera) X(Destination) X(AllowImages) X(UseDataset) X(AllowData) X(Preset) X(ShowLimits)  \
  X(LimitText) X(LimitDone) X(Start) X(Stop) X(Pause) X(Resume) X(TakeOver) X(Message) X(SendMessage)         \
  X(ShowChanges) X(ApprovalNote) X(ApprovalSecret) X(Approve) X(Deny) X(ReviewRestore) X(ReviewChange)        \
  X(ApplyRestore) X(CancelRestore) X(CleanUp) X(ExportLog) X(ViewLog) X(CloseLog) X(NewTask) X(Shown)         \
  X(OpenSettings) X(BodyPinned) X(StopAndQuit) X(KeepRunning)
// clang-format on
#define RDV_TASK_INPUT_ALTERNATIVE(T) , input::T
using Input = message_list::VariantOf<void RDV_TASK_INPUTS(RDV_TASK_INPUT_ALTERNATIVE)>;
#undef RDV_TASK_INPUT_ALTERNATIVE

// How the assistant's message holds an input of the sheet. It is made,
// copied, moved and destroyed out of line, in state.cpp (from one input,
// for each of them): each file that made the variant's own would pay tens
// of megabytes of compiler memory for them.
struct InputBox {
  Input input;
  InputBox(Input&& input);  // converts, as the aggregate did
  template <class T, class = std::enable_if_t<message_list::is_alternative<T, Input>>>
  explicit InputBox(T one);
  InputBox(const InputBox& other);
  InputBox(InputBox&& other) noexcept;
  InputBox& operator=(InputBox&& other) noexcept;
  ~InputBox();
};

using ServicesPtr = std::shared_ptr<const tasks_worker::Services>;
// Milliseconds since the Unix epoch.
using WallClock = std::function<std::uint64_t()>;

struct State {
  // ---- set-up form ----
  std::string goal;
  TaskMode mode = TaskMode::PlanFirst;
  std::set<std::string> cameras;
  bool cameras_touched = false;
  std::set<std::string> destinations;
  std::optional<std::string> dataset;
  bool allow_images = false;
  bool allow_data = false;
  Limits limits = preset_limits(Preset::Standard);
  Preset preset = Preset::Standard;
  LimitDrafts limit_drafts = limit_fields(limits);
  bool limits_open = false;
  bool limits_touched = false;
  bool settings_limits_applied = false;

  // ---- settings, services, session ----
  Settings settings;
  Settings latest_settings;
  ServicesPtr services = std::make_shared<tasks_worker::Unavailable>();
  ServicesPtr run_services;
  std::optional<tools::context::Context> context;
  std::optional<std::string> focused_camera;
  // The window's worker threads the task and review threads run on.
  std::shared_ptr<rudivedava::runtime::Threads> threads;
  WallClock wall;  // the system clock when empty

  // ---- the run and its results ----
  std::optional<tasks_worker::WorkerHandle> worker;
  std::optional<jobs::Channel<tasks_worker::ReviewResult>::Receiver> job;
  // Set only when the person quits mid-review: an apply stops between steps.
  std::shared_ptr<std::atomic<bool>> job_cancel = std::make_shared<std::atomic<bool>>(false);
  run::RunStatus status;
  bool busy = false;
  std::string message;
  std::vector<ActivityEntry> activity;
  std::size_t activity_bytes = 0;
  std::vector<ChangeEntry> changes;
  std::optional<run::FinalReport> summary;
  std::optional<rudivedava::assistant::approval::ApprovalRequest> approval;
  std::string approval_note;
  sys::SharedSecret approval_secret;  // its field is handed a share
  std::optional<std::string> error;
  std::optional<std::string> provider_message;
  std::optional<std::optional<std::string>> take_over;
  std::optional<std::optional<std::string>> taken_over;
  std::optional<Unfinished> unfinished;
  // The task log as read for its panel: never changed once read, so the
  // panel knows an unchanged log by its address; a new read is a new text.
  std::shared_ptr<const std::string> log_text;
  std::optional<tasks_worker::Review> review;
  std::optional<RestoreReview> restore_review;
  std::optional<tasks_worker::event::Image> latest_image;
  std::optional<std::uint64_t> latest_view_at;
  std::optional<std::string> latest_view_camera;
  std::string measurements;
  // The assistant's last words with no tool run after them: what it asks
  // while the task waits for an answer.
  std::string question;
  std::optional<SheetNotice> notice;
  Clock clock;
  std::set<std::string> announced_runs;
  std::uint64_t now_ms = 0;

  // ---- view and scene flags ----
  bool changes_tab = false;
  bool body_pinned = false;
  bool scene = false;
  bool scene_running = false;

  State() = default;
  State(State&&) noexcept = default;
  State& operator=(State&&) noexcept = default;

  static State with_default_limits(ServicesPtr services, std::shared_ptr<rudivedava::runtime::Threads> threads = nullptr);

  // A worker held whose finished flag is clear and whose run has not ended.
  // Two atomic loads, on every tick a task shows.
  bool run_active() const { return worker && !worker->finished->load() && !worker->control.shared().ended.load(); }
  bool task_on_view() const { return scene_running || run_active(); }
  bool idle() const { return !task_on_view(); }
  bool form_editable() const;

  // The mode after an accepted Mode, PlanFirst after an accepted NewTask.
  std::optional<TaskMode> update(Input input);
  std::optional<TaskMode> update(InputBox&& box);
  void queue_event(tools::context::Context context, std::optional<std::string> focused);
  void attach_worker(const Settings& settings, ServicesPtr services);

  std::optional<std::string> start_blocker() const;
  std::optional<std::string> resume_blocker() const;
  run::RunScope scope() const;
  std::string model_id() const;
  std::optional<rudivedava::assistant::Prices> prices() const;
  rudivedava::assistant::vision::VisionDecision vision() const;

  void push_activity(std::string_view text, std::uint32_t kind);
  void clear_approval();
  void clean_up(std::size_t index);

  Result<Limits, std::string> parse_limit() const { return parse_limits(limits, limit_drafts); }
  std::optional<std::string> limit_error(std::string_view key) const;

  // "Stop and quit": the run's stop and the review's cancellation flag; a
  // scene's running task stops showing as running.
  void stop_for_quit();

  // Everything the task worker and review job sent since the last tick.
  void apply_event(Instant now);

 private:
  std::uint64_t wall_now() const;
  void wipe_secret();
  void start();
  void stop();
  void send();
  void approve(std::uint64_t request_id, bool for_task);
  void deny(std::uint64_t request_id);
  void start_job(tasks_worker::ReviewJob job);
  std::optional<std::string> known_run_id() const;
  tasks_worker::RunRecord run_record() const;
  void apply_task_event(tasks_worker::Event event);
  void apply_result(tasks_worker::ReviewResult result);
  void merge_change(const run::SettingChange& change, bool update_existing);
  Instant instant_now_{};  // the tick being applied
  // Where a tick polls the worker's events into: one made afresh clears its
  // whole event's width on every tick.
  std::optional<tasks_worker::Event> polled_;
  // The wall clock as a tick last read it, and that tick's instant: a
  // waiting approval's countdown goes on from them between reads.
  std::uint64_t wall_read_ms_ = 0;
  Instant wall_read_at_{};
  // When the waiting approval's countdown next changes (or it expires): a
  // tick then reads the wall clock again. None: the next tick reads it.
  std::optional<Instant> approval_look_;
};

// A step of the task's account as the sheet lists it: "{summary} · {what
// became of it}", with why when the task said.
std::string step_line(const run::StepAccount& step);
// The task did not do all its model asked: a step was refused, denied,
// unanswered, not run or failed.
bool fell_short(const run::FinalReport& report);
// How the task ended, in the program's words: its own message, or, when the
// summary is the model's, what the outcome and the account say.
std::string outcome_line(const run::FinalReport& report);

// Queues a message for the running task's next round.
Result<std::monostate, std::string> send_message(const run::RunControl& control, const std::string& text);

// Delivers a decision, storing the approved secret for the call first and
// removing it again when the task no longer waits. Whether it was delivered.
bool answer_approval(rudivedava::assistant::approval::ChannelApprover& approver, tasks_worker::Secrets& secrets,
                     const rudivedava::assistant::approval::ApprovalRequest& pending,
                     rudivedava::assistant::approval::ApprovalDecision decision, sys::SecretBuffer secret);

}  // namespace rudivedava::gui::features::assistant::tasks

namespace rudivedava::gui::features::assistant {

// The sheet's input as the assistant's message; one input goes into its box
// out of line.
TaskInput task_input(tasks::Input input);
TaskInput task_input(tasks::InputBox box);
template <class T, class = std::enable_if_t<message_list::is_alternative<T, tasks::Input>>>
TaskInput task_input(T input) {
  return task_input(tasks::InputBox(std::move(input)));
}

}  // namespace rudivedava::gui::features::assistant
