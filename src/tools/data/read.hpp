#pragma once
// What the dataset observation tools see and ask: the open dataset's
// status for the audience, and one read-only query on it. A model sees
// dataset rows and notes only with its task's data permission and only of
// the dataset the task was approved for; people need neither.

#include <chrono>
#include <optional>
#include <vector>

#include "json/json.hpp"
#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::data {

inline constexpr std::uint32_t kQueryResultBytes = 16'384;
inline constexpr std::uint64_t kQueryTimeoutMs = 30'000;

// {"data_permission", "dataset"}: the open dataset's status, or null for a
// model the task does not let see it.
json::Value metadata(const context::Context& ctx, bool output_form);

// The checks of query_dataset; nothing for other tools.
std::optional<std::vector<Issue>> preflight(const context::Context& ctx, const ToolCall& call, bool output_form);

// get_dataset or query_dataset.
Result<json::Value, std::vector<Issue>> read(const context::ToolHost& host, const context::Context& ctx,
                                             const ToolCall& call, bool output_form, std::chrono::nanoseconds time_left);

}  // namespace rudivedava::tools::data
