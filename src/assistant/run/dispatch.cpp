/*
 * Carries one tool call from the model to its answer. dispatch_call waits out a pause, offers the
 * call to the assistant's own tools, holds it against the scope, checks it and asks for approval
 * where needed; CallRun then checks it again, charges the limits and runs it. The second check is
 * there because people and cameras can change things while an approval is pending. What the model
 * may react to comes back as a CallOutcome, while a stop, a reached limit or a failed log write
 * comes back as an Error. The stages share the Runtime, whose latest_context must be refreshed
 * before a check.
 */
#include "assistant/run/dispatch.hpp"

#include <limits>

#include <fmt/format.h>

#include "assistant/usage/usage.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/impact.hpp"
#include "session_protocol/settings.hpp"
#include "tools/catalogue.hpp"
#include "tools/check/check.hpp"
#include "tools/issue.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

using approval::ApprovalDecision;
using conversation::CallRecord;
using conversation::ResultRecord;
using tools::exec::Checked;

namespace {

using usage::saturating_add;

// Non-object arguments, a missing key and a value of another type all give none, so callers cannot
// tell them apart.
std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ResultRecord answer(const CallRecord& call, std::string_view message) {
  return ResultRecord::error_for(call, tools::redact::for_model_text(message));
}

CallOutcome answered(const CallRecord& call, std::string_view message) { return CallOutcome{answer(call, message), std::nullopt}; }

json::Value issues_json(const std::vector<tools::Issue>& issues) {
  json::Value out = json::Value::array();
  for (const auto& issue : issues) out.push_back(tools::issue_json(issue));
  return out;
}

// Negative numbers, fractions and missing values count as 0. Without the sign test, -1 would be
// cast to the largest 64-bit value and swamp the sum.
std::uint64_t applied_in(const json::Value& value) {
  if (!value.is_object()) return 0;
  auto it = value.find("applied");
  if (it == value.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() > 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

// What the step replies say took effect before it failed.
struct EarlyEffects {
  bool camera_change = false;
  bool forwarding = false;
};
// A null camera_change means nothing changed, and a forwarding id counts only if it is well
// formed.
EarlyEffects early_effects(const std::vector<json::Value>& replies) {
  EarlyEffects out;
  for (const auto& reply : replies) {
    if (!reply.is_object()) continue;
    if (auto c = reply.find("camera_change"); c != reply.end() && !c->is_null()) out.camera_change = true;
    if (auto f = reply.find("forwarding_id"); f != reply.end() && f->is_string() && session::valid_forwarding_id(f->get<std::string>()))
      out.forwarding = true;
  }
  return out;
}

std::string decision_word(const ApprovalDecision& d) {
  return d.kind == ApprovalDecision::Kind::timeout ? "unanswered" : std::string(d.word());
}

}  // namespace

// Leaves the runtime untouched, so dispatch_call and second_look can both use it for the same call
// and index. The result is only as fresh as latest_context, which is why both observe people
// first.
CheckedCall check_call(const Runtime& rt, const tools::exec::Executor& executor, std::uint64_t index,
                       const tools::ToolCall& call) {
  const auto& view = rt.latest_context;
  tools::exec::PlanState state(view, tools::exec::Audience::model);
  state.actor_id = rt.actor_id;
  tools::exec::TaskOwnership own;
  own.actor_id = rt.actor_id;
  own.change_tokens = executor.changes;
  own.scope_cameras = rt.scope_cameras;
  own.own_jobs = rt.books.task_schedules;
  own.own_recordings = rt.books.forwarding_cameras;
  own.camera_workers = rt.books.task_workers;
  // The check is given the task's own changes, jobs and recordings as well as the values people
  // set.
  for (const auto& [key, value] : rt.human_values) own.person_changes[key] = value;
  state.ownership = std::move(own);

  Checked checked = tools::check::check(view, state, index, call);
  for (const auto& resource : checked.resources) {
    // With allow_data and slot s1 bound, "dataset:s1" passes and "dataset:s2" gets an error.
    // "dataset:empty" passes only for open_dataset while no dataset is bound.
    const bool bound = rt.scope.allow_data && rt.bound_dataset && resource == "dataset:" + *rt.bound_dataset;
    const bool opening_empty = !rt.bound_dataset && checked.call.tool == "open_dataset" && resource == "dataset:empty";
    if (bound || opening_empty) continue;
    checked.issue(tools::Issue{tools::IssueCode::usage, tools::Severity::error, std::string("scope"),
                               "This data resource is outside the task's approved capture catalog scope."});
  }
  auto impact = limits::ToolImpact::from_checked(checked, state.planned_bytes, rt.now_ms());
  return CheckedCall{std::move(checked), impact};
}

// Finds how many more settings changed than the check predicted. With 2 predicted and replies
// reporting 3 and 1, the extra is 2; with 5 predicted it is 0, never negative.
std::uint32_t extra_setting_changes(const Checked& checked, const std::vector<json::Value>& replies) {
  bool setting_step = false;
  for (const auto& op : checked.commands) {
    if (op.as<tools::exec::Op::ApplySetup>()) setting_step = true;
    else if (const auto* c = op.as<tools::exec::Op::CameraCommand>();
             c && session::changes_settings(c->command.command()))
      setting_step = true;
    else if (const auto* c = op.as<tools::exec::Op::Command>(); c && session::changes_settings(c->command.command()))
      setting_step = true;
  }
  // An "applied" number in the replies is counted only if the call holds a command that changes
  // settings.
  if (!setting_step) return 0;
  std::uint64_t applied = 0;
  for (const auto& reply : replies) applied = saturating_add(applied, applied_in(reply));
  // The two zeros stand in for planned bytes and time, as only setting_changes is read from this
  // impact.
  const std::uint64_t predicted = limits::ToolImpact::from_checked(checked, 0, 0).setting_changes;
  const std::uint64_t extra = applied > predicted ? applied - predicted : 0;
  // Clamped because a plain cast would wrap: an extra of 2^32 would become 0.
  return extra > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(extra);
}

// Records what a step did, by comparing the context from before it with a fresh one. execute calls
// it after a success and also after a failure that left effects behind, so before must be captured
// ahead of the step.
Result<std::monostate> book_step(Runtime& rt, const Checked& checked, const tools::context::Context& before,
                                 const std::vector<json::Value>& replies, tools::exec::Executor& executor) {
  tools::context::Context fresh;
  try {
    fresh = rt.deps.gather(*rt.host);
  } catch (const Error& failed) {
    // If a full gather fails, the old context with a new snapshot is enough to book the step. If
    // the snapshot fails too, the first error is the one returned.
    try {
      fresh = before;
      fresh.snapshot = rt.host->snapshot();
    } catch (const Error&) {
      return unexpected(failed);
    }
  }
  rt.complete_view(fresh);
  book_step_effects(rt.books,
                    BookingState{rt.scope, rt.bound_dataset, rt.dataset_changed, rt.tracker, rt.approvals, rt.scope_cameras},
                    checked, before, replies, fresh, ExecutorBooks{executor.aliases, executor.changes});
  rt.events(TaskEvent{TaskEvent::SettingChanges{rt.books.setting_changes}});
  // Comes after the booking, so the books already hold this step when people's changes are
  // observed.
  if (auto observed = rt.observe_humans(); !observed) return observed;
  rt.set_status(RunPhase::working, checked.summary);
  return std::monostate{};
}

namespace {

// Steps 9 to 14 of a call that passed its checks and any approval.
class CallRun {
 public:
  // Keeps references to the runtime, call and executor, so all three must outlive the object;
  // dispatch_call uses it as a temporary.
  CallRun(Runtime& rt, const CallRecord& call, tools::exec::Executor& executor, CheckedCall first, std::uint64_t index)
      : rt_(rt), call_(call), executor_(executor), current_(std::move(first)), index_(index) {}

  Result<CallOutcome> run(const std::optional<Checked>& approved) {
    // Three results: an error goes up, a held outcome answers the call without running it, and an
    // empty optional means current_ is fresh and the call may go on.
    if (auto look = second_look(approved); !look) return unexpected(std::move(look).error());
    else if (*look) return std::move(**look);

    const Checked& checked = current_.checked;
    const std::string& tool = checked.call.tool;
    // A mutable reference on purpose: the branches below correct the estimate inside current_
    // before the limiter sees it.
    limits::ToolImpact& impact = current_.impact;

    if (tool == "undo_camera_change") {
      const std::string camera = string_arg(checked.call.args, "camera").value_or("");
      std::optional<std::string> token = string_arg(checked.call.args, "token");
      // Without a token, the last change listed for this camera is undone. For changes (a,t1),
      // (b,t2), (a,t3) and camera a, that is t3.
      if (!token)
        for (auto it = executor_.changes.rbegin(); it != executor_.changes.rend() && !token; ++it)
          if (it->first == camera) token = it->second;
      const session::CameraHistoryEntry* entry = nullptr;
      if (token)
        for (const auto& record : rt_.latest_context.snapshot.cameras)
          if (record.info.id == camera)
            for (const auto& e : record.history.entries)
              if (e.token == *token) entry = &e;
      // The token must still be in the camera's history in the latest snapshot. Its entry also
      // tells how many settings the undo will change, which becomes the charge.
      if (!entry) return not_run(kUndoGone);
      impact.setting_changes = entry->setting_changes;
    }

    if (!rt_.scope.effects_may_outlive_run &&
        (tool == "stream_to_url" || tool == "start_recording" || tool == "schedule_captures")) {
      // A start of 1000 and a wall limit of 60000 give an end of 61000: effects until 61000 pass,
      // 61001 do not. Effects with no known end are held back as well, and the saturating sum
      // keeps a huge limit from wrapping to an early end.
      const std::uint64_t task_end = saturating_add(rt_.limiter.started_ms(), rt_.limiter.limits().max_wall_ms);
      if (!impact.effects_until_ms || *impact.effects_until_ms > task_end) return not_run(kOutlives);
    }

    if (tool == "inspect_frame") {
      const json::Value& args = checked.call.args;
      // Only an explicit false declines the image; a missing or non-boolean include_image does
      // not.
      const bool declined = args.is_object() && args.contains("include_image") && args.at("include_image").is_boolean() &&
                            !args.at("include_image").get<bool>();
      const bool images_go = rt_.vision.sends_images() && !(rt_.conversation && rt_.conversation->images_refused);
      // The whole && chain is the condition of the ?:, so an image is charged only if one would
      // really be sent.
      impact.images = !declined && rt_.scope.allow_images && images_go ? 1 : 0;
    }

    // The check comes before the charge, so a call that would pass a limit is not charged. The
    // charge comes before the run and is not taken back if the step fails.
    if (auto reached = rt_.limiter.check_tool(rt_.now_ms(), impact)) return unexpected(reached->error());
    rt_.limiter.accumulate_usage(impact);
    rt_.publish_notices();

    const tools::ToolEntry* entry = tools::entry(tool);
    // Reads stop here: they add to the observation count but get no booking, dataset note or
    // account step of their own. A tool without a catalogue entry goes on to execute.
    if (entry && entry->kind == tools::ToolKind::read) {
      auto read = rt_.run_observation(call_, checked);
      if (!read) return unexpected(std::move(read).error());
      ++rt_.account.observations;
      return CallOutcome{std::move(*read), std::nullopt};
    }
    return execute();
  }

 private:
  using Answer = Result<std::optional<CallOutcome>>;

  // A call that passed its checks but was not run, answered with why; the
  // action log says so as well.
  Result<CallOutcome> not_run(const char* why) {
    // When second_look calls this, current_ is still the first check, because it is replaced only
    // after the new one has been accepted.
    const Checked& checked = current_.checked;
    if (auto written = rt_.log_record("tool", {{"call_id", call_.id}, {"name", checked.call.tool},
                                               {"risk", tools::risk_word(checked.risk)}, {"args", checked.call.args},
                                               {"outcome", "not_run"}, {"summary", why}});
        !written)
      return unexpected(std::move(written).error());
    rt_.account_step(checked.call.tool, checked.summary, "not_run", why);
    return answered(call_, why);
  }
  Answer not_run_answer(const char* why) {
    auto out = not_run(why);
    if (!out) return unexpected(std::move(out).error());
    return std::optional<CallOutcome>(std::move(*out));
  }

  // Decides whether the call may still run now that time has passed since its check. Observing
  // comes first because check_call reads the view it refreshes.
  Answer second_look(const std::optional<Checked>& approved) {
    if (auto observed = rt_.observe_humans(); !observed) return unexpected(std::move(observed).error());
    auto waited = wait_while_paused(rt_);
    if (!waited) return unexpected(std::move(waited).error());
    // A pause at this point drops the call even if nothing changed, and the model is told why. The
    // wait at the start of dispatch_call is different: nothing has been checked yet, so the call
    // simply goes on.
    if (*waited) return not_run_answer(kPausedPending);
    CheckedCall fresh = check_call(rt_, executor_, index_, current_.checked.call);
    bool changed = !fresh.checked.passes();
    // An approved call is compared with exactly what was approved. Otherwise the risk must not
    // have risen, and the call must not have come to need an approval that no grant covers.
    if (approved) {
      changed = changed || approval::recheck_approved(*approved, fresh.checked);
    } else {
      changed = changed || fresh.checked.risk > current_.checked.risk ||
                (rt_.approvals.requires_approval(fresh.checked) && !rt_.approvals.granted(fresh.checked));
    }
    if (changed) return not_run_answer(kChangedInReview);
    current_ = std::move(fresh);
    return std::optional<CallOutcome>{};
  }

  Result<CallOutcome> execute() {
    const Checked& checked = current_.checked;
    const std::string& tool = checked.call.tool;
    const std::string risk(tools::risk_word(checked.risk));
    if (rt_.stopped()) return unexpected(Error(kStopped));
    rt_.set_status(RunPhase::working, checked.summary);
    // A copy, not a reference: the runtime's view moves on after the step, while book_step still
    // needs the earlier state.
    const tools::context::Context before = rt_.latest_context;

    tools::exec::StepResult step;
    try {
      step = executor_.run_step(checked, tools::exec::StopFlag(rt_.control.shared_ptr(), &rt_.shared().stop));
    } catch (const Error& failed) {
      // A throw leaves step without results, so what did take effect is read from the executor's
      // collected replies.
      const EarlyEffects early = early_effects(executor_.effects);
      // A failed action is still booked if it left effects, so that the task's books include them.
      // If both kinds occurred, the camera notice is the one shown.
      if (early.camera_change || early.forwarding) {
        if (auto booked = book_step(rt_, checked, before, executor_.effects, executor_); !booked)
          return unexpected(std::move(booked).error());
        rt_.notice(early.camera_change
                       ? "Some camera settings changed before the action failed. They are included in this task's restore "
                         "proposal."
                       : "The worker accepted the recording or stream before verification failed. Review this task's remaining "
                         "effects.");
      } else if (auto observed = rt_.observe_humans(); !observed) {
        return unexpected(std::move(observed).error());
      }
      const std::string text = tools::redact::for_output_error(failed.text(), checked.call.args);
      if (auto written = rt_.log_record("tool", {{"call_id", call_.id}, {"name", tool}, {"risk", risk}, {"args", checked.call.args},
                                                 {"outcome", "error"}, {"summary", text}});
          !written)
        return unexpected(std::move(written).error());
      rt_.account_step(tool, checked.summary, "failed", text);
      return answered(call_, text);
    }

    // Booked before the log is written, so a failed log write cannot lose effects that are already
    // real.
    if (auto booked = book_step(rt_, checked, before, step.results, executor_); !booked)
      return unexpected(std::move(booked).error());
    if (auto written = rt_.log_record("tool", {{"call_id", call_.id}, {"name", tool}, {"risk", risk}, {"args", checked.call.args},
                                               {"outcome", "ok"}, {"summary", step.summary},
                                               {"commands", json::Value(step.results)}});
        !written)
      return unexpected(std::move(written).error());
    // run has already charged the predicted changes, so only the surplus is added. The empty
    // impact then asks whether the new total has reached a limit without adding anything more.
    if (const std::uint32_t extra = extra_setting_changes(checked, step.results); extra > 0) {
      limits::ToolImpact more;
      more.setting_changes = extra;
      rt_.limiter.accumulate_usage(more);
      if (auto reached = rt_.limiter.check_tool(rt_.now_ms(), limits::ToolImpact{})) return unexpected(reached->error());
    }

    const auto& open = rt_.latest_context.snapshot.dataset;
    // Uses the view refreshed by book_step: the note is written only if the dataset open after the
    // step is the one bound to the task.
    if (rt_.bound_dataset && open && open->slot_id == rt_.bound_dataset) {
      session::DatasetNoteIf note;
      note.slot_id = *rt_.bound_dataset;
      note.text = fmt::format("Assistant: {}", checked.summary);
      note.context = {{"run", rt_.run_id}};
      note.camera = string_arg(checked.call.args, "camera");
      try {
        rt_.host->execute(std::nullopt, session::SessionCommand(std::move(note)));
      } catch (const Error& failed) {
        // The action has already happened, so a failed note gives a notice and the call still
        // counts as a success.
        rt_.notice(fmt::format("The camera action finished, but its dataset note could not be written: {}",
                               tools::redact::for_output_text(failed.text())));
      }
    }

    rt_.account_step(tool, checked.summary, "ran");
    json::Value content = tools::redact::for_model(step.to_json());
    // The event copies the redacted content before the next line moves it into the result;
    // swapping the two would send an empty value.
    rt_.events(TaskEvent{ProgressEvent{ProgressEvent::ToolResult{{call_.id, tool, checked.call.args}, {}, content}}});
    return CallOutcome{ResultRecord{call_.id, call_.name, std::move(content), false, {}}, std::nullopt};
  }

  Runtime& rt_;
  // The call as the model sent it, used for the id and name in the answer. The arguments that run
  // are those in current_, where the camera may have been rewritten.
  const CallRecord& call_;
  tools::exec::Executor& executor_;
  CheckedCall current_;
  std::uint64_t index_;
};

}  // namespace

// The order is part of the contract: the assistant's own tools skip scope, index and approval, and
// a call outside the scope uses up no index.
Result<CallOutcome> dispatch_call(Runtime& rt, const CallRecord& call, tools::exec::Executor& executor,
                                  const std::shared_ptr<approval::Approver>& approver) {
  if (auto observed = rt.observe_humans(); !observed) return unexpected(std::move(observed).error());
  if (auto waited = wait_while_paused(rt); !waited) return unexpected(std::move(waited).error());

  if (auto own = assistant_tool(rt, call)) return std::move(*own);

  // scope_refusal may rewrite the camera, so it works on a copy; a refusal is counted and logged
  // with the original arguments.
  CallRecord scoped = call;
  if (auto refusal = scope_refusal(rt, scoped, executor.aliases)) {
    auto refused = refuse_by_scope(rt, call, *refusal);
    if (refused) rt.account_step(call.name, call_title(call.name), "refused", *refusal);
    return refused;
  }

  const std::uint64_t index = rt.next_call_index;
  // Stays at the maximum instead of wrapping to 0.
  if (rt.next_call_index < std::numeric_limits<std::uint64_t>::max()) ++rt.next_call_index;
  CheckedCall first = check_call(rt, executor, index, tools::ToolCall{scoped.name, scoped.args});
  const Checked& checked = first.checked;

  // Counts the call after the camera was resolved, so two names for one camera look alike to the
  // limiter. Calls that fail the checks below are counted too.
  if (auto reached = rt.limiter.record_call(checked.call)) return unexpected(reached->error());

  if (!checked.passes()) {
    json::Value issues = issues_json(checked.issues);
    if (auto written = rt.log_record("tool", {{"call_id", call.id}, {"name", checked.call.tool},
                                              {"risk", tools::risk_word(checked.risk)}, {"args", checked.call.args},
                                              {"outcome", "refused"}, {"issues", issues}, {"summary", checked.summary}});
        !written)
      return unexpected(std::move(written).error());
    // The account gets only the first issue of error severity, while the model gets the full list.
    std::optional<std::string_view> why;
    for (const auto& issue : checked.issues)
      if (issue.severity == tools::Severity::error && !why) why = issue.message;
    rt.account_step(checked.call.tool, checked.summary, "refused", why);
    json::Value content = tools::redact::for_model(json::Value{{"issues", std::move(issues)}, {"summary", checked.summary}});
    return CallOutcome{ResultRecord{call.id, call.name, std::move(content), true, {}}, std::nullopt};
  }

  // Stays empty when no approval is needed or an earlier grant covers the call; second_look picks
  // its comparison by this.
  std::optional<Checked> approved;
  if (rt.approvals.requires_approval(checked) && !rt.approvals.granted(checked)) {
    const std::uint64_t t0 = rt.now_ms();
    // Read before approve runs, so the log record and the notice refer to the id that was next
    // when this request was made.
    const std::uint64_t request_id = rt.next_request_id;
    auto answer_given = rt.approve(checked, approver);
    if (!answer_given) return unexpected(std::move(answer_given).error());
    // What counts from here on is the recorded decision, not the raw answer: record can turn an
    // approval into a denial, and the notice below tells people when it did.
    const ApprovalDecision decision = rt.approvals.record(checked, *answer_given);
    const std::uint64_t now = rt.now_ms();
    json::Value fields = json::Value::object();
    fields["decision"] = decision.word();
    if (decision.kind == ApprovalDecision::Kind::approved || decision.kind == ApprovalDecision::Kind::denied)
      fields["by"] = {{"id", decision.by.id}, {"name", decision.by.name}};
    if (decision.kind == ApprovalDecision::Kind::approved) fields["scope"] = decision.for_run ? "run" : "once";
    if (decision.kind == ApprovalDecision::Kind::denied)
      fields["note"] = decision.note ? json::Value(*decision.note) : json::Value(nullptr);
    fields["request_id"] = request_id;
    fields["tool"] = checked.call.tool;
    fields["risk"] = tools::risk_word(checked.risk);
    fields["summary"] = checked.summary;
    // If the clock went back, as with t0 500 and now 480, this gives 0 instead of wrapping to a
    // huge number.
    fields["waited_ms"] = now > t0 ? now - t0 : 0;
    if (auto written = rt.log_record("approval", fields); !written) return unexpected(std::move(written).error());
    rt.user_decisions.push_back(fmt::format("{}: {}", checked.call.tool, decision_word(decision)));
    if (decision.kind == ApprovalDecision::Kind::denied && answer_given->kind == ApprovalDecision::Kind::approved)
      rt.notice(
          fmt::format("Approval {} was refused: {}", request_id, decision.note.value_or(approval::kPersonMustApprove)));
    if (decision.kind == ApprovalDecision::Kind::denied) {
      rt.account_step(checked.call.tool, checked.summary, "denied",
                      decision.note ? std::optional<std::string_view>(*decision.note) : std::nullopt);
    } else if (decision.kind == ApprovalDecision::Kind::timeout) {
      // A cancellation caused by a stop gets no account step, because the switch below returns the
      // stop error for it.
      rt.account_step(checked.call.tool, checked.summary, "unanswered");
    } else if (decision.kind == ApprovalDecision::Kind::cancelled && !rt.stopped()) {
      rt.account_step(checked.call.tool, checked.summary, "not_run", kInterrupted);
    }
    switch (decision.kind) {
      // Keeps a full copy of what was approved for second_look to compare with the new check.
      case ApprovalDecision::Kind::approved: approved = checked; break;
      case ApprovalDecision::Kind::denied:
        return CallOutcome{ResultRecord{call.id, call.name,
                                        {{"status", "denied"},
                                         {"note", decision.note ? json::Value(tools::redact::for_model_text(*decision.note))
                                                                : json::Value(nullptr)},
                                         {"error", kDoNotRetry}},
                                        true,
                                        {}},
                           std::nullopt};
      case ApprovalDecision::Kind::timeout:
        return CallOutcome{ResultRecord{call.id, call.name, {{"status", "no_answer"}, {"error", kDoNotRetry}}, true, {}},
                           std::nullopt};
      case ApprovalDecision::Kind::cancelled:
        if (rt.stopped()) return unexpected(Error(kStopped));
        return answered(call, kInterrupted);
    }
  }

  // first is moved away here, so checked, which refers into it, must not be read afterwards;
  // approved is a separate copy.
  return CallRun(rt, call, executor, std::move(first), index).run(approved);
}

}  // namespace rudivedava::assistant::run
