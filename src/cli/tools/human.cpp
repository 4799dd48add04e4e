#include <fmt/format.h>

#include "cli/tools/tools.hpp"

namespace rudivedava::cli::tools {

namespace {

const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const json::Value& value, std::string_view key) {
  const json::Value* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

}  // namespace

std::string human(const ToolsCommand& command, const json::Value& result) {
  std::string out;
  if (std::holds_alternative<ToolsCommand::List>(command.value)) {
    // The catalogue itself, whatever form of it the result holds.
    out += fmt::format("{:<28} {:<12} TITLE\n", "TOOL", "RISK");
    for (const auto& entry : rt::catalogue()) out += fmt::format("{:<28} {:<12} {}\n", entry.name, rt::risk_word(entry.risk), entry.title);
    return out;
  }
  if (const json::Value* checked = member(result, "checked"); checked != nullptr && checked->is_array()) {
    std::size_t n = 0;
    for (const auto& step : *checked) out += fmt::format("{}. {}\n", ++n, text_of(step, "summary").value_or(""));
    return out;
  }
  if (auto summary = text_of(result, "summary")) return *summary + "\n";
  if (const json::Value* completed = member(result, "completed"); completed != nullptr && completed->is_array()) {
    for (const auto& step : *completed) out += text_of(step, "summary").value_or("Completed step.") + "\n";
    return out;
  }
  return json::dump_pretty(result) + "\n";
}

}  // namespace rudivedava::cli::tools
