#include "cli/workflow_command.hpp"

#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "app/services.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "workflow/failure.hpp"
#include "workflow_redact/redact.hpp"

namespace rudivedava::cli {

namespace {

// One finished or failed step as the run's records show it.
json::Value step_record(std::size_t number, const workflow::Step& step) {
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

json::Value apply_workflow(const workflow::Workflow& workflow, const Invocation& cli, const std::string& session) {
  Invocation base = cli;
  base.session = session;
  const session::SessionActor actor = caller_actor(base);
  json::Value completed = json::Value::array();
  for (std::size_t i = 0; i < workflow.steps.size(); ++i) {
    const workflow::Step& step = workflow.steps[i];
    progress("rudivedava: applying workflow step" +
                         (step.camera ? " on " + media::redact_url(*step.camera) : std::string()) + "\n");
    try {
      Invocation for_step = base;
      for_step.camera = step.camera;
      RequestContext context(for_step, actor, step.camera, std::nullopt);
      (void)request_session(context, step.command);
    } catch (const Error& e) {
      workflow::WorkflowFailure failure;
      failure.step = i + 1;
      failure.step_count = workflow.steps.size();
      failure.failed_step = step_record(i + 1, step);
      failure.completed = completed;
      throw workflow::WorkflowFailure::error(std::move(failure), e);
    }
    completed.push_back(step_record(i + 1, step));
  }
  json::Value out = json::Value::object();
  out["completed_steps"] = static_cast<std::uint64_t>(completed.size());
  out["completed"] = std::move(completed);
  return out;
}

json::Value workflow_command(const Invocation& cli, const WorkflowCommand& command, const std::filesystem::path& working_dir) {
  using W = WorkflowCommand;
  const std::filesystem::path& file = match::match(
      command.value,
      [](const match::OneOf<W::Validate, W::Apply> auto& c) -> const std::filesystem::path& { return c.file; });
  // An unreadable or invalid file is told first.
  const workflow::Workflow loaded = workflow::load(cli.services.families(), file, working_dir);
  if (cli.camera) throw invalid_input("workflow steps choose their own cameras; omit --camera");
  const bool applies = match::match(
      command.value, [](const W::Validate&) { return false; }, [](const W::Apply& a) { return !a.dry_run; });
  if (!applies) return loaded.plan();
  if (!cli.session) {
    throw Error(Category::unavailable, "workflow apply needs a persistent session; open rudivedava gui or rudivedava serve first, then use --session NAME");
  }
  return apply_workflow(loaded, cli, *cli.session);
}

}  // namespace rudivedava::cli
