/*
 * Turns the argument definitions of one command into JSON objects. describe_arguments chooses the
 * arguments and their order, describe writes one object, and action_of supplies its action word.
 * Help and version have no definition of their own here, so builtin fills a temporary Arg and
 * passes it through the same describe, which keeps the objects in one shape.
 */
#include "cli/contract.hpp"

#include <set>

#include "utf8/utf8.hpp"

namespace rudivedava::cli::contract {

namespace {

json::Value text_or_null(const std::string& text) { return text.empty() ? json::Value(nullptr) : json::Value(text); }

json::Value describe(const Arg& a, std::string_view action) {
  json::Value out = json::Value::object();
  out["name"] = a.id;
  out["long"] = a.positional ? json::Value(nullptr) : text_or_null(a.long_flag);
  out["short"] = a.short_flag ? json::Value(std::string(1, a.short_flag)) : json::Value(nullptr);
  out["description"] = text_or_null(a.help);
  out["required"] = a.required;
  out["global"] = a.global;
  out["action"] = std::string(action);
  json::Value defaults = json::Value::array();
  if (a.default_value) defaults.push_back(utf8::lossy(*a.default_value));
  out["default"] = std::move(defaults);
  if (!a.values.empty()) {
    out["choices"] = visible_values(a.values);
  } else if (!a.takes_value()) {
    out["choices"] = json::Value::array({"true", "false"});  // the reading of a switch
  } else {
    out["choices"] = nullptr;  // free text, numbers, paths, durations
  }
  return out;
}

std::string_view action_of(const Arg& a) {
  if (!a.takes_value()) return "SetTrue";
  return a.multiple ? "Append" : "Set";
}

// The options the parser answers by itself, as the definition would hold them.
json::Value builtin(std::string id, char short_flag, std::string help, std::string_view action) {
  Arg a;
  a.id = id;
  a.long_flag = std::move(id);
  a.short_flag = short_flag;
  a.help = std::move(help);
  json::Value out = describe(a, action);
  // Help and version are actions rather than switches to set, so whatever choices describe filled
  // in give way to null.
  out["choices"] = nullptr;
  return out;
}

}  // namespace

std::vector<std::string> visible_values(const std::vector<PossibleValue>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (!v.hidden) out.push_back(v.name);
  }
  return out;
}

std::vector<json::Value> describe_arguments(const std::vector<const CommandDef*>& chain) {
  std::vector<json::Value> out;
  // back() and rbegin() + 1 below both need at least one element, so this return has to stay ahead
  // of them.
  if (chain.empty()) return out;
  const CommandDef& cmd = *chain.back();
  std::set<std::string, std::less<>> ids;
  for (const Arg& a : cmd.args) {
    out.push_back(describe(a, action_of(a)));
    // Seeded with the command's own ids, so an inherited global option with the same id is not
    // listed twice. The walk below goes upward and insert succeeds once per id, which lets the
    // nearest definition win.
    ids.insert(a.id);
  }
  out.push_back(builtin("help", 'h', "Print help", "Help"));
  if (chain.size() == 1 && !cmd.version.empty()) out.push_back(builtin("version", 'V', "Print version", "Version"));
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    for (const Arg& a : (*it)->args) {
      if (a.global && ids.insert(a.id).second) out.push_back(describe(a, action_of(a)));
    }
  }
  return out;
}

}  // namespace rudivedava::cli::contract
