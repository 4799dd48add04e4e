#pragma once
// Everything a task of the sheet needs done outside the window: who the
// person at this window is, the tool context, running the task, applying a
// reviewed recovery, and listing, reading and exporting action logs. Every
// operation may block, so only the task and review threads call them.
//
//   NativeServices  bound to the window's session, actor and storage
//   Unavailable     no session open: every operation that needs one says so

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/agent/deps.hpp"
#include "assistant/agent/worker.hpp"
#include "assistant/log/reader.hpp"
#include "assistant/run/restore.hpp"
#include "assistant/run/runtime.hpp"
#include "assistant/run/state.hpp"
#include "assistant/run/task.hpp"
#include "assistant/settings/document.hpp"
#include "error/error.hpp"
#include "gui/features/assistant/tasks_worker/approver.hpp"
#include "gui/platform/shell.hpp"
#include "json/json.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/client.hpp"
#include "tools/call.hpp"
#include "tools/context/host.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/failure.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::assistant::tasks_worker {

namespace run = rudivedava::assistant::run;

inline constexpr const char* kOpenSession = "Open a camera session before starting an assistant task.";
inline constexpr const char* kChooseLog = "Choose an assistant action log.";
inline constexpr const char* kUnconfiguredApply =
    "internal error: entered unreachable code: unconfigured task cannot approve recovery";
inline constexpr const char* kResourceChanged =
    "The capture resource changed while this action was being reviewed. Review it again before applying.";

// A finished task's run as a recovery needs it: its actor, the setting
// changes it made with the worker (connection) each camera had, and the
// recordings it owns (camera id → forwarding id).
struct RunRecord {
  std::string actor_id;
  run::RunEffects effects;
  std::map<std::string, std::string> recordings;
};

// What a review job computed and the person approved.
struct Review {
  std::optional<run::Leftover> leftover;  // none for a review of changed settings
  RunRecord record;
  std::vector<tools::ToolCall> calls;
};

using PlanSteps = std::vector<std::pair<tools::StepId, tools::ToolCall>>;

// Why applying a recovery failed: its checks refused it, or it stopped at
// a step (the error carries the plan failure, or is an internal error).
struct ApplyFailure {
  std::variant<tools::exec::CheckFailure, Error> v;
  // The sentence the sheet shows.
  std::string text() const;
};

class Services {
 public:
  virtual ~Services() = default;
  virtual session::SessionActor human_actor() const = 0;
  virtual Result<tools::context::Context> gather() const = 0;
  virtual Result<run::FinalReport> run(rudivedava::assistant::settings::Settings settings, run::RunRequest request,
                                       const run::RunControl& control, std::shared_ptr<GuiApprover> approver,
                                       const run::EventSink& events) const = 0;
  virtual Result<json::Value, ApplyFailure> apply(const PlanSteps& steps,
                                                  const std::vector<tools::exec::Checked>& approved,
                                                  const Review& review,
                                                  const std::shared_ptr<std::atomic<bool>>& cancel) const = 0;
  virtual Result<std::vector<rudivedava::assistant::log::RunSummary>> runs() const = 0;
  virtual Result<std::vector<json::Value>> read_log(std::string_view run_id) const = 0;
  // The exported path; none when the person cancelled the save dialog.
  virtual Result<std::optional<std::filesystem::path>> export_log(std::string_view run_id) const = 0;
};

class Unavailable final : public Services {
 public:
  session::SessionActor human_actor() const override;
  Result<tools::context::Context> gather() const override;
  Result<run::FinalReport> run(rudivedava::assistant::settings::Settings settings, run::RunRequest request,
                               const run::RunControl& control, std::shared_ptr<GuiApprover> approver,
                               const run::EventSink& events) const override;
  // Only reviews made by a session's services are applied: an internal
  // error, never an abort.
  Result<json::Value, ApplyFailure> apply(const PlanSteps& steps, const std::vector<tools::exec::Checked>& approved,
                                          const Review& review,
                                          const std::shared_ptr<std::atomic<bool>>& cancel) const override;
  Result<std::vector<rudivedava::assistant::log::RunSummary>> runs() const override;
  Result<std::vector<json::Value>> read_log(std::string_view run_id) const override;
  Result<std::optional<std::filesystem::path>> export_log(std::string_view run_id) const override;
};

// Asks the person for a file on the interface thread and waits for the
// answer on the calling (worker) thread; none when cancelled.
using AskFile = std::function<std::optional<std::filesystem::path>(const platform::FileDialog& dialog)>;

// The save dialog of an action-log export: "Export assistant action log",
// proposing "{run id}.jsonl".
platform::FileDialog export_dialog(std::string_view run_id);

// What the native services are bound to; immutable once made.
struct NativeConfig {
  session::SessionActor actor;  // this window's person
  std::shared_ptr<session::Client> session;
  std::filesystem::path capture_root;
  storage::StoragePolicy policy;
  tools::context::RecordingDefaults defaults;
  std::shared_ptr<tools::context::Sources> sources;
  rudivedava::runtime::Threads* threads = nullptr;  // the window's worker threads
  rudivedava::assistant::credentials::TokenCache* tokens = nullptr;
  std::shared_ptr<rudivedava::assistant::vision::VisionCache> vision;
  std::shared_ptr<run::CredentialWorkers> credential_workers;
  AskFile ask_file;
};

class NativeServices final : public Services {
 public:
  explicit NativeServices(NativeConfig config) : config_(std::move(config)) {}

  session::SessionActor human_actor() const override { return config_.actor; }
  Result<tools::context::Context> gather() const override;
  Result<run::FinalReport> run(rudivedava::assistant::settings::Settings settings, run::RunRequest request,
                               const run::RunControl& control, std::shared_ptr<GuiApprover> approver,
                               const run::EventSink& events) const override;
  Result<json::Value, ApplyFailure> apply(const PlanSteps& steps, const std::vector<tools::exec::Checked>& approved,
                                          const Review& review,
                                          const std::shared_ptr<std::atomic<bool>>& cancel) const override;
  Result<std::vector<rudivedava::assistant::log::RunSummary>> runs() const override;
  Result<std::vector<json::Value>> read_log(std::string_view run_id) const override;
  Result<std::optional<std::filesystem::path>> export_log(std::string_view run_id) const override;

 private:
  // The recovery worked out again from a fresh context: the context when
  // it still gives the reviewed calls.
  Result<tools::context::Context> recheck_review(const Review& review) const;
  NativeConfig config_;
};

// The session's tool host for the window's actor, every operation carrying it.
tools::context::SharedHost coordinator_handle(const NativeConfig& config);

// The count and identity checks of a plan: "Use a plan with 1 to 64 steps."
// on step 1, "Give each step its own stable ID." on every repeated step.
std::vector<tools::exec::CheckFailure::StepIssues> plan_shape_issues(const PlanSteps& steps);

// The recovery of one effect that outlived a task, against a gathered
// context; or the sentence that says why it cannot be planned here.
Result<run::RestorePlan, std::string> plan_leftover(const RunRecord& record, const run::Leftover& leftover,
                                                    const tools::context::Context& context);

}  // namespace rudivedava::gui::features::assistant::tasks_worker
