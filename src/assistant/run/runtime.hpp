#pragma once
// The state of one running assistant task and the operations every part of
// its run uses: writing action-log records, publishing status and notices,
// watching for people's changes, asking a person to approve a call, and
// ending the task with its one "end" record and final report.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/agent/deps.hpp"
#include "assistant/agent/session.hpp"
#include "assistant/approval/approvers.hpp"
#include "assistant/approval/policy.hpp"
#include "assistant/conversation/conversation.hpp"
#include "assistant/limits/limiter.hpp"
#include "assistant/run/effects.hpp"
#include "assistant/run/human.hpp"
#include "assistant/run/scope.hpp"
#include "assistant/run/state.hpp"
#include "assistant/segment/rollover.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::assistant::run {

using EventSink = std::function<void(const TaskEvent&)>;

inline constexpr const char* kApprovalThread = "rudivedava-assistant-approval";

struct Runtime {
  Runtime(const agent::Deps& deps, limits::Limiter limiter, RunControl control, std::shared_ptr<LockedLog> log,
          runtime::Threads& threads)
      : deps(deps), limiter(std::move(limiter)), control(std::move(control)), log(std::move(log)), threads(threads) {}

  const agent::Deps& deps;
  tools::context::SharedHost host;  // bound to the task's actor
  limits::Limiter limiter;
  RunControl control;
  std::shared_ptr<LockedLog> log;
  runtime::Threads& threads;
  EventSink events = [](const TaskEvent&) {};

  std::string run_id;
  std::string actor_id;
  std::string goal;
  bool autonomous = false;
  ProviderId provider;
  vision::VisionDecision vision;

  // The conversation of the current segment; set once the task is seeded.
  std::optional<conversation::Conversation> conversation;
  std::uint32_t segment = 1;
  std::uint32_t segment_requests = 0;
  std::vector<conversation::ImagePart> checkpoint_images;
  std::string last_text;  // the model's last visible text, redacted for the model
  json::Value description = json::Value::object();

  RunScope scope;
  std::optional<std::string> bound_dataset;
  bool dataset_changed = false;
  HumanChangePolicy human_change_policy = HumanChangePolicy::pause;
  std::set<std::string> scope_cameras;
  HumanTracker tracker;
  tools::context::Context latest_context;
  ValueMap human_values;
  std::vector<std::string> human_changes;
  std::vector<std::string> human_change_notes;
  // What observation calls keep between calls (the one camera discovery),
  // so the model's repeated searches cost the session one; emptied when the
  // person's input reaches the model, which may follow a change worth a
  // fresh search.
  std::shared_ptr<tools::read::DiscoveryCache> activity_mark = std::make_shared<tools::read::DiscoveryCache>();

  // The model session once opened, and how the round loop goes on.
  std::optional<agent::ModelSession> session;
  segment::RecoveryTracker recovery;
  bool wait_for_answer = false;
  std::optional<std::uint64_t> last_request_at;
  std::uint32_t consecutive_error_results = 0;

  approval::ApprovalPolicy approvals{false};
  std::uint64_t next_request_id = 1;
  std::uint64_t next_call_index = 0;
  std::vector<std::string> user_decisions;
  std::vector<std::string> notes;  // the model's remember notes
  EffectBooks books;
  TaskAccount account;  // what became of each call, for the final report
  // Books one call of the model's and what became of it.
  void account_step(std::string_view tool, std::string_view summary, std::string outcome,
                    std::optional<std::string_view> note = std::nullopt);

  Shared& shared() const { return control.shared(); }
  std::uint64_t now_ms() const { return deps.clock->now_ms(); }
  bool stopped() const { return shared().stop.load(); }

  // One record stamped with the task clock; a broken log mutex fails with
  // "The assistant action log is unavailable.".
  Result<std::monostate> log_record(std::string_view kind, const json::Value& fields);
  // The limiter's new notices as Notice events.
  void publish_notices();
  void notice(std::string text);
  // Replaces the status, sends it, and refreshes the live summary.
  void set_status(RunPhase phase, std::string_view message);
  std::vector<Leftover> leftovers() const;

  // The wall-time limit reached at `now`, if it is.
  std::optional<limits::LimitReached> wall_reached(std::uint64_t now) const;

  // Compares a fresh view of the session with what the task last knew and
  // handles every change a person made (approvals withdrawn, values noted,
  // "human_change" records, notices, the task's policy).
  Result<std::monostate> observe_humans();
  // The task's scope applied to a gathered view.
  void complete_view(tools::context::Context& view) const;

  // Asks the approver on its own thread while this thread keeps watching
  // the clock, the stop and pause flags and the session.
  Result<approval::ApprovalDecision> approve(const tools::exec::Checked& call,
                                             const std::shared_ptr<approval::Approver>& approver);

  // Runs an observation tool with the task's remaining time, its stop flag
  // and a check that ends waits at a person's change; logs, shows and
  // returns its result.
  // `call` is the model's call, `checked` its checked form.
  Result<conversation::ResultRecord> run_observation(const conversation::CallRecord& call, const tools::exec::Checked& checked);

  // The end of a task whose round loop ran: the "end" record (unless the
  // program quit first), the final status, the Finished event.
  // `by_model`: the message is the model's words, not the program's.
  Result<FinalReport> finish(OutcomeKind outcome, std::string_view message, bool by_model = false);
};

// "Waiting up to {timeout} for {condition}{ on camera}." of a wait_for call.
std::string wait_status_text(const json::Value& args);

// What ends a wait of the wait tool early: the task's time running out, a
// pause, or the first change a person made since the wait began. It reads
// the session through the host and changes nothing.
class HumanChangeInterrupt final : public tools::read::Observer {
 public:
  explicit HumanChangeInterrupt(const Runtime& rt)
      : rt_(rt), context_(rt.latest_context), tracker_(rt.tracker), scope_cameras_(rt.scope_cameras) {}
  std::optional<std::string> check() override;

 private:
  const Runtime& rt_;
  tools::context::Context context_;
  HumanTracker tracker_;
  std::set<std::string> scope_cameras_;
};

// What the end of a task that never reached its round loop needs.
struct EarlyEnd {
  std::string run_id;
  std::string actor_id;
  std::shared_ptr<LockedLog> log;
  const agent::Clock& clock;
  RunControl control;
  std::uint64_t started_ms = 0;
};

Result<FinalReport> finish_early(const EarlyEnd& context, OutcomeKind outcome, std::string message, const EventSink& sink);

}  // namespace rudivedava::assistant::run
