#pragma once
// The task sheet's background work: one task thread per running task, whose
// runtime events come back as `Event`s over a channel of 32, and short
// review jobs, each answering with one `ReviewResult`. Both run on the
// window's worker threads, so closing the window asks them to stop and
// joins them; the sheet only ever polls their channels.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/approval/approvers.hpp"
#include "assistant/log/reader.hpp"
#include "assistant/run/restore.hpp"
#include "assistant/run/state.hpp"
#include "assistant/run/task.hpp"
#include "assistant/settings/document.hpp"
#include "error/error.hpp"
#include "gui/features/assistant/tasks_worker/approver.hpp"
#include "gui/features/assistant/tasks_worker/bounded.hpp"
#include "gui/features/assistant/tasks_worker/services.hpp"
#include "gui/jobs/channel.hpp"
#include "json/json.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::assistant::tasks_worker {

inline constexpr std::size_t kEventCapacity = 32;
inline constexpr const char* kTaskThread = "rudivedava-gui-task";
inline constexpr const char* kReviewThread = "rudivedava-task-review";
inline constexpr const char* kNoTaskWorker = "Could not start the assistant task worker.";
inline constexpr const char* kNoReviewWorker = "Could not start the task review worker.";

// A picture decoded for display: 8-bit RGBA rows.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Picture&) const = default;
};

namespace event {
struct Status {
  run::RunStatus status;
};
struct Changes {
  std::vector<run::SettingChange> changes;
};
struct Text {
  std::string text;
};
struct Note {
  std::string text;
};
struct Action {
  std::string tool;
  json::Value arguments;
  json::Value result;
};
struct Image {
  std::string camera;  // redacted for output
  std::string media_type;
  std::uint64_t bytes = 0;
  std::uint32_t width = 0, height = 0;
  std::optional<Picture> picture;  // only for a picture within the display bounds
};
struct Notice {
  std::string text;
};
// A call that did not run as the model asked: refused, denied, unanswered
// or failed.
struct Step {
  run::StepAccount step;
};
struct Summary {
  run::FinalReport report;
};
// Always the last event: the task returned.
struct Finished {
  std::optional<std::string> error;             // redacted for output
  std::optional<std::string> provider_message;  // as the provider sent it
};
}  // namespace event

using Event = std::variant<event::Status, event::Changes, event::Text, event::Note, event::Action, event::Image,
                           event::Notice, event::Step, event::Summary, event::Finished>;

// The runtime's event as the sheet's, if it forwards one.
std::optional<Event> forward(const run::TaskEvent& event);

// The image event of a part the model received: decoded only when it is a
// PNG or JPEG of 1..2048 pixels a side within 1.5 MiB whose picture has the
// size it declares.
event::Image image_event(const std::string& camera, const std::string& media_type, std::string_view bytes,
                         std::uint32_t width, std::uint32_t height);

struct WorkerHandle {
  Bounded<Event>::Receiver events;
  rudivedava::assistant::approval::ApprovalInbox approvals;
  run::RunControl control;
  std::shared_ptr<GuiApprover> approver;
  std::shared_ptr<std::atomic<bool>> finished;
};

// Starts the task thread on `threads`; the text when no thread could start.
Result<WorkerHandle, std::string> start(rudivedava::runtime::Threads& threads, std::shared_ptr<const Services> services,
                                        rudivedava::assistant::settings::Settings settings, run::RunRequest request);

namespace job {
// Applied with the sheet's cancellation flag, which only quitting sets.
struct Apply {
  Review review;
  PlanSteps steps;
  std::vector<tools::exec::Checked> approved;
};
struct LatestRun {};
struct ReadLog {
  std::string run_id;
};
struct ExportLog {
  std::string run_id;
};
struct PlanRestore {
  RunRecord record;
};
struct PlanLeftover {
  run::Leftover leftover;
  RunRecord record;
};
}  // namespace job

using ReviewJob = std::variant<job::Apply, job::LatestRun, job::ReadLog, job::ExportLog, job::PlanRestore, job::PlanLeftover>;

namespace result {
struct Plan {
  run::RestorePlan plan;
  Review made_for;  // the leftover or record; `calls` are the plan's
  std::shared_ptr<const tools::context::Context> context;
};
struct PlanFailed {
  std::string error;
};
struct LatestRun {
  Result<std::optional<rudivedava::assistant::log::RunSummary>, std::string> run = std::optional<rudivedava::assistant::log::RunSummary>();
};
struct Log {
  std::string text;
  bool ok = true;
};
struct Exported {
  Result<std::optional<std::filesystem::path>, std::string> path = std::optional<std::filesystem::path>();
};
struct Applied {
  Result<json::Value, std::string> completed = json::Value();
  Review made_for;  // what was applied: the item it settles, the calls it ran
};
}  // namespace result

using ReviewResult =
    std::variant<result::Plan, result::PlanFailed, result::LatestRun, result::Log, result::Exported, result::Applied>;

// What a review job answers, on the calling thread (the review thread's
// body). `cancel` stops an Apply between steps ("Stop and quit").
ReviewResult perform(const Services& services, ReviewJob job, const std::shared_ptr<std::atomic<bool>>& cancel);

// Runs one review job on `threads`; the receiver of its one result, or the
// text when no thread could start.
Result<jobs::Channel<ReviewResult>::Receiver, std::string> start_job(rudivedava::runtime::Threads& threads,
                                                                     std::shared_ptr<const Services> services,
                                                                     ReviewJob job,
                                                                     std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace rudivedava::gui::features::assistant::tasks_worker
