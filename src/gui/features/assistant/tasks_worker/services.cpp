/*
 * Carries out what the task sheet asks for: running a task, undoing what it left behind, and
 * listing, reading or exporting run logs. Unavailable stands in without a session and mostly
 * refuses; NativeServices works on the configured session. An undo is planned from the run record
 * and a fresh context, and recheck_review derives it again and compares it with the calls that
 * were reviewed. Only then does apply check the steps, compare them with the approved ones and run
 * them in order. Errors thrown below are caught here and returned as Result values.
 */
#include "gui/features/assistant/tasks_worker/services.hpp"

#include <fmt/format.h>

#include <set>

#include "assistant/log/export.hpp"
#include "assistant/log/log.hpp"
#include "runtime/threads.hpp"
#include "tools/catalogue.hpp"
#include "tools/check/check.hpp"
#include "tools/run/executor.hpp"
#include "tools/run/run.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

namespace alog = rudivedava::assistant::log;
using tools::exec::CheckFailure;
using tools::exec::PlanFailure;

namespace {

Error failure(std::string text) { return Error(std::move(text)); }

// The empty field ties the issue to the step as a whole rather than to one argument.
tools::Issue usage_issue(std::string message) { return tools::issue_for_field(std::nullopt, std::move(message)); }

ApplyFailure check_failure(std::vector<CheckFailure::StepIssues> issues, json::Value checked) {
  CheckFailure f;
  f.issues_by_step = std::move(issues);
  f.checked = std::move(checked);
  return ApplyFailure{std::move(f)};
}

// Step numbers count from 1. If step 3 of 5 fails, the failed step is 3, the count is 5 and the
// completed array holds the results of steps 1 and 2. The source error travels inside the returned
// one.
ApplyFailure plan_failure(std::uint64_t step, std::uint64_t count, json::Value completed, Error source) {
  PlanFailure f;
  f.completed = std::move(completed);
  f.failed_step = step;
  f.step_count = count;
  return ApplyFailure{PlanFailure::error(std::move(f), std::move(source))};
}

json::Value checked_json(const std::vector<tools::exec::Checked>& checked) {
  json::Value out = json::Value::array();
  for (const auto& c : checked) out.push_back(c.value());
  return out;
}

// The pointer leads into the context's snapshot, so it is valid only while that context lives;
// null when no camera has the id.
const session::CameraSnapshot* find_camera(const tools::context::Context& ctx, std::string_view id) {
  for (const auto& c : ctx.snapshot.cameras)
    if (c.info.id == id) return &c;
  return nullptr;
}

}  // namespace

std::string ApplyFailure::text() const {
  if (const auto* check = std::get_if<CheckFailure>(&v)) return check->text();
  const Error& e = std::get<Error>(v);
  // A plan failure is an Error marked with a code, not a variant case of its own, so the code is
  // tested before falling back to the plain message.
  if (e.has(PlanFailure::code)) return PlanFailure::text(e);
  return e.what();
}

platform::FileDialog export_dialog(std::string_view run_id) {
  platform::FileDialog d;
  d.kind = platform::FileDialog::Kind::save_file;
  d.title = "Export assistant action log";
  d.file_name = std::string(run_id) + ".jsonl";
  return d;
}

// ---- Unavailable ------------------------------------------------------------

session::SessionActor Unavailable::human_actor() const {
  return session::SessionActor::process(session::ProcessRole::desktop);
}

Result<tools::context::Context> Unavailable::gather() const { return unexpected(failure(kOpenSession)); }

Result<run::FinalReport> Unavailable::run(rudivedava::assistant::settings::Settings, run::RunRequest, const run::RunControl&,
                                          std::shared_ptr<GuiApprover>, const run::EventSink&) const {
  return unexpected(failure(kOpenSession));
}

Result<json::Value, ApplyFailure> Unavailable::apply(const PlanSteps&, const std::vector<tools::exec::Checked>&,
                                                     const Review&, const std::shared_ptr<std::atomic<bool>>&) const {
  return unexpected(ApplyFailure{failure(kUnconfiguredApply)});
}

// An empty list counts as success, so a caller sees no runs rather than an error.
Result<std::vector<alog::RunSummary>> Unavailable::runs() const { return std::vector<alog::RunSummary>{}; }

Result<std::vector<json::Value>> Unavailable::read_log(std::string_view) const { return unexpected(failure(kChooseLog)); }

Result<std::optional<std::filesystem::path>> Unavailable::export_log(std::string_view) const {
  return unexpected(failure(kChooseLog));
}

// ---- checks shared by the native services -----------------------------------

tools::context::SharedHost coordinator_handle(const NativeConfig& config) {
  // Each call builds a new host over the same actor and session, with desktop reach switched on.
  tools::context::Reach reach;
  reach.desktop = true;
  return std::make_shared<const tools::context::SessionHost>(config.actor, config.session, reach);
}

// Looks only at the number of steps and their IDs, so it needs no context and can run before
// anything is gathered. A plan of the wrong size is reported against step 1, even when it is
// empty.
std::vector<CheckFailure::StepIssues> plan_shape_issues(const PlanSteps& steps) {
  std::vector<CheckFailure::StepIssues> out;
  if (steps.empty() || steps.size() > tools::check::kMaxPlanSteps)
    out.push_back({1, {usage_issue("Use a plan with 1 to 64 steps.")}});
  std::set<tools::StepId> seen;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The first use of an ID is accepted and each later use is blamed: for IDs 4, 9, 4 the issue
    // lands on step 3.
    if (seen.insert(steps[i].first).second) continue;
    const std::uint64_t number = i + 1;
    if (!out.empty() && out.back().step == number) {
      out.back().issues.push_back(usage_issue("Give each step its own stable ID."));
    } else {
      out.push_back({number, {usage_issue("Give each step its own stable ID.")}});
    }
  }
  return out;
}

// Plans the calls that undo one leftover, or returns a sentence telling the person why it cannot.
// Each kind first proves that the effect is still the task's own, so that undoing it does not
// disturb a change somebody else made since. An unknown kind is refused.
Result<run::RestorePlan, std::string> plan_leftover(const RunRecord& record, const run::Leftover& leftover,
                                                    const tools::context::Context& ctx) {
  const session::CameraSnapshot* camera = find_camera(ctx, leftover.camera);
  if (!camera) return unexpected(std::string("Connect the task camera before reviewing this action."));
  // The worker process recorded by the task must still be the one serving the camera. After a
  // reconnect the IDs match but the process differs, and the recorded effects no longer describe
  // this camera.
  auto generation = record.effects.workers.find(leftover.camera);
  if (generation == record.effects.workers.end() || generation->second != camera->worker_pid)
    return unexpected(std::string("The camera was reconnected after this task. Review it in the inspector."));

  const auto& activity = ctx.snapshot.activity;
  const std::string& id = leftover.camera;
  run::RestorePlan plan;
  if (leftover.kind == "auto") {
    // The newest automatic-exposure change that took effect on this camera
    // must be the task's own.
    const session::activity::SessionActivity* newest = nullptr;
    // Failed changes are skipped because they altered nothing. With the task's change 5, another
    // actor's change 7 and a failed change 8, the newest is 7, so the undo is refused.
    for (const auto& a : activity) {
      if (a.operation != session::op_of<session::Auto> || a.camera != id ||
          a.state == session::activity::ActivityState::failed)
        continue;
      if (!newest || a.id > newest->id) newest = &a;
    }
    if (!newest || newest->actor.id != record.actor_id)
      return unexpected(std::string("Auto exposure changed after this task. Review it in the inspector."));
    plan.calls.push_back({"set_auto_exposure", json::Value{{"camera", id}, {"mode", "hold"}, {"balance", nullptr}}});
    return plan;
  }
  if (leftover.kind == "settings") {
    // Narrows the record to this camera's changes, so restoring one leftover leaves the task's
    // changes on other cameras alone.
    run::RunEffects mine;
    mine.workers = record.effects.workers;
    for (const auto& change : record.effects.changes)
      if (change.camera == id) mine.changes.push_back(change);
    return run::restore(mine, ctx);
  }
  if (leftover.kind == "schedule") {
    if (!leftover.job_id) return unexpected(std::string("Choose a schedule from this task."));
    const std::uint64_t job = *leftover.job_id;
    bool active = false;
    for (const auto& j : camera->jobs)
      if (j.id == job && j.active()) active = true;
    if (!active) return unexpected(std::string("This schedule is no longer active."));
    bool owned = false;
    // The job number alone is not proof: the activity must also match the camera, the task's actor
    // and the current worker process.
    for (const auto& a : activity)
      if (a.job && a.job->id == job && a.camera == id && a.actor.id == record.actor_id &&
          a.job->worker_pid == camera->worker_pid)
        owned = true;
    if (!owned)
      return unexpected(std::string("The schedule's task ownership could not be verified. Review it in the inspector."));
    plan.calls.push_back({"cancel_job", json::Value{{"camera", id}, {"job_id", job}}});
    return plan;
  }
  if (leftover.kind == "recording") {
    auto owned = record.recordings.find(id);
    if (owned == record.recordings.end()) return unexpected(std::string("This task no longer owns the recording."));
    // A recording must be running and carry the ID the task recorded; one started later on the
    // same camera has a different ID and is left running.
    if (!camera->forwarding || camera->forwarding_id != owned->second)
      return unexpected(
          std::string("The recording changed after this task. Review the current recording in the inspector."));
    plan.calls.push_back({"stop_recording", json::Value{{"camera", id}}});
    return plan;
  }
  return unexpected(std::string("Review this task's remaining effects in the camera inspector."));
}

// ---- NativeServices ---------------------------------------------------------

Result<tools::context::Context> NativeServices::gather() const {
  try {
    auto host = coordinator_handle(config_);
    return tools::context::Context::gather(*host, config_.capture_root, config_.policy, config_.defaults,
                                           *config_.sources);
  } catch (const Error& e) {
    return unexpected(e);
  }
}

Result<run::FinalReport> NativeServices::run(rudivedava::assistant::settings::Settings settings, run::RunRequest request,
                                             const run::RunControl& control, std::shared_ptr<GuiApprover> approver,
                                             const run::EventSink& events) const {
  try {
    // The configured sources, threads, tokens and credential workers are dereferenced, and so is
    // the approver, so all must be set before a run.
    auto deps = rudivedava::assistant::agent::Deps::native(coordinator_handle(config_), std::move(settings),
                                                           config_.capture_root, config_.policy, config_.defaults,
                                                           config_.sources, *config_.threads, *config_.tokens,
                                                           config_.vision);
    // A tool that needs a secret reads the one typed into the approval card.
    deps.secret_source = approver->secrets();
    return run::run_blocking(std::move(request), deps, approver, control, events,
                             {*config_.threads, *config_.credential_workers});
  } catch (const Error& e) {
    return unexpected(e);
  }
}

// Derives the undo again from the current state and returns that fresh context, so the caller
// checks its steps against the same state that passed here.
Result<tools::context::Context> NativeServices::recheck_review(const Review& review) const {
  auto fresh = gather();
  if (!fresh) return fresh;
  std::vector<tools::ToolCall> calls;
  if (!review.leftover) {
    calls = run::restore(review.record.effects, *fresh).calls;
  } else {
    auto planned = plan_leftover(review.record, *review.leftover, *fresh);
    if (!planned) return unexpected(failure(planned.error()));
    calls = std::move(planned->calls);
  }
  // The lists must match in order as well as content; one extra, missing or changed call means the
  // review is out of date.
  if (calls != review.calls) return unexpected(failure(kResourceChanged));
  return fresh;
}

// Nothing runs until every step has passed all the checks. After that, steps run one by one and a
// failure stops the rest without undoing those already done; their results go back with the
// failure. The cancel flag is not read here but handed to each step.
Result<json::Value, ApplyFailure> NativeServices::apply(const PlanSteps& steps,
                                                        const std::vector<tools::exec::Checked>& approved,
                                                        const Review& review,
                                                        const std::shared_ptr<std::atomic<bool>>& cancel) const {
  const std::uint64_t count = steps.size();
  if (auto issues = plan_shape_issues(steps); !issues.empty())
    return unexpected(check_failure(std::move(issues), json::Value::array()));
  try {
    auto host = coordinator_handle(config_);
    auto ctx = recheck_review(review);
    // Reported as a failure at step 1 with an empty completed list, because nothing has run yet.
    if (!ctx) return unexpected(plan_failure(1, count, json::Value::array(), ctx.error()));

    tools::exec::PlanState state(*ctx, tools::exec::Audience::person);
    // The actor is set before the check so that the steps are judged under the configured
    // identity.
    state.actor_id = config_.actor.id;
    auto checked = tools::check::check_plan_with(*ctx, state, steps);
    // The sizes must agree before the loop below pairs the two lists by index.
    if (checked.size() != approved.size())
      return unexpected(check_failure({{1, {usage_issue("The plan changed since you approved it. Review the plan again.")}}},
                                      checked_json(checked)));
    for (std::size_t i = 0; i < checked.size(); ++i) {
      // Differences from the approved plan are reported before ordinary issues, so a person is
      // sent back to review rather than asked to correct a step they never saw.
      if (auto what = tools::exec::changed(approved[i], checked[i])) {
        return unexpected(check_failure(
            {{i + 1, {usage_issue(fmt::format("Step {} changed since you approved it: {}. Review the plan again.", i + 1,
                                              *what))}}},
            checked_json(checked)));
      }
    }
    std::vector<CheckFailure::StepIssues> errors;
    // Gathers the issues of every failing step instead of stopping at the first, so they can all
    // be shown together.
    for (std::size_t i = 0; i < checked.size(); ++i)
      if (!checked[i].passes()) errors.push_back({i + 1, checked[i].issues});
    if (!errors.empty()) return unexpected(check_failure(std::move(errors), checked_json(checked)));

    // Unlike a task run, this path has no approval card, so it does not pass on a typed secret.
    tools::exec::Executor executor(host, std::make_shared<tools::exec::NoSecrets>(), *config_.sources);
    json::Value completed = json::Value::array();
    for (std::size_t i = 0; i < checked.size(); ++i) {
      const auto& step = checked[i];
      const std::uint64_t number = i + 1;
      const tools::ToolEntry* entry = tools::entry(step.call.tool);
      // The checks above may be some time old by the time a later step starts, so a step with a
      // destination, other than a configuring one, has it looked up again by name in a fresh
      // context just before it runs. If the name is gone, the comparison is made against an empty
      // value.
      if (step.destination && entry && entry->kind != tools::ToolKind::configure) {
        auto again = recheck_review(review);
        if (!again) return unexpected(plan_failure(number, count, completed, again.error()));
        std::optional<tools::context::DestinationInfo> now;
        for (const auto& d : again->destinations)
          if (d.name == step.destination->name) now = d;
        if (!tools::exec::same_destination(step.destination, now))
          return unexpected(plan_failure(
              number, count, completed,
              failure(fmt::format("Step {} changed since you approved it: the destination. Review the plan again.",
                                  number))));
      }
      // The inner catch knows which step failed and what had completed; the outer one returns a
      // bare error. The message is redacted with the step's own arguments, since an error text may
      // repeat them.
      try {
        completed.push_back(executor.run_step(step, cancel).to_json());
      } catch (const Error& e) {
        return unexpected(plan_failure(number, count, completed,
                                       failure(tools::redact::for_output_error(e.what(), step.call.args))));
      }
    }
    return tools::redact::for_output(json::Value{{"completed", std::move(completed)}});
  } catch (const Error& e) {
    return unexpected(ApplyFailure{e});
  }
}

Result<std::vector<alog::RunSummary>> NativeServices::runs() const {
  try {
    return alog::runs();
  } catch (const Error& e) {
    return unexpected(e);
  }
}

Result<std::vector<json::Value>> NativeServices::read_log(std::string_view run_id) const {
  try {
    return alog::read_log(run_id);
  } catch (const Error& e) {
    return unexpected(e);
  }
}

Result<std::optional<std::filesystem::path>> NativeServices::export_log(std::string_view run_id) const {
  try {
    // Reading first: a log that cannot be read is refused before the dialog.
    (void)read_log(run_id).value();
    // The asker may block until a person answers on the interface thread, so this must run on
    // another thread. With no asker configured, it counts as a cancelled dialog.
    std::optional<std::filesystem::path> chosen = config_.ask_file ? config_.ask_file(export_dialog(run_id)) : std::nullopt;
    // Cancelling is a success with an empty path, which lets the caller tell it from a failed
    // export.
    if (!chosen) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(alog::export_log(run_id, *chosen));
  } catch (const Error& e) {
    return unexpected(e);
  }
}

}  // namespace rudivedava::gui::features::assistant::tasks_worker
