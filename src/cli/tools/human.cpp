/*
 * Turns the result of a tools command into plain text. The list command prints a table straight
 * from the catalogue; other commands are handled by the alternative their result holds. An answer
 * document can have varying shapes, so it is read loosely into a small record and printed by the
 * first member present, with the whole document as the fallback.
 */
#include <fmt/format.h>

#include "cli/documents.hpp"
#include "cli/tools/tools.hpp"
#include "json/fields.hpp"
#include "match/match.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::tools {

namespace {

// Lets a member be missing from the document; its optional then stays empty.
constexpr auto kAbsent = json::Presence::defaulted;
using Text = documents::Loose<std::string>;

// A read tool's value in the shape of another result: the steps it lists,
// its one summary or its completed steps. A member of another type prints
// as absent.
struct Step {
  std::optional<std::string> summary;
  bool operator==(const Step&) const = default;
};
constexpr json::Field<Step> kStepFields[] = {json::field<&Step::summary, Text>("summary", kAbsent)};
// Skipping unknown members lets a step with many other fields still be read for its summary.
constexpr json::Record<Step> kStep{"struct Step", kStepFields, json::Unknown::skip};
// The pointer only selects the overload by type; its value is not used.
const json::Record<Step>& record_of(const Step*) { return kStep; }

struct ToolsShape {
  std::optional<std::vector<Step>> checked;
  std::optional<std::string> summary;
  std::optional<std::vector<Step>> completed;
  bool operator==(const ToolsShape&) const = default;
};
constexpr json::Field<ToolsShape> kToolsShapeFields[] = {
    json::field<&ToolsShape::checked, documents::ListIfAny<Step>>("checked", kAbsent),
    json::field<&ToolsShape::summary, Text>("summary", kAbsent),
    json::field<&ToolsShape::completed, documents::ListIfAny<Step>>("completed", kAbsent),
};
constexpr json::Record<ToolsShape> kToolsShape{"struct ToolsShape", kToolsShapeFields, json::Unknown::skip};

// The counter rises before it is printed, so two summaries come out as "1. a" and "2. b". An empty
// list gives an empty text.
std::string numbered(const std::vector<std::string>& summaries) {
  std::string out;
  std::size_t n = 0;
  for (const auto& summary : summaries) out += fmt::format("{}. {}\n", ++n, summary);
  return out;
}

std::string lines(const std::vector<std::string>& summaries) {
  std::string out;
  for (const auto& summary : summaries) out += summary + "\n";
  return out;
}

std::string by_shape(const json::Value& result) {
  const ToolsShape read = documents::read(result, kToolsShape);
  // A step without a summary still yields an element, so the numbers keep matching the positions
  // of the steps.
  auto summaries = [](const std::vector<Step>& steps, std::string_view absent) {
    std::vector<std::string> out;
    for (const auto& step : steps) out.push_back(step.summary.value_or(std::string(absent)));
    return out;
  };
  // The order decides when several members are present: a document with both `checked` and
  // `summary` prints its steps and leaves the summary out.
  if (read.checked) return numbered(summaries(*read.checked, ""));
  if (read.summary) return *read.summary + "\n";
  if (read.completed) return lines(summaries(*read.completed, "Completed step."));
  return json::dump_pretty(result) + "\n";
}

}  // namespace

std::string human(const ToolsCommand& command, const ToolsResult& result) {
  if (std::holds_alternative<ToolsCommand::List>(command.value)) {
    // The catalogue itself, whatever form of it the result holds.
    std::string out = fmt::format("{:<28} {:<12} TITLE\n", "TOOL", "RISK");
    // The widths are minimums: a name longer than 28 characters is printed whole and pushes the
    // later columns to the right.
    for (const auto& entry : rt::catalogue()) out += fmt::format("{:<28} {:<12} {}\n", entry.name, rt::risk_word(entry.risk), entry.title);
    return out;
  }
  return match::match(
      result, [](const Answer& a) { return by_shape(a.document); },
      [](const DryRun& d) {
        std::vector<std::string> summaries;
        for (const auto& c : d.checked) summaries.push_back(rt::redact::for_output_text(c.summary));
        return numbered(summaries);
      },
      [](const StepDone& s) { return s.step.summary + "\n"; },
      [](const rt::exec::Completed& c) {
        std::vector<std::string> summaries;
        // The summary is a plain string here, so emptiness marks a missing one; by_shape uses the
        // same words for a step that has none.
        for (const auto& step : c.steps) summaries.push_back(step.summary.empty() ? "Completed step." : step.summary);
        return lines(summaries);
      });
}

}  // namespace rudivedava::cli::tools
