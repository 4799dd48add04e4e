#include "cli/assistant/apply.hpp"

#include "cli/invocation.hpp"
#include "cli/report.hpp"
#include "app/services.hpp"
#include "tools/context/system.hpp"
#include "tools/run/run.hpp"

namespace rudivedava::cli::assistant {

namespace {

// A plan from a model carries no secret and is given none.
class NoStepSecrets final : public ::rudivedava::tools::exec::SecretSource {
 public:
  std::optional<std::string> secret(::rudivedava::tools::StepId, std::string_view) override { return std::nullopt; }
};

}  // namespace

::rudivedava::tools::exec::Completed run_accepted_plan(const Invocation& cli, PlanRun run) {
  namespace exec = ::rudivedava::tools::exec;
  ::rudivedava::tools::context::System sources(*cli.services.programs(), cli.services.families(), cli.services.ledgers());
  exec::RunInputs inputs(exec::Audience::person);
  inputs.host = std::move(run.host);
  inputs.secrets = std::make_shared<NoStepSecrets>();
  inputs.context = std::move(run.context);
  inputs.sources = &sources;
  for (auto& [id, call] : run.calls) inputs.steps.emplace_back(id, std::move(call));
  inputs.approved = std::move(run.approved);
  inputs.quiet = run.quiet;
  inputs.stop = std::move(run.stop);
  // Step summaries hold the model's texts: through the terminal's one door.
  inputs.write_line = [](std::string_view line) {
    try {
      write_stderr(line);
    } catch (const std::exception&) {
      // A closed standard error does not stop the run.
    }
  };
  return exec::run_plan(std::move(inputs));
}

}  // namespace rudivedava::cli::assistant
