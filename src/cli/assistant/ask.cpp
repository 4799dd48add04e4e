/*
 * Answers a request with a plan from one model turn, then exports and runs that plan when asked.
 * `ask` gathers progress while the turn runs, turns the outcome into an `Asked`, and keeps its
 * JSON form as the document later failures carry through `fail`. Order matters: a stopped or
 * failed turn ends the command first, the export follows, and every step is examined before any
 * runs. One issue on one step holds back the whole plan.
 */
#include <algorithm>
#include <array>

#include "assistant/agent/plan_turn.hpp"
#include "cli/assistant/apply.hpp"
#include "cli/assistant/agent.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/failures.hpp"
#include "cli/interrupt.hpp"
#include "cli/tools/assistant_arguments.hpp"
#include "cli/report.hpp"
#include "tools/catalogue.hpp"
#include "tools/failure.hpp"
#include "tools/plan/document.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::assistant {

namespace {

namespace rt = ::rudivedava::tools;
namespace redact = ::rudivedava::tools::redact;
using ra::agent::Plan;

// default_apply_tools hands out a view of this array. The count is written out, so removing a name
// without lowering it leaves an empty name at the end.
constexpr std::array<std::string_view, 6> kDefaultApply = {"connect_camera", "start_recording", "stop_recording",
                                                           "capture_photos",  "schedule_captures", "cancel_job"};

json::Value issue_list(const std::vector<rt::Issue>& issues) {
  json::Value out = json::Value::array();
  for (const auto& i : issues) out.push_back(rt::issue_json(i));
  return out;
}

// A step without a check has no known risk, so it takes human_only and counts as leaving the
// computer; people then see it as needing review and not as harmless.
PlannedStep planned_step(std::uint64_t number, const ra::agent::PlanStep& step) {
  if (step.checked) {
    const rt::exec::Checked& c = *step.checked;
    return {number, step.call.tool, c.title, c.summary, c.issues, c.risk, c.leaves_computer};
  }
  return {number,
          step.call.tool,
          "Review this step",
          "This step needs a fresh check.",
          {rt::issue_for_field(std::nullopt, "Check this step before running it.")},
          rt::Risk::human_only,
          true};
}

// Numbers the steps from 1 in plan order, so three steps become 1, 2 and 3, the same numbers `ask`
// puts on their issues.
Asked asked(const std::string& text, const Plan& plan) {
  Asked out{text, plan.document(), {}, std::nullopt};
  std::uint64_t n = 0;
  for (const auto& step : plan.steps()) out.steps.push_back(planned_step(++n, step));
  return out;
}

json::Value ask_document(const std::string& text, const Plan& plan) { return asked(text, plan).to_json(); }

// Does not return, which is why callers may move their document into it and still use that
// document further down.
[[noreturn]] void fail(std::string message, json::Value document, std::int32_t status, std::optional<Error> cause = std::nullopt) {
  AssistantTaskFailure failure;
  failure.message = std::move(message);
  failure.status = status;
  failure.result = std::move(document);
  if (cause) throw AssistantTaskFailure::error(std::move(failure), std::move(*cause));
  throw AssistantTaskFailure::error(std::move(failure));
}

rt::Issue apply_issue(std::optional<std::string> field, std::string_view message) {
  return rt::issue_for_field(std::move(field), std::string(message));
}

// The issues that keep one step from running unattended, in the order
// people fix them.
std::vector<rt::Issue> apply_issues(const ra::agent::PlanStep& step, const std::vector<std::string>& allowed) {
  std::vector<rt::Issue> out;
  // This return has to come first: the tests below read the check's result, which such a step does
  // not have.
  if (!step.checked) {
    out.push_back(apply_issue(std::nullopt, "Check every plan step before applying it."));
    return out;
  }
  const rt::exec::Checked& c = *step.checked;
  for (const auto& issue : c.issues) {
    if (issue.severity == rt::Severity::error) out.push_back(issue);
  }
  // The tests add up and do not exclude one another. A step with one error, a tool outside the
  // list, remote output and disruptive risk gives four issues, in that order.
  if (std::find(allowed.begin(), allowed.end(), step.call.tool) == allowed.end()) {
    out.push_back(apply_issue("allow_tools", "This plan contains a tool outside --allow-tools; review the plan without --apply."));
  }
  if (c.leaves_computer) {
    out.push_back(apply_issue("apply", "Remote output cannot be applied by assistant ask; review and run it with rudivedava tools apply."));
  }
  // What `tools apply` runs only after a person confirmed it, a model's
  // plan must not run without that confirmation either.
  if (c.risk == rt::Risk::disruptive || c.risk == rt::Risk::human_only) {
    out.push_back(apply_issue("apply",
                              "This step needs a person's confirmation; review it and run it with rudivedava tools apply "
                              "--confirmed-by-user."));
  }
  return out;
}

json::Value failure_details(const Error& e) {
  if (const auto* plan = e.record<rt::exec::PlanFailure>()) return plan->details();
  if (const auto* check = e.record<rt::exec::CheckFailure>()) return check->details();
  return json::Value::object();
}

}  // namespace

std::span<const std::string_view> default_apply_tools() { return kDefaultApply; }

Asked ask(const Invocation& cli, const AssistantCommand::Ask& command, AssistantPrepared prepared) {
  // Refused before the turn, so no provider request is spent on a plan that has no session to run
  // in.
  if (command.apply && !cli.session) {
    throw redacted_error("apply", "Applying a plan needs a running session; start one with rudivedava serve --name NAME.");
  }
  const ra::agent::Deps deps = agent_deps(cli, prepared.settings);
  const StopFlag stop = install_stop_flag("Install the assistant stop handler.");

  ra::agent::PlanRequest request;
  request.text = *prepared.request;
  request.provider = prepared.provider;
  request.model = command.model;
  request.allow_data = command.allow_data;

  // A failed turn returns no outcome, so these two keep what arrived before the failure for its
  // document. Text pieces are joined by line breaks, while each plan snapshot replaces the one
  // before.
  std::string partial_text;
  Plan partial_plan;
  const bool json_mode = cli.json;
  const ra::agent::ProgressSink progress = [&](const ra::agent::ProgressEvent& event) {
    if (const auto* notice = std::get_if<ra::agent::ProgressEvent::Notice>(&event.v)) {
      if (json_mode) return;
      try {
        write_stderr("rudivedava: " + notice->text + "\n");
      } catch (const std::exception&) {
        // Notices are for people; a closed standard error loses them.
      }
    } else if (const auto* piece = std::get_if<ra::agent::ProgressEvent::Text>(&event.v)) {
      if (!partial_text.empty()) partial_text += '\n';
      partial_text += piece->text;
    } else if (const auto* snapshot = std::get_if<ra::agent::ProgressEvent::Plan>(&event.v)) {
      partial_plan = snapshot->plan;
    }
  };

  auto turn = ra::agent::plan_turn(std::move(request), deps, progress, stop);
  if (!turn) {
    const Error& e = turn.error();
    fail(redact::for_output_text(e.text()), ask_document(partial_text, partial_plan), error_code(e).status, e);
  }
  ra::agent::PlanTurnOutcome& outcome = *turn;
  Asked answer = asked(outcome.answer, outcome.plan);
  // Taken before the export and the run, so a later failure can add its `issues` or `applied` to
  // the full answer.
  json::Value document = answer.to_json();
  if (outcome.stopped) fail("assistant task stopped", std::move(document), 1);
  if (outcome.failure) fail(redact::for_output_text(*outcome.failure), std::move(document), 1);

  // Comes before the apply checks, so the plan file is written even when the plan is then refused
  // or fails while running.
  if (command.plan_out) {
    try {
      rt::plan::write(*command.plan_out, outcome.plan.document());
    } catch (const Error& e) {
      json::Value issue = rt::issue_json(rt::issue_for_field("plan_out", redact::for_output_text(e.text())));
      document["issues"] = json::Value::array({std::move(issue)});
      fail("The assistant plan could not be exported. Choose a new writable file and a plan with at least one step.", std::move(document), 2);
    }
  }
  if (!command.apply) return answer;

  std::vector<std::string> allowed;
  // The option replaces the default list and does not extend it; an empty list lets no tool run.
  if (command.allow_tools) {
    allowed = *command.allow_tools;
  } else {
    for (std::string_view t : kDefaultApply) allowed.emplace_back(t);
  }
  json::Value issues = json::Value::array();
  std::vector<rt::exec::Checked> approved;
  std::uint64_t number = 0;
  // Goes on past the first issue, so one refusal lists everything to fix. A step without a check
  // adds an issue, so when `issues` is empty `approved` holds one check per step, in plan order.
  for (const auto& step : outcome.plan.steps()) {
    ++number;
    for (const auto& issue : apply_issues(step, allowed)) issues.push_back(plan_issue_json(number, issue));
    if (step.checked) approved.push_back(*step.checked);
  }
  if (!issues.empty()) {
    document["issues"] = redact::for_output(std::move(issues));
    fail("The assistant plan cannot be applied. Review its steps.", std::move(document), 2);
  }
  // An empty plan raises no issues and gets here. The default result makes `applied` present,
  // unlike an answer without --apply, and the runner is not called.
  if (outcome.plan.steps().empty()) {
    answer.applied.emplace();
    return answer;
  }
  PlanRun run;
  run.host = deps.host;
  // Holds a reference to the local `deps`, so it must not be called after `ask` has returned.
  run.context = [&deps] { return deps.gather(*deps.host); };
  run.calls = outcome.plan.calls();
  run.approved = std::move(approved);
  run.quiet = cli.json;
  run.stop = stop;
  try {
    answer.applied = run_accepted_plan(cli, std::move(run));
  } catch (const Error& e) {
    document["applied"] = failure_details(e);
    fail(redact::for_output_text(e.text()), std::move(document), error_code(e).status, e);
  }
  return answer;
}

json::Value Asked::to_json() const {
  json::Value listed = json::Value::array();
  for (const auto& s : steps) {
    json::Value step = json::Value::object();
    step["step"] = s.step;
    step["tool"] = s.tool;
    step["title"] = s.title;
    step["summary"] = s.summary;
    step["issues"] = issue_list(s.issues);
    step["risk"] = std::string(rt::risk_word(s.risk));
    step["leaves_computer"] = s.leaves_computer;
    listed.push_back(std::move(step));
  }
  json::Value calls = json::Value::array();
  for (const auto& call : plan.calls) calls.push_back(rt::tool_call_json(call));
  json::Value document = json::Value::object();
  document["version"] = plan.version;
  document["calls"] = std::move(calls);
  json::Value out = json::Value::object();
  out["text"] = text;
  out["plan"] = std::move(document);
  out["steps"] = std::move(listed);
  // Redacts the text, plan and steps in one pass once they are assembled; a member added below
  // this line does not get that pass.
  out = redact::for_output(std::move(out));
  // The steps that ran are in output form already.
  if (applied) out["applied"] = applied->to_json();
  return out;
}

}  // namespace rudivedava::cli::assistant
