#include <fmt/format.h>

#include "cli/documents.hpp"
#include "cli/tools/tools.hpp"
#include "json/fields.hpp"

namespace rudivedava::cli::tools {

namespace {

constexpr auto kAbsent = json::Presence::defaulted;
using Text = documents::Loose<std::string>;

// A tools result as the tool runner writes it: a check lists the steps it
// checked, a run says what it did in one summary or step by step. A member
// of another type prints as absent.
struct Step {
  std::optional<std::string> summary;
  bool operator==(const Step&) const = default;
};
constexpr json::Field<Step> kStepFields[] = {json::field<&Step::summary, Text>("summary", kAbsent)};
constexpr json::Record<Step> kStep{"struct Step", kStepFields, json::Unknown::skip};
const json::Record<Step>& record_of(const Step*) { return kStep; }

struct ToolsResult {
  std::optional<std::vector<Step>> checked;
  std::optional<std::string> summary;
  std::optional<std::vector<Step>> completed;
  bool operator==(const ToolsResult&) const = default;
};
constexpr json::Field<ToolsResult> kToolsResultFields[] = {
    json::field<&ToolsResult::checked, documents::ListIfAny<Step>>("checked", kAbsent),
    json::field<&ToolsResult::summary, Text>("summary", kAbsent),
    json::field<&ToolsResult::completed, documents::ListIfAny<Step>>("completed", kAbsent),
};
constexpr json::Record<ToolsResult> kToolsResult{"struct ToolsResult", kToolsResultFields, json::Unknown::skip};

}  // namespace

std::string human(const ToolsCommand& command, const json::Value& result) {
  std::string out;
  if (std::holds_alternative<ToolsCommand::List>(command.value)) {
    // The catalogue itself, whatever form of it the result holds.
    out += fmt::format("{:<28} {:<12} TITLE\n", "TOOL", "RISK");
    for (const auto& entry : rt::catalogue()) out += fmt::format("{:<28} {:<12} {}\n", entry.name, rt::risk_word(entry.risk), entry.title);
    return out;
  }
  const ToolsResult read = documents::read(result, kToolsResult);
  if (read.checked) {
    std::size_t n = 0;
    for (const auto& step : *read.checked) out += fmt::format("{}. {}\n", ++n, step.summary.value_or(""));
    return out;
  }
  if (read.summary) return *read.summary + "\n";
  if (read.completed) {
    for (const auto& step : *read.completed) out += step.summary.value_or("Completed step.") + "\n";
    return out;
  }
  return json::dump_pretty(result) + "\n";
}

}  // namespace rudivedava::cli::tools
