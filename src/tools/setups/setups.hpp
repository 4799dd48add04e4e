#pragma once
// Saved camera setups as the tools see them: the comparison of a setup's
// values with a camera's last reading and the approval a restore needs,
// the two observation tools that list and preview setups, and the check
// that turns a restore into one reviewed, digest-pinned plan step. Agents
// never save, edit or delete a setup.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genicam/feature_info.hpp"
#include "json/json.hpp"
#include "replies/setup.hpp"
#include "setup/match.hpp"
#include "setup/setup.hpp"
#include "tools/call.hpp"
#include "tools/catalogue.hpp"
#include "tools/context/host.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::setups {

// ---- comparison and approval --------------------------------------------------------

enum class RowStatus : std::uint8_t { differs, not_compared };

// A saved value that does not already match the reading.
struct ComparedValue {
  const setup::SetupValue* value = nullptr;
  RowStatus status = RowStatus::differs;
  std::optional<std::string> current;  // the camera's value as text
};

// One row per saved value that does not match, in the setup's order.
std::vector<ComparedValue> compare(const std::vector<setup::SetupValue>& values,
                                   const std::vector<genicam::FeatureInfo>& reading);
// The rows' feature names, sorted by bytes, each once.
std::vector<std::string> changed_names(const std::vector<ComparedValue>& rows);
// human_only when a row's feature is outside the image-quality allowlist.
Risk approval(const std::vector<ComparedValue>& rows);
std::vector<std::string> approval_reasons(const std::vector<ComparedValue>& rows);
std::vector<std::string> names_outside_allowlist(const std::vector<ComparedValue>& rows, RowStatus status);
// Up to three texts listed; more end with " and N more".
std::string short_list(const std::vector<std::string>& texts);

// ---- lookup and shared texts -----------------------------------------------------------

// The saved setup named `name` (trimmed, ASCII case aside), first in order.
const context::SavedSetup* find_setup(const context::Context& ctx, std::string_view name);
Issue missing_setup(const context::Context& ctx, std::string_view requested);
std::vector<std::string> match_warnings(const setup::Match& match, const setup::Setup& setup);

// ---- observation --------------------------------------------------------------------

// list_camera_setups and preview_camera_setup.
std::optional<std::vector<Issue>> precheck(const context::Context& ctx, const ToolCall& call, bool output_form);
Result<json::Value, std::vector<Issue>> read(const context::ToolHost& host, const context::Context& ctx,
                                             const ToolCall& call, bool output_form);
// A session's setup_diff or apply_setup reply as the tool result, bounded,
// with the tracked features' values before and after a restore when they
// were read (null: not read).
json::Value result_json(const replies::SetupReply& reply, json::Value before = nullptr, json::Value after = nullptr);

// ---- restore ----------------------------------------------------------------------------

void check_restore(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked);
void warn_restart(exec::Checked& checked, std::string text);
void warn_auto_off(exec::Checked& checked);

}  // namespace rudivedava::tools::setups
