#include "tools/schema/schema.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "tools/text.hpp"

namespace rudivedava::tools::schema {

namespace {

json::Value typed(std::string_view type, std::string_view description) {
  json::Value out = json::Value::object();
  out["type"] = std::string(type);
  out["description"] = std::string(description);
  return out;
}

}  // namespace

json::Value string(std::string_view description) { return typed("string", description); }
json::Value integer(std::string_view description) { return typed("integer", description); }
json::Value number(std::string_view description) { return typed("number", description); }
json::Value boolean(std::string_view description) { return typed("boolean", description); }

json::Value choice(std::initializer_list<std::string_view> texts, std::string_view description) {
  json::Value out = typed("string", description);
  json::Value allowed = json::Value::array();
  for (std::string_view t : texts) allowed.push_back(std::string(t));
  out["enum"] = std::move(allowed);
  return out;
}

json::Value array(json::Value items, std::string_view description) {
  json::Value out = typed("array", description);
  out["items"] = std::move(items);
  return out;
}

json::Value object(std::vector<Property> properties) {
  json::Value props = json::Value::object();
  json::Value required = json::Value::array();
  for (auto& [key, schema] : properties) {
    required.push_back(std::string(key));
    props[std::string(key)] = std::move(schema);
  }
  json::Value out = json::Value::object();
  out["type"] = "object";
  out["additionalProperties"] = false;
  out["properties"] = std::move(props);
  out["required"] = std::move(required);
  return out;
}

json::Value nullable(json::Value schema) {
  if (!schema.is_object()) return schema;
  auto type = schema.find("type");
  if (type != schema.end() && type->is_string()) *type = json::Value::array({*type, "null"});
  auto allowed = schema.find("enum");
  if (allowed != schema.end() && allowed->is_array()) {
    bool has_null = false;
    for (const auto& v : *allowed) has_null = has_null || v.is_null();
    if (!has_null) allowed->push_back(nullptr);
  }
  return schema;
}

json::Value described(json::Value schema, std::string_view description) {
  schema["description"] = std::string(description);
  return schema;
}

json::Value no_arguments() { return object({}); }

// ---- the conformance check ------------------------------------------------------

namespace {

std::string_view human_type(std::string_view type) {
  if (type == "array") return "a list";
  if (type == "integer") return "a whole number";
  if (type == "boolean") return "true or false";
  if (type == "string") return "text";
  if (type == "number") return "a number";
  if (type == "object") return "an object";
  return "null";
}

std::string_view type_of(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return "boolean";
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned: return "integer";
    case json::Value::value_t::number_float: return "number";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::array: return "array";
    default: return "object";
  }
}

// The type names a node allows, in the schema's order.
std::vector<std::string_view> allowed_types(const json::Value& node) {
  std::vector<std::string_view> out;
  if (!node.is_object()) return out;
  auto type = node.find("type");
  if (type == node.end()) return out;
  if (type->is_string()) {
    out.push_back(type->get_ref<const std::string&>());
  } else if (type->is_array()) {
    for (const auto& t : *type) {
      if (t.is_string()) out.push_back(t.get_ref<const std::string&>());
    }
  }
  return out;
}

bool allows(const std::vector<std::string_view>& types, std::string_view t) {
  for (std::string_view a : types) {
    if (a == t) return true;
  }
  return false;
}

std::string key_path(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  std::string out(parent);
  out += '.';
  out += key;
  return out;
}

class Checker {
 public:
  Checker(std::string_view tool, std::vector<Issue>& issues) : tool_(tool), issues_(issues) {}

  void value(const std::string& path, json::Value& v, const json::Value& node) {
    const std::vector<std::string_view> types = allowed_types(node);
    if (allows(types, "integer") && v.is_number_float()) {
      const double d = v.get<double>();
      if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d)) {
        if (d >= 0) {
          v = static_cast<std::uint64_t>(d);
        } else {
          v = static_cast<std::int64_t>(d);
        }
      }
    }
    if (types.empty()) {
      // No schema of the catalogue has such a node; it accepts nothing.
      add(path, fmt::format("Remove `{}`; the {} schema accepts no value there.", path, tool_));
      return;
    }
    const std::string_view type = type_of(v);
    if (!allows(types, type) && !(type == "integer" && allows(types, "number"))) {
      std::string names;
      for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) names += " or ";
        names += human_type(types[i]);
      }
      add(path, fmt::format("`{}` must be {}.", path, names));
      return;
    }
    if (node.is_object()) {
      auto allowed = node.find("enum");
      if (allowed != node.end() && allowed->is_array()) {
        bool found = false;
        std::vector<std::string_view> texts;
        for (const auto& a : *allowed) {
          found = found || a == v;
          if (a.is_string()) texts.push_back(a.get_ref<const std::string&>());
        }
        if (!found) {
          std::string choices = list(texts);
          add(path, fmt::format("`{}` must be one of {}.", path, replace_and(std::move(choices))));
          return;
        }
      }
    }
    if (v.is_array()) {
      static const json::Value kNothing;
      const json::Value* items = &kNothing;
      if (node.is_object()) {
        auto it = node.find("items");
        if (it != node.end()) items = &*it;
      }
      for (std::size_t i = 0; i < v.size(); ++i) value(fmt::format("{}[{}]", path, i), v[i], *items);
      return;
    }
    if (v.is_object()) object(path, v, node);
  }

  void object(const std::string& path, json::Value& v, const json::Value& node) {
    static const json::Value kNone = json::Value::object();
    const json::Value* props = &kNone;
    if (node.is_object()) {
      auto it = node.find("properties");
      if (it != node.end() && it->is_object()) props = &*it;
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (props->contains(it.key())) continue;
      const std::string child = key_path(path, it.key());
      if (path.empty()) {
        add(child, fmt::format("Remove `{}`; {} has no such argument.", it.key(), tool_));
      } else {
        add(child, fmt::format("Remove `{}`; `{}` has no such key.", child, path));
      }
    }
    for (auto p = props->begin(); p != props->end(); ++p) {
      const std::string child = key_path(path, p.key());
      auto entry = v.find(p.key());
      if (entry != v.end()) {
        value(child, *entry, p.value());
      } else if (allows(allowed_types(p.value()), "null")) {
        add(child, fmt::format("Provide `{}` (use null for the default).", child));
      } else {
        add(child, fmt::format("Provide `{}`.", child));
      }
    }
  }

 private:
  static std::string replace_and(std::string text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(" and ", from)) != std::string::npos; from = at + 5) {
      out.append(text, from, at - from);
      out += " or ";
    }
    out.append(text, from, std::string::npos);
    return out;
  }

  void add(const std::string& path, std::string message) {
    issues_.push_back(Issue{IssueCode::usage, Severity::error, path, std::move(message)});
  }

  std::string_view tool_;
  std::vector<Issue>& issues_;
};

}  // namespace

CheckResult check(std::string_view tool, const json::Value& arguments, const json::Value& schema) {
  CheckResult out{arguments, {}};
  if (!out.arguments.is_object()) {
    out.issues.push_back(Issue{IssueCode::usage, Severity::error, std::nullopt,
                               fmt::format("Pass the {} arguments as a JSON object with every key, using null for defaults.", tool)});
    return out;
  }
  Checker(tool, out.issues).value(std::string(), out.arguments, schema);
  return out;
}

}  // namespace rudivedava::tools::schema
