/*
 * Loads a workflow file, then either returns its resolved plan or sends its steps one after
 * another through a session, and words either result for people. workflow_command makes that
 * choice and hands a real run to apply_workflow, which gives each step its own copy of the
 * invocation and its own request context. Step records are redacted as they are built, and the
 * same records go into the result of a full run and into the failure of a broken one.
 */
#include "cli/workflow_command.hpp"

#include <fmt/format.h>

#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "app/services.hpp"
#include "json/fields.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "workflow/failure.hpp"
#include "workflow_redact/redact.hpp"

namespace rudivedava::cli {

namespace {

constexpr json::Field<WorkflowApplied> kAppliedFields[] = {
    json::field<&WorkflowApplied::completed>("completed"),
    json::field<&WorkflowApplied::completed_steps>("completed_steps"),
};
constexpr json::Record<WorkflowApplied> kApplied{"struct WorkflowApplied", kAppliedFields};

// One finished or failed step as the run's records show it.
json::Value step_record(std::size_t number, const workflow::Step& step) {
  // The number joins the document before redaction, so the record passes through redact_value as a
  // whole.
  json::Value out = step.to_value();
  out["step"] = static_cast<std::uint64_t>(number);
  workflow::redact_value(out);
  return out;
}

// A progress line; nobody is told when it cannot be written.
void progress(const std::string& line) {
  try {
    write_stderr(line);
  } catch (const std::exception&) {
  }
}

}  // namespace

const json::Record<WorkflowApplied>& record_of(const WorkflowApplied*) { return kApplied; }

WorkflowApplied apply_workflow(const workflow::Workflow& workflow, const Invocation& cli, const std::string& session) {
  // The session name goes into this copy before the actor is made from it, and each step then
  // starts from a copy of the same base.
  Invocation base = cli;
  base.session = session;
  const session::SessionActor actor = caller_actor(base);
  WorkflowApplied applied;
  json::Value& completed = applied.completed;
  for (std::size_t i = 0; i < workflow.steps.size(); ++i) {
    const workflow::Step& step = workflow.steps[i];
    progress("rudivedava: applying workflow step" +
                         (step.camera ? " on " + media::redact_url(*step.camera) : std::string()) + "\n");
    try {
      Invocation for_step = base;
      // Assigned even when the step names no camera: that clears a camera which the command line
      // may have left in the copy.
      for_step.camera = step.camera;
      RequestContext context(for_step, actor, step.camera, std::nullopt);
      (void)request_session(context, step.command);
    } catch (const Error& e) {
      // The first failing step ends the run. If step 3 of 5 fails, the failure says step 3 of 5
      // and completed holds two records. Only Error is wrapped like this; other exceptions leave
      // as they are.
      workflow::WorkflowFailure failure;
      failure.step = i + 1;
      failure.step_count = workflow.steps.size();
      failure.failed_step = step_record(i + 1, step);
      failure.completed = completed;
      throw workflow::WorkflowFailure::error(std::move(failure), e);
    }
    // Reached only once the request has returned without throwing. The record and its line are
    // added together, so both lists keep the same length and order.
    completed.push_back(step_record(i + 1, step));
    applied.lines.push_back({i + 1, std::string(step.command.command().word()),
                             step.camera ? std::optional(media::redact_url(*step.camera)) : std::nullopt});
  }
  applied.completed_steps = applied.lines.size();
  return applied;
}

WorkflowResult workflow_command(const Invocation& cli, const WorkflowCommand& command, const std::filesystem::path& working_dir) {
  using W = WorkflowCommand;
  const std::filesystem::path& file = match::match(
      command.value,
      [](const match::OneOf<W::Validate, W::Apply> auto& c) -> const std::filesystem::path& { return c.file; });
  // An unreadable or invalid file is told first.
  const workflow::Workflow loaded = workflow::load(cli.services.families(), file, working_dir);
  // Refused for validate and dry runs too, since the check stands before the choice between plan
  // and run.
  if (cli.camera) throw invalid_input("workflow steps choose their own cameras; omit --camera");
  const bool applies = match::match(
      command.value, [](const W::Validate&) { return false; }, [](const W::Apply& a) { return !a.dry_run; });
  // Returning here, ahead of the session check, lets validate and dry runs work without a session.
  if (!applies) return WorkflowPlan{loaded.plan(), loaded.steps.size()};
  if (!cli.session) {
    throw Error(Category::unavailable, "workflow apply needs a persistent session; open rudivedava gui or rudivedava serve first, then use --session NAME");
  }
  return apply_workflow(loaded, cli, *cli.session);
}

namespace human {

std::string workflow_text(const WorkflowResult& result, const std::optional<std::string>& session) {
  return match::match(
      result,
      [&](const WorkflowApplied& applied) {
        std::string out =
            fmt::format("Applied {} workflow steps in session {}.\n", applied.completed_steps, session.value_or(""));
        for (const auto& step : applied.lines) {
          out += fmt::format("  {}. {}{}\n", step.step, step.op, step.camera ? " on " + *step.camera : std::string());
        }
        return out;
      },
      [](const WorkflowPlan& plan) {
        return fmt::format("Validated {} steps. Resolved plan:\n", plan.step_count) + json::dump_pretty(plan.document) +
               "\n";
      });
}

}  // namespace human

}  // namespace rudivedava::cli
