#include <fmt/format.h>

#include <algorithm>

#include "cli/hub/hub.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::command {

namespace {

const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

std::string text(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

bool flag(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

std::string json_text(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m == nullptr ? "null" : m->dump();
}

// " {}" with the text, or nothing when it is not one.
std::string spaced(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_string() ? " " + m->get<std::string>() : std::string();
}

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string secret_cell(const json::Value& hub) {
  if (const json::Value* r = member(hub, "rejected"); r != nullptr && r->is_object())
    return fmt::format("rejected (HTTP {})", json_text(*r, "status"));
  const json::Value* secret = member(hub, "secret");
  if (secret == nullptr || !secret->is_string()) return "";
  const std::string word = secret->get<std::string>();
  if (word == "keychain" && member(hub, "secret_saved") != nullptr && !flag(hub, "secret_saved")) return "keychain (missing)";
  if (word == "environment") return "env " + text(hub, "secret_env");
  return word;
}

const json::Value* array_of(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m != nullptr && m->is_array() && !m->empty() ? m : nullptr;
}

}  // namespace

std::string table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return "";
  const std::size_t columns = rows.front().size();
  std::vector<std::size_t> width(columns, 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < columns && i < row.size(); ++i) width[i] = std::max(width[i], characters(row[i]));
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < columns; ++i) {
      const std::string cell = i < row.size() ? row[i] : std::string();
      if (i > 0) line += "  ";
      line += cell;
      line.append(width[i] - characters(cell), ' ');
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string human(const HubCommand& command, const json::Value& result) {
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, HubCommand::List>) {
          const json::Value* hubs = array_of(result, "hubs");
          if (hubs == nullptr)
            return "No saved hubs. Add one with: rudivedava hub add-home-assistant NAME --url URL --secret-stdin < token.txt\n";
          std::vector<std::vector<std::string>> rows{{"NAME", "KIND", "URL", "SECRET"}};
          for (const auto& h : *hubs) rows.push_back({text(h, "name"), text(h, "kind"), text(h, "url"), secret_cell(h)});
          return table(rows);
        } else if constexpr (std::is_same_v<T, HubCommand::Cameras>) {
          const json::Value* cameras = array_of(result, "cameras");
          if (cameras == nullptr) return "No hub cameras.\n";
          std::vector<std::vector<std::string>> rows{{"ID", "NAME", "STATE"}};
          for (const auto& cam : *cameras) {
            const json::Value* state = member(cam, "state");
            std::string cell = state != nullptr && state->is_string() ? state->get<std::string>()
                               : flag(cam, "online")                  ? "online"
                                                                      : "offline";
            rows.push_back({text(cam, "id"), text(cam, "name"), std::move(cell)});
          }
          return table(rows);
        } else if constexpr (std::is_same_v<T, HubCommand::Test>) {
          const json::Value* name = member(result, "name");
          const std::string server = name != nullptr && name->is_string() ? " (" + name->get<std::string>() + ")" : "";
          return fmt::format("Hub {}: {}{}{}, {} cameras\n", text(result, "hub"), text(result, "product"),
                             spaced(result, "version"), server, json_text(result, "cameras"));
        } else if constexpr (std::is_same_v<T, HubCommand::Remove>) {
          return fmt::format("Removed hub {}\n", c.name);
        } else {
          const std::string verb = flag(result, "replaced") ? "Replaced" : "Saved";
          const json::Value empty = json::Value::object();
          const json::Value* hub = member(result, "hub");
          const json::Value& h = hub != nullptr ? *hub : empty;
          if (const json::Value* check = member(result, "check"); check != nullptr && check->is_object()) {
            return fmt::format("{} hub {}: {}{} at {} with {} cameras\nList them with: rudivedava hub cameras {}\n", verb,
                               text(h, "name"), text(*check, "product"), spaced(*check, "version"), text(h, "url"),
                               json_text(*check, "cameras"), text(h, "name"));
          }
          return fmt::format("{} hub {} without checking it; check it with: rudivedava hub test {}\n", verb, text(h, "name"),
                             text(h, "name"));
        }
      },
      command.value);
}

}  // namespace rudivedava::hubs::command
