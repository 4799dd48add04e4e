/*
 * Routes a call of an observation tool to its reader by name. run_read looks up the tool, asks
 * preflight whether the call may run, and lets handle do the work; the value, captions and issue
 * messages are then redacted for a person or a model. preflight can also be called alone, and it
 * works from the context without a host. checks and handle hold parallel chains of names, so a
 * change to one tool usually touches both.
 */
#include <fmt/format.h>

#include "tools/data/read.hpp"
#include "tools/read/read.hpp"
#include "tools/setups/setups.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::read {

namespace {

using Issues = std::vector<Issue>;

std::string text_form(std::string_view text, bool output_form) {
  return output_form ? redact::for_output_text(text) : redact::for_model_text(text);
}

// One error issue for the call as a whole, with the default code usage.
Issues one(std::string message) { return {issue_for_field(std::nullopt, std::move(message))}; }

Issues needs_session(std::string_view tool) {
  if (tool == "inspect_frame") {
    return one(
        "inspect_frame needs a running session; start one with `rudivedava serve --name NAME` (or `gui --name NAME`) and "
        "connect the camera there.");
  }
  return one(fmt::format(
      "{} needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose --session NAME.",
      tool));
}

// Gives null for an unknown name and for a tool of another kind alike, so callers refuse both with
// one message.
const ToolEntry* observation(std::string_view name) {
  const ToolEntry* entry = tools::entry(name);
  return entry != nullptr && entry->kind == ToolKind::read ? entry : nullptr;
}

// Flips the sense of the result: a successful outcome becomes nullopt, its value dropped, and a
// failed one becomes the issues. An optional that holds something therefore means refused, here
// and in checks and preflight.
template <class T>
std::optional<Issues> issues_of(const Outcome<T>& outcome) {
  if (outcome) return std::nullopt;
  return outcome.error();
}

// The tool's row: its reader, then its check; nothing reaches the host.
std::optional<Issues> checks(const ToolEntry& tool, const context::Context& ctx, const ToolCall& call, bool output_form,
                             std::chrono::nanoseconds time_left) {
  // Names are tried in turn and the last return takes whatever matched none. A new observation
  // tool needs its own branch here and in handle, or its calls go to the dataset code.
  const std::string_view name = tool.name;
  // These tools take no arguments; the parse is done only for the issues it may return.
  if (name == "get_overview" || name == "list_destinations" || name == "get_storage" || name == "get_dataset") {
    auto args = arguments::parse_no_args(tool, call.args);
    if (!args) return std::move(args.error());
    return std::nullopt;
  }
  if (name == "list_cameras") {
    auto args = arguments::parse_list_cameras_args(tool, call.args);
    if (!args) return std::move(args.error());
    // The need for a session depends on an argument here, so the tool's needs_session flag cannot
    // express it: without discover the same call passes with no session.
    if (args->discover && !ctx.has_session) {
      return Issues{issue_for_field("discover", "Open a session to discover cameras.")};
    }
    return std::nullopt;
  }
  if (name == "list_jobs") {
    auto args = arguments::parse_list_jobs_args(tool, call.args);
    if (!args) return std::move(args.error());
    return check_optional_camera(ctx, args->camera, output_form);
  }
  if (name == "get_camera_features") {
    auto args = arguments::parse_features_args(tool, call.args);
    if (!args) return std::move(args.error());
    auto camera = connected_camera(ctx, args->camera, output_form);
    if (!camera) return Issues{std::move(camera.error())};
    return std::nullopt;
  }
  if (name == "list_camera_setups" || name == "preview_camera_setup") return setups::precheck(ctx, call, output_form);
  if (name == "inspect_frame") {
    auto args = arguments::parse_inspect_args(tool, call.args);
    if (!args) return std::move(args.error());
    return issues_of(check_inspect(ctx, *args, output_form));
  }
  if (name == "wait_for") {
    auto args = arguments::parse_wait_args(tool, call.args);
    if (!args) return std::move(args.error());
    // Comes before the state check because it works out the camera and job id that
    // check_wait_state then compares with the snapshot.
    auto plan = check_wait(ctx, *args, output_form, time_left);
    if (!plan) return std::move(plan.error());
    if (auto refused = check_wait_state(ctx.snapshot.cameras, args->until, plan->camera, plan->job_id)) {
      return Issues{std::move(*refused)};
    }
    return std::nullopt;
  }
  // query_dataset
  return data::preflight(ctx, call, output_form);
}

// Lifts a reader that yields only JSON into ReadOutput with an empty image list.
Outcome<ReadOutput> value_only(Result<json::Value, Issues> value) {
  if (!value) return unexpected(std::move(value.error()));
  return ReadOutput{std::move(*value), {}};
}

// Expects a call that preflight has passed. Arguments are parsed again because checks returns only
// issues, not the parsed form; tools without arguments skip this, their parse having already
// succeeded in checks.
Outcome<ReadOutput> handle(const ToolEntry& tool, const context::ToolHost& host, const context::Context& ctx,
                           const ToolCall& call, const ReadOptions& options) {
  const std::string_view name = tool.name;
  if (name == "get_overview") return get_overview(ctx, options.output_form);
  if (name == "list_destinations") return list_destinations(ctx);
  if (name == "get_storage") return get_storage(ctx);
  if (name == "list_cameras") {
    auto args = arguments::parse_list_cameras_args(tool, call.args);
    if (!args) return unexpected(std::move(args.error()));
    return list_cameras(host, ctx, options, args->discover, args->include_simulated);
  }
  if (name == "list_jobs") {
    auto args = arguments::parse_list_jobs_args(tool, call.args);
    if (!args) return unexpected(std::move(args.error()));
    return list_jobs(ctx, args->camera, options.output_form);
  }
  if (name == "get_camera_features") {
    auto args = arguments::parse_features_args(tool, call.args);
    if (!args) return unexpected(std::move(args.error()));
    return get_camera_features(host, ctx, options, *args);
  }
  if (name == "list_camera_setups" || name == "preview_camera_setup") {
    return value_only(setups::read(host, ctx, call, options.output_form));
  }
  if (name == "inspect_frame") {
    auto args = arguments::parse_inspect_args(tool, call.args);
    if (!args) return unexpected(std::move(args.error()));
    return inspect_frame(host, ctx, options, *args);
  }
  if (name == "wait_for") {
    auto args = arguments::parse_wait_args(tool, call.args);
    if (!args) return unexpected(std::move(args.error()));
    return wait_for(host, ctx, options, *args);
  }
  return value_only(data::read(host, ctx, call, options.output_form, options.time_left));
}

// Rewrites messages only; code, severity and field stay as they were.
Issues redacted(Issues issues, bool output_form) {
  for (auto& i : issues) i.message = text_form(i.message, output_form);
  return issues;
}

}  // namespace

std::optional<std::vector<Issue>> preflight(const context::Context& ctx, const ToolCall& call, bool output_form,
                                            std::chrono::nanoseconds time_left) {
  // The lookup comes first since both later tests use the entry, and the session test comes before
  // the argument checks, so a call lacking both a session and good arguments is told about the
  // session.
  const ToolEntry* tool = observation(call.tool);
  if (tool == nullptr) return one("Choose an observation tool from tools list.");
  if (tool->needs_session && !ctx.has_session) return needs_session(tool->name);
  return checks(*tool, ctx, call, output_form, time_left);
}

Outcome<ReadOutput> run_read(const context::ToolHost& host, const context::Context& ctx, const ToolCall& call,
                             const ReadOptions& options) {
  const bool out = options.output_form;
  const ToolEntry* tool = observation(call.tool);
  if (tool == nullptr) {
    // The name is the caller's own text and is repeated in the message, so it is redacted first.
    return unexpected(one(fmt::format("{} is not an observation tool; list the tools for their names.", text_form(call.tool, out))));
  }
  // Asks the host itself, while preflight below goes by the context's has_session. A tool that
  // needs a session runs only when both say there is one.
  if (tool->needs_session && !host.has_session()) return unexpected(redacted(needs_session(tool->name), out));
  if (auto refused = preflight(ctx, call, out, options.time_left)) return unexpected(redacted(std::move(*refused), out));
  auto result = handle(*tool, host, ctx, call, options);
  if (!result) return unexpected(redacted(std::move(result.error()), out));
  // bound comes last, on the value as redaction left it; in the other order redaction could still
  // change a value that bound had already dealt with.
  result->value = bound(out ? redact::for_output(std::move(result->value)) : redact::for_model(std::move(result->value)));
  for (auto& image : result->images) image.caption = text_form(image.caption, out);
  return result;
}

}  // namespace rudivedava::tools::read
