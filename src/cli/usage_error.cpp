#include "cli/usage_error.hpp"

#include "cli/report.hpp"
#include "hint/unicode.hpp"

namespace rudivedava::cli {

namespace {

constexpr std::string_view kErrorPrefix = "error: ";
constexpr std::string_view kUsagePrefix = "Usage: ";

}  // namespace

std::string usage_message(std::string_view rendering) {
  while (!rendering.empty()) {
    const std::size_t end = rendering.find('\n');
    std::string_view line = hint::trim_white_space(rendering.substr(0, end));
    rendering = end == std::string_view::npos ? std::string_view() : rendering.substr(end + 1);
    if (line.empty()) continue;
    if (line.starts_with(kErrorPrefix)) line.remove_prefix(kErrorPrefix.size());
    return std::string(line);
  }
  return "invalid usage";
}

json::Value clap_error_envelope(const ParseError& error) {
  json::Value details = json::Value::object();
  details["kind"] = std::string(kind_word(error.kind));
  // The last suggestion found is the one offered first.
  const std::vector<std::string> suggestions(error.suggestions.rbegin(), error.suggestions.rend());
  if (!suggestions.empty()) details["suggestions"] = suggestions;
  if (error.invalid && !error.invalid->empty()) details["invalid"] = *error.invalid;
  if (!error.valid_values.empty()) details["valid_values"] = error.valid_values;
  if (!error.usage.empty()) {
    std::string_view usage = hint::trim_white_space(error.usage);
    if (usage.starts_with(kUsagePrefix)) usage.remove_prefix(kUsagePrefix.size());
    details["usage"] = std::string(hint::trim_white_space(usage));
  }
  return error_envelope("usage", usage_message(error.render()), details);
}

}  // namespace rudivedava::cli
