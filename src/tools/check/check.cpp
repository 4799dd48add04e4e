/*
 * Checks proposed tool calls before they run, turning each into a checked step that carries its
 * issues, planned operations and risk. A call is first held against its entry in the tool table
 * and that entry's argument schema, then handed to the checker for its group; refusals among the
 * planned operations are gathered afterwards. Plan state moves from step to step: a step works on
 * a copy, which replaces the caller's state only if the step passes, so later steps build on
 * accepted ones alone.
 */
#include "tools/check/check.hpp"

#include <array>
#include <set>

#include "sys/text.hpp"
#include "tools/arguments/control.hpp"
#include "tools/capture/capture.hpp"
#include "tools/context/host.hpp"
#include "tools/data/dataset.hpp"
#include "tools/read/read.hpp"
#include "tools/schema/schema.hpp"
#include "tools/setups/setups.hpp"
#include "tools/text.hpp"
#include "tools_redact/redact.hpp"
#include "workflow_redact/redact.hpp"

namespace rudivedava::tools::check {

namespace {

// Searched from the top as substrings of a lower-cased message, so the words must be lower case
// and their order decides ties: "bitrate too high for encoder" goes to "bitrate", not "codec".
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kFieldWords = {{
    {"fps", "fps"},
    {"bitrate", "bitrate"},
    {"codec", "codec"},
    {"encoder", "codec"},
    {"duration", "duration"},
    {"reservation", "duration"},
    {"interval", "every"},
    {"first_at", "start_at"},
    {"count", "count"},
    {"feature", "values"},
    {"destination", "destination"},
    {"output", "file_name"},
    {"template", "file_name"},
}};

// Tested before the tool's kind, so these four reach the dataset checker whatever their kind;
// query_dataset is not among them.
bool dataset_action(std::string_view name) {
  return name == "open_dataset" || name == "close_dataset" || name == "export_dataset" || name == "annotate_dataset";
}

// The refusals of the operations the tool's check planned, each as an
// issue, in the order they would run. The operations were checked as they
// were planned; this reports what those checks found, checking nothing again.
// A refusal on a field the tool's own check already refused is the same
// fault in the session's words, so it is not said twice. (A refusal that
// names no field is put on "camera" and always said.)
void report_refusals(exec::Checked& checked) {
  // Only errors silence a refusal; a milder issue on the same field does not. The list is read
  // anew each time, so errors added earlier in this pass count too.
  auto refused_already = [&](const Issue& issue) {
    for (const auto& i : checked.issues) {
      if (i.severity == Severity::error && i.field == issue.field && issue.field != "camera") return true;
    }
    return false;
  };
  auto report = [&](const exec::PlannedCommand& command) {
    const Error* refused = command.refusal();
    if (refused == nullptr) return;
    Issue issue = operation_issue(*refused);
    if (!refused_already(issue)) checked.issue(std::move(issue));
  };
  for (const auto& op : checked.commands) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, exec::Op::Restartable>) {
            for (const auto& c : o.commands) report(c);
          } else if constexpr (std::is_same_v<T, exec::Op::Connect>) {
            report(o.command());
          } else if constexpr (requires { o.command; }) {
            // Operations that fit none of these branches are passed over silently, so a new kind
            // keeping its command under another name needs its own branch.
            report(o.command);
          }
        },
        op.v);
  }
}

}  // namespace

// The field is picked from message(), but the person reads text(). With no known word the issue
// falls to "camera".
Issue operation_issue(const Error& refused) {
  const std::string top = sys::ascii_lower(refused.message());
  std::string field = "camera";
  for (const auto& [word, f] : kFieldWords) {
    if (top.find(word) != std::string::npos) {
      field = std::string(f);
      break;
    }
  }
  return issue_for_field(std::move(field), sentence(refused.text()));
}

exec::Checked check(const context::Context& ctx, exec::PlanState& state, StepId id, const ToolCall& call) {
  exec::Checked checked(id, call);
  checked.actor_id = state.actor_id;
  checked.actor_kind = state.actor_kind;
  const ToolEntry* tool = entry(call.tool);
  if (tool == nullptr) {
    checked.issue(issue_for_field("tool", "Choose a tool from tools list."));
    return checked;
  }
  checked.title = std::string(tool->title);
  checked.risk = tool->risk;
  for (auto& issue : schema::check(tool->name, call.args, tool->argument_schema()).issues) checked.issue(std::move(issue));
  // The group checkers see only arguments that fit the schema; a misshapen call ends here with no
  // operations planned and `state` untouched.
  if (!checked.passes()) return checked;

  exec::PlanState next = state;
  const std::string_view name = tool->name;
  if (dataset_action(name)) {
    data::check(ctx, next, checked);
  } else if (tool->kind == ToolKind::read) {
    // A refused read keeps its issues and plans nothing; otherwise it plans a single Observe.
    // Neither path changes `next`.
    if (auto refused = read::preflight(ctx, checked.call, state.output_form, std::chrono::seconds(600))) {
      for (auto& issue : *refused) checked.issue(std::move(issue));
    } else {
      // An approved dataset "d1" gives the resource "dataset:d1"; with none approved, the query is
      // still planned but names no resource.
      if (name == "query_dataset" && ctx.approved_dataset) checked.resources.insert("dataset:" + *ctx.approved_dataset);
      checked.folder = ctx.capture_folder;
      checked.commands.emplace_back(exec::Op::Observe{checked.call});
    }
  } else if (tool->kind == ToolKind::control) {
    arguments::check_control_tools(ctx, next, checked);
  } else if (tool->kind == ToolKind::capture) {
    capture::check_capture_tools(ctx, next, checked);
  } else if (name == "apply_camera_setup") {
    // Configure tools are matched by name, so one without a branch here gets no checker and no
    // operations.
    setups::check_restore(ctx, next, checked);
  } else if (name == "create_folder_destination") {
    destinations::check_folder(ctx, next, checked);
  }

  if (tool->needs_session && !ctx.has_session && tool->kind != ToolKind::read) {
    checked.issue(issue_for_field(std::nullopt, sentence(context::kNeedsSession)));
  }
  report_refusals(checked);
  // Takes ownership from `state`, not `next`, so the step is classified by what held before it.
  exec::classify(ctx, state.ownership, checked);

  // Redaction comes after the checkers and classify, since text added later would miss it. Issue
  // messages get an extra pass that is given the call itself.
  const json::Value call_object{{"call", tool_call_json(checked.call)}};
  for (auto& issue : checked.issues) {
    issue.message = redact::for_output_text(workflow::redact_error(issue.message, call_object));
  }
  checked.summary = redact::for_output_text(checked.summary);
  for (auto& [label, text] : checked.facts) {
    label = redact::for_output_text(label);
    text = redact::for_output_text(text);
  }
  for (auto& reason : checked.reasons) reason = redact::for_output_text(reason);

  if (checked.passes()) state = std::move(next);
  return checked;
}

std::vector<exec::Checked> check_plan_with(const context::Context& ctx, exec::PlanState& state,
                                           const std::vector<PlanStep>& steps) {
  std::vector<exec::Checked> out;
  out.reserve(steps.size());
  std::set<StepId> seen;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A second copy is needed because check() commits to the state it is given before the
    // plan-wide tests below have run.
    exec::PlanState copy = state;
    exec::Checked checked = check(ctx, copy, steps[i].first, steps[i].second);
    // `i` counts from zero: with a limit of 64, index 63 is the last step without this issue.
    // Steps beyond it are still checked and returned.
    if (i >= kMaxPlanSteps) checked.issue(issue_for_field(std::nullopt, "Keep a plan to at most 64 steps."));
    // IDs are recorded even for failed steps; for a, b, a only the third step gets this issue.
    if (!seen.insert(steps[i].first).second) checked.issue(issue_for_field(std::nullopt, "Give each step its own stable ID."));
    if (checked.passes()) state = std::move(copy);
    out.push_back(std::move(checked));
  }
  return out;
}

}  // namespace rudivedava::tools::check
