#pragma once
// Everything slow the Quick Command asks for, away from the interface
// thread: one request turn (the assistant reads the session and answers
// with a plan), one plan run (the approved steps checked again and run one
// by one), the writing of an exported plan file and one gathering of the
// session details the plan is checked against. Each is a job on a named
// worker thread of the window, reporting over a channel of its own that
// the Quick Command drains without waiting.
//
// The jobs reach the session only through `Services`: `NativeServices` on
// the running session, `Unavailable` while there is none (and in
// screenshot scenes), which answers every operation at once with a fixed
// failure.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent_plan/plan.hpp"
#include "assistant/agent/plan_turn.hpp"
#include "assistant/settings/document.hpp"
#include "assistant/usage/usage.hpp"
#include "error/error.hpp"
#include "gui/features/assistant/quick/sheet_image.hpp"
#include "gui/jobs/channel.hpp"
#include "json/json.hpp"
#include "session_protocol/actor.hpp"
#include "storage/policy.hpp"
#include "tools/check/check.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/exec/secret_source.hpp"
#include "tools/failure.hpp"
#include "tools/plan/document.hpp"

namespace rudivedava::session {
class Client;
}
namespace rudivedava::runtime {
class Threads;
}
namespace rudivedava::assistant::credentials {
struct TokenCache;
}
namespace rudivedava::assistant::vision {
class VisionCache;
}
namespace rudivedava::assistant::http {
class Http;
}

namespace rudivedava::gui::features::assistant::runner {

namespace agent = rudivedava::assistant::agent;
using sheet::SheetImage;
using StopFlag = std::shared_ptr<agent::Stop>;
using SecretSource = std::shared_ptr<tools::exec::SecretSource>;

// Each job's channel holds this many events; a worker ahead by as many waits.
inline constexpr std::size_t kChannelCapacity = 32;
template <class T>
using Channel = jobs::Channel<T>;

// What a failed turn or gathering tells the person.
struct Failure {
  std::string message;                          // redacted for output
  std::optional<std::string> provider_message;  // the provider's own words, when it gave some
  friend bool operator==(const Failure&, const Failure&) = default;
};
// A provider's refusal by its own text; any other error by its causes.
Failure failure_of(const Error& error);

enum class StepState : std::uint8_t { running, done, failed };

struct StepProgress {
  std::string text;  // the step's summary, redacted for output
  std::uint64_t step = 0;   // from 1
  std::uint64_t total = 0;  // steps in the run
  StepState state = StepState::running;
  friend bool operator==(const StepProgress&, const StepProgress&) = default;
};

// Every step ran: {"completed": [{"results","summary","watch"}…]}, redacted.
struct Completed {
  json::Value value;
};
// A step failed or the plan changed while it ran: the finished steps'
// results, the failed step and the step's own error.
struct PlanFailed {
  tools::exec::PlanFailure failure;
  Error error;
};
// The plan did not pass its checks: nothing ran.
using ApplyOutcome = std::variant<Completed, tools::exec::CheckFailure, PlanFailed>;

namespace turn_event {
struct Asking {
  std::string text;
};
struct Reply {
  std::string text;
};
struct Observation {
  rudivedava::assistant::conversation::CallRecord call;
  json::Value value;
  std::vector<SheetImage> images;
};
struct PlanChanged {
  agent::Plan plan;
};
struct Usage {
  rudivedava::assistant::Usage usage;  // the turn's running totals
};
struct Notice {
  std::string text;
};
struct Image {
  SheetImage image;
};
// Always the turn's last event.
struct Finished {
  std::variant<std::unique_ptr<agent::PlanTurnOutcome>, Failure> result;
};
}  // namespace turn_event
using TurnEvent = std::variant<turn_event::Asking, turn_event::Reply, turn_event::Observation,
                               turn_event::PlanChanged, turn_event::Usage, turn_event::Notice, turn_event::Image,
                               turn_event::Finished>;

namespace apply_event {
struct Progress {
  StepProgress progress;
};
// Always the run's last event, with the session details gathered after it
// (none when that gathering failed).
struct Finished {
  ApplyOutcome outcome;
  std::unique_ptr<tools::context::Context> context;
};
}  // namespace apply_event
using ApplyEvent = std::variant<apply_event::Progress, apply_event::Finished>;

// The one answer of a plan export: the file written, or why not.
struct Exported {
  std::filesystem::path path;
};
struct ExportFailed {
  std::string text;  // redacted for output
};
using ExportResult = std::variant<Exported, ExportFailed>;

using GatherResult = std::variant<tools::context::Context, Failure>;

using StepProgressSink = std::function<void(StepProgress)>;

class Services {
 public:
  virtual ~Services() = default;
  // The actor the assistant acts as, when there is a session.
  virtual std::optional<std::string> actor_id() const = 0;
  virtual Result<tools::context::Context> gather() const = 0;
  virtual Result<agent::PlanTurnOutcome> turn(rudivedava::assistant::settings::Settings settings,
                                              agent::PlanRequest request, SecretSource secrets,
                                              const agent::ProgressSink& progress, const StopFlag& stop) const = 0;
  // The steps in plan order with what the person approved of each; never
  // an error.
  virtual ApplyOutcome apply(std::vector<tools::check::PlanStep> steps, std::vector<tools::exec::Checked> approved,
                             SecretSource secrets, const StepProgressSink& progress, const StopFlag& stop) const = 0;
  // Writes the plan file the person chose in the save dialog.
  virtual ExportResult export_plan(const std::filesystem::path& path,
                                   const tools::plan::PlanDocument& document) const = 0;
  // Runs a job's body on a worker thread named `name`; false when no
  // thread could be started (the body is dropped unrun).
  virtual bool start(std::string name, std::function<void(std::stop_token)> body) const = 0;
};
using SharedServices = std::shared_ptr<const Services>;

// No session: every operation fails at once, on the caller's thread.
class Unavailable final : public Services {
 public:
  std::optional<std::string> actor_id() const override { return std::nullopt; }
  Result<tools::context::Context> gather() const override;
  Result<agent::PlanTurnOutcome> turn(rudivedava::assistant::settings::Settings, agent::PlanRequest, SecretSource,
                                      const agent::ProgressSink&, const StopFlag&) const override;
  ApplyOutcome apply(std::vector<tools::check::PlanStep> steps, std::vector<tools::exec::Checked>, SecretSource,
                     const StepProgressSink&, const StopFlag&) const override;
  ExportResult export_plan(const std::filesystem::path&, const tools::plan::PlanDocument&) const override;
  // Its answers need no thread: the body runs at once.
  bool start(std::string name, std::function<void(std::stop_token)> body) const override;
};

inline constexpr std::string_view kNoSession = "Open a camera session before using quick commands.";
inline constexpr std::string_view kNotConfigured = "The assistant worker is not configured.";

// What the window hands the session-backed services.
struct NativeParts {
  storage::StoragePolicy storage;
  session::SessionActor actor;  // "assistant:" and the workbench's id, "Assistant", agent
  std::filesystem::path capture_root;
  std::string forward_codec;    // "h264" or "h265"
  std::string forward_bitrate;  // such as "4M"
  double forward_fps = 30.0;
  std::shared_ptr<session::Client> session;
  std::shared_ptr<tools::context::Sources> sources;
};

// The services of the running session; every operation builds its own
// session host, dependencies and executor.
class NativeServices final : public Services {
 public:
  NativeServices(NativeParts parts, ::rudivedava::runtime::Threads& threads, rudivedava::assistant::credentials::TokenCache& tokens,
                 std::shared_ptr<rudivedava::assistant::vision::VisionCache> vision);

  std::optional<std::string> actor_id() const override { return parts_.actor.id; }
  Result<tools::context::Context> gather() const override;
  Result<agent::PlanTurnOutcome> turn(rudivedava::assistant::settings::Settings settings, agent::PlanRequest request,
                                      SecretSource secrets, const agent::ProgressSink& progress,
                                      const StopFlag& stop) const override;
  ApplyOutcome apply(std::vector<tools::check::PlanStep> steps, std::vector<tools::exec::Checked> approved,
                     SecretSource secrets, const StepProgressSink& progress, const StopFlag& stop) const override;
  ExportResult export_plan(const std::filesystem::path& path,
                           const tools::plan::PlanDocument& document) const override;
  bool start(std::string name, std::function<void(std::stop_token)> body) const override;

  // Tests reach their provider on loopback through their own client.
  void set_http_for_test(std::shared_ptr<const rudivedava::assistant::http::Http> http) { http_ = std::move(http); }

 private:
  tools::context::SharedHost host() const;
  // The context for a run: a plan that touches datasets may read the
  // dataset the session has open.
  tools::context::Context run_context(bool touches_datasets) const;

  NativeParts parts_;
  ::rudivedava::runtime::Threads& threads_;
  rudivedava::assistant::credentials::TokenCache& tokens_;
  std::shared_ptr<rudivedava::assistant::vision::VisionCache> vision_;
  std::shared_ptr<const rudivedava::assistant::http::Http> http_;
};

// The actor the assistant acts as in a window whose own actor is `own`.
session::SessionActor assistant_actor(std::string_view own);

// Why the plan cannot be exported (such as stream credentials in it), or
// none; cheap enough for the interface thread, so no dialog is shown for a
// plan that cannot be written.
std::optional<std::string> export_refusal(const tools::plan::PlanDocument& document);

// The jobs. Each returns the receiving end of its channel, or none when no
// thread could be started.
std::optional<Channel<TurnEvent>::Receiver> turn(const SharedServices& services,
                                                 rudivedava::assistant::settings::Settings settings,
                                                 agent::PlanRequest request, SecretSource secrets, StopFlag stop);
std::optional<Channel<ApplyEvent>::Receiver> apply(const SharedServices& services,
                                                   std::vector<tools::check::PlanStep> steps,
                                                   std::vector<tools::exec::Checked> approved, SecretSource secrets,
                                                   StopFlag stop);
std::optional<Channel<ExportResult>::Receiver> export_plan(const SharedServices& services, std::filesystem::path path,
                                                           tools::plan::PlanDocument document);
std::optional<Channel<GatherResult>::Receiver> gather(const SharedServices& services);

// One planning turn's progress as the sheet's event; images decoded.
TurnEvent turn_event_of(const agent::ProgressEvent& progress);

}  // namespace rudivedava::gui::features::assistant::runner
