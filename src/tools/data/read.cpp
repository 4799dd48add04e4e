/*
 * Answers dataset observations: get_dataset from the context snapshot, query_dataset by one
 * session command through the host. read runs preflight first and relies on it for permission,
 * scope and an open slot, then limits the query to the smaller of its own timeout and the task's
 * remaining time. output_form marks the audience that needs no permission or approval, and it also
 * selects the query command. check links the dataset tools to the plan checker.
 */
#include "tools/data/read.hpp"

#include <algorithm>

#include "dataset/status.hpp"
#include "tools/arguments/observation.hpp"
#include "tools/data/dataset.hpp"

namespace rudivedava::tools::data {

namespace {

constexpr std::string_view kTables[] = {"dataset_info", "captures", "recordings", "events"};

std::vector<Issue> one(Issue issue) { return {std::move(issue)}; }

// Returns a reference, so the empty case needs an object that outlives the call; otherwise it
// points into ctx.
const std::optional<std::string>& open_slot(const context::Context& ctx) {
  static const std::optional<std::string> none;
  return ctx.snapshot.dataset ? ctx.snapshot.dataset->slot_id : none;
}

}  // namespace

json::Value metadata(const context::Context& ctx, bool output_form) {
  json::Value dataset = nullptr;
  if (ctx.snapshot.dataset) {
    const auto& slot = ctx.snapshot.dataset->slot_id;
    // Without output_form the open slot must be the very one approved: a dataset opened since then
    // under another slot shows as null.
    if (output_form || (ctx.data_permission && ctx.approved_dataset && slot && *ctx.approved_dataset == *slot)) {
      dataset = dataset::status_json(*ctx.snapshot.dataset);
    }
  }
  return json::Value{{"data_permission", ctx.data_permission}, {"dataset", std::move(dataset)}};
}

std::optional<std::vector<Issue>> preflight(const context::Context& ctx, const ToolCall& call, bool output_form) {
  if (call.tool != "query_dataset") return std::nullopt;
  // Comes before the parse, so a call without permission is refused whatever its arguments or the
  // open dataset are.
  if (!output_form && !ctx.data_permission) {
    return one(issue_for_field(std::nullopt, "Allow data access before sending camera dataset rows or notes to the assistant."));
  }
  auto args = arguments::parse_query_args(call.args);
  if (!args) return std::move(args.error());
  if (auto timeout = check_timeout(args->timeout, kQueryTimeoutMs); !timeout) return one(std::move(timeout.error()));
  // A missing limit passes here, and read then uses 100; an explicit 0 is refused.
  if (args->limit && (*args->limit == 0 || *args->limit > 1000)) {
    return one(issue_for_field("limit", "Use a row limit from 1 to 1,000."));
  }
  const auto& slot = open_slot(ctx);
  if (!slot) return one(issue_for_field(std::nullopt, "Open a dataset before querying it."));
  if (!output_form && (!ctx.approved_dataset || *ctx.approved_dataset != *slot)) {
    return one(issue_for_field(std::nullopt,
                               "This dataset is outside the task's approved scope. Review the current dataset first."));
  }
  return std::nullopt;
}

Result<json::Value, std::vector<Issue>> read(const context::ToolHost& host, const context::Context& ctx,
                                             const ToolCall& call, bool output_form, std::chrono::nanoseconds time_left) {
  if (auto refused = preflight(ctx, call, output_form)) return unexpected(std::move(*refused));
  if (call.tool == "get_dataset") {
    json::Value tables = json::Value::array();
    for (const auto t : kTables) tables.push_back(std::string(t));
    return json::Value{{"data_permission", ctx.data_permission},
                       {"dataset", metadata(ctx, output_form)["dataset"]},
                       {"tables", std::move(tables)}};
  }
  if (call.tool != "query_dataset") return unexpected(one(issue_for_field(std::nullopt, "Choose a data observation tool.")));

  auto args = arguments::parse_query_args(call.args);
  if (!args) return unexpected(std::move(args.error()));
  // preflight has refused a query without an open slot, and ctx is const, so the optional holds a
  // value here.
  const std::string slot = *open_slot(ctx);
  auto timeout = check_timeout(args->timeout, kQueryTimeoutMs);
  if (!timeout) return unexpected(one(std::move(timeout.error())));
  std::uint64_t left = 0;
  // Converted only when positive, because a negative count would become a huge unsigned one. Parts
  // of a millisecond are dropped: 900 microseconds left count as 0 and end in the timeout issue
  // below.
  if (time_left.count() > 0) left = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(time_left).count());
  // A 20 s timeout with 5.4 s left gives the query 5,400 ms.
  const std::uint64_t budget = std::min(*timeout, left);
  if (budget == 0) {
    return unexpected(
        one(issue_for_field(std::nullopt, "The task deadline was reached before querying data.", IssueCode::timeout)));
  }
  dataset::QueryIf query;
  query.slot_id = slot;
  query.sql = args->sql;
  query.limit = args->limit.value_or(100);
  query.timeout_ms = budget;
  query.max_result_bytes = kQueryResultBytes;
  // Both commands carry the same query; the type tells the session which audience asks.
  const session::SessionCommand command =
      output_form ? session::SessionCommand(session::DatasetQueryIf{query}) : session::SessionCommand(session::DatasetModelQueryIf{query});
  try {
    return host.execute(std::nullopt, command);
  } catch (const Error& e) {
    return unexpected(one(Issue::failed(e, call.args, output_form)));
  }
}

void check(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  // These are the issues that ended a check; others were put on the call while it ran.
  for (auto& issue : check_dataset_tools(ctx, state, checked)) checked.issue(std::move(issue));
}

}  // namespace rudivedava::tools::data
