#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "cli/failures.hpp"
#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "cli/tools/assistant_arguments.hpp"
#include "cli/session_request.hpp"
#include "cli/tools/tools.hpp"
#include "app/services.hpp"
#include "match/match.hpp"
#include "scheduling/time.hpp"
#include "sys/stdin.hpp"
#include "tools/check/check.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"
#include "tools/run/run.hpp"
#include "tools/read/read.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::tools {

namespace {

namespace redact = ::rudivedava::tools::redact;
namespace ctx_ns = ::rudivedava::tools::context;
using rt::exec::Checked;

struct RunFlags {
  bool dry_run = false;
  bool secret_stdin = false;
  bool confirmed_by_user = false;
};

RunFlags flags_of(const ToolsCommand& command) {
  using T = ToolsCommand;
  return match::match(
      command.value, [](const match::OneOf<T::List, T::Describe> auto&) { return RunFlags{}; },
      [](const match::OneOf<T::Call, T::Apply> auto& c) {
        return RunFlags{c.dry_run, c.secret_stdin, c.confirmed_by_user};
      });
}

std::optional<std::chrono::nanoseconds> request_timeout(const Cli& cli) {
  if (!cli.request_timeout) return std::nullopt;
  auto ms = scheduling::parse_duration(*cli.request_timeout);
  if (!ms) throw ms.error();
  return std::chrono::milliseconds(*ms);
}

ctx_ns::SharedHost host_of(const Invocation& cli) {
  if (!cli.session) return std::make_shared<ctx_ns::NoSession>();
  return ctx_ns::named_session(*cli.session, cli.services.families(), caller_actor(cli), request_timeout(cli));
}

// The first call whose tool needs the session that is not there.
void require_session(const ctx_ns::ToolHost& host, std::span<const PreparedCall> calls) {
  if (host.has_session()) return;
  for (const auto& c : calls) {
    const rt::ToolEntry* entry = rt::entry(c.call.tool);
    if (entry == nullptr || !entry->needs_session) continue;
    const std::string message =
        c.call.tool == "inspect_frame"
            ? "inspect_frame needs a running session; start one with `rudivedava serve --name NAME` (or `gui --name NAME`) "
              "and connect the camera there"
            : std::string(ctx_ns::kNeedsSession);
    rt::exec::CheckFailure failure;
    failure.issues_by_step.push_back({1, {rt::issue_for_field(std::nullopt, message)}});
    failure.checked = json::Value::array();
    throw rt::exec::CheckFailure::error(std::move(failure));
  }
}

// The one secret of --secret-stdin; every refusal is the caller's to fix.
sys::SecretBuffer read_tool_secret() {
  try {
    return read_secret_stdin(sys::lock_stdin(), "tool secret");
  } catch (const Error& e) {
    if (e.has(invalid_input_code)) throw;
    throw invalid_input(redact::for_output_text(e.text()));
  }
}

// Warnings go to people only: JSON callers read them from the result.
void write_warnings(std::span<const Checked> checked) {
  for (const auto& c : checked) {
    for (const auto& issue : c.issues) {
      try {
        write_stderr("rudivedava: step " + std::to_string(c.id) + ": " + issue.message + "\n");
      } catch (const std::exception&) {
        // A closed standard error does not stop the run.
      }
    }
  }
}

using StopFlag = std::shared_ptr<std::atomic<bool>>;

std::uint64_t frame_seq(const json::Value& value) {
  if (!value.is_object()) return 0;
  auto frame = value.find("frame");
  if (frame == value.end() || !frame->is_object()) return 0;
  auto seq = frame->find("seq");
  if (seq == frame->end() || !seq->is_number_unsigned()) return 0;
  return seq->get<std::uint64_t>();
}

Answer run_observation(const Cli& cli, const ToolsCommand& command, const ctx_ns::ToolHost& host,
                            const ctx_ns::Context& ctx, const PreparedCall& call, std::span<const Checked> checked,
                            const StopFlag& stop, const storage::StoragePolicy& policy, storage::Ledgers& ledgers) {
  rt::read::ReadOptions options(rt::exec::Audience::person);
  options.stop = stop;
  options.time_left = std::chrono::seconds(600);
  auto out = rt::read::run_read(host, ctx, call.call, options);
  if (!out) throw rt::exec::CheckFailure::error(read_failure(checked, std::move(out.error())));
  json::Value value = std::move(out->value);
  if (!out->images.empty()) {
    // Only a single call says where its image goes.
    std::optional<std::filesystem::path> image_out;
    bool inline_image = false;
    match::match(
        command.value,
        [&](const ToolsCommand::Call& c) {
          image_out = c.image_out;
          inline_image = c.inline_image;
        },
        [](const match::OneOf<ToolsCommand::List, ToolsCommand::Describe, ToolsCommand::Apply> auto&) {});
    json::Value description =
        save_inspect_image(cli.session, call.call.args, out->images.front(), frame_seq(value), image_out, inline_image, policy,
                           ledgers);
    if (!value.is_object()) value = json::Value::object();
    value["image"] = std::move(description);
  }
  return {redact::for_output(std::move(value))};
}

}  // namespace

StdinSecret::StdinSecret(std::optional<sys::SecretBuffer> secret, std::optional<std::pair<std::uint64_t, std::string>> target)
    : secret_(std::move(secret)), target_(std::move(target)) {}

std::optional<std::string> StdinSecret::secret(rt::StepId step, std::string_view field) {
  if (!secret_ || !target_ || target_->first != step || target_->second != field) return std::nullopt;
  return std::string(secret_->view());
}

json::Value checked_json(std::span<const Checked> checked) {
  json::Value out = json::Value::array();
  for (const auto& c : checked) out.push_back(c.value());
  return out;
}

std::optional<rt::Risk> highest_confirmation_risk(std::span<const Checked> checked) {
  std::optional<rt::Risk> highest;
  for (const auto& c : checked) {
    if (c.risk != rt::Risk::disruptive && c.risk != rt::Risk::human_only) continue;
    if (!highest || c.risk > *highest) highest = c.risk;
  }
  return highest;
}

std::optional<rt::exec::CheckFailure> blocking_issues(std::span<const Checked> checked) {
  rt::exec::CheckFailure failure;
  std::uint64_t step = 0;
  for (const auto& c : checked) {
    ++step;
    if (!c.passes()) failure.issues_by_step.push_back({step, c.issues});
  }
  if (failure.issues_by_step.empty()) return std::nullopt;
  failure.checked = checked_json(checked);
  return failure;
}

json::Value commands_json(std::span<const Checked> checked) {
  json::Value out = json::Value::array();
  for (const auto& c : checked) {
    for (auto& op : rt::exec::ops_json(c.commands)) out.push_back(std::move(op));
  }
  return out;
}

rt::exec::CheckFailure read_failure(std::span<const Checked> checked, std::vector<rt::Issue> issues) {
  rt::exec::CheckFailure failure;
  failure.issues_by_step.push_back({1, std::move(issues)});
  failure.checked = checked_json(checked);
  return failure;
}

json::Value DryRun::to_json() const {
  json::Value out = json::Value::object();
  out["checked"] = checked_json(checked);
  out["commands"] = commands_json(checked);
  return redact::for_output(std::move(out));
}

json::Value StepDone::to_json() const { return redact::for_output(step.to_json()); }

ToolsResult run(const Invocation& cli, const ToolsCommand& command, ToolsPrepared prepared) {
  if (auto* answer = std::get_if<json::Value>(&prepared)) return Answer{std::move(*answer)};
  const auto& calls = std::get<std::vector<PreparedCall>>(prepared);
  const ctx_ns::SharedHost host = host_of(cli);
  const RunFlags flags = flags_of(command);
  require_session(*host, calls);

  const auto targets = password_field(calls);
  std::optional<std::pair<std::uint64_t, std::string>> target;
  if (!targets.empty()) target = targets.front();
  // Wiped when the last holder lets go, whatever the outcome.
  auto secrets = std::make_shared<StdinSecret>(flags.secret_stdin ? std::optional(read_tool_secret()) : std::nullopt, target);

  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) throw Error::os(ec.value(), "read the working directory");
  const storage::StoragePolicy policy = storage::configured_policy();
  ctx_ns::System sources(*cli.services.programs(), cli.services.families(), cli.services.ledgers());
  const ctx_ns::Context ctx = rt::exec::gather_context(*host, cwd, policy, sources);
  rt::exec::PlanState state(ctx, rt::exec::Audience::person);
  state.actor_id = host->actor_id();
  state.actor_kind = host->actor_kind();
  std::vector<rt::check::PlanStep> steps;
  steps.reserve(calls.size());
  for (const auto& c : calls) steps.emplace_back(c.step, c.call);
  std::vector<Checked> checked = rt::check::check_plan_with(ctx, state, steps);

  if (!flags.dry_run && !flags.confirmed_by_user) {
    if (auto risk = highest_confirmation_risk(checked)) {
      throw ToolsConfirmationRequired::error({std::string(rt::risk_word(*risk)), checked_json(checked)});
    }
  }
  if (auto blocked = blocking_issues(checked)) throw rt::exec::CheckFailure::error(std::move(*blocked));
  if (!cli.json) write_warnings(checked);
  if (flags.dry_run) return DryRun{std::move(checked)};

  const StopFlag stop = install_stop_flag("Install the capture-tool stop handler.");
  const rt::ToolEntry* first = rt::entry(calls.front().call.tool);
  if (calls.size() == 1 && first != nullptr && first->kind == rt::ToolKind::read) {
    return run_observation(cli, command, *host, ctx, calls.front(), checked, stop, policy, cli.services.ledgers());
  }
  if (std::holds_alternative<ToolsCommand::Apply>(command.value)) {
    rt::exec::RunInputs inputs(rt::exec::Audience::person);
    inputs.host = host;
    inputs.secrets = secrets;
    inputs.context = [&] { return rt::exec::gather_context(*host, cwd, policy, sources); };
    inputs.sources = &sources;
    inputs.steps = std::move(steps);
    inputs.approved = checked;
    inputs.quiet = cli.json;
    inputs.stop = stop;
    inputs.write_line = [](std::string_view line) {
      try {
        write_stderr(line);
      } catch (const std::exception&) {
        // A closed standard error does not stop the run.
      }
    };
    return rt::exec::run_calls(std::move(inputs));
  }
  rt::exec::Executor executor(host, secrets, sources);
  try {
    return StepDone{executor.run_step(checked.front(), stop)};
  } catch (const Error& e) {
    rt::exec::PlanFailure failure;
    failure.failed_step = 1;
    failure.step_count = 1;
    throw rt::exec::PlanFailure::error(std::move(failure), e);
  }
}

}  // namespace rudivedava::cli::tools
