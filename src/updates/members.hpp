#pragma once
// Typed members of JSON objects read from outside (the release list and
// updates.json): a missing key gives the default, a value of another type
// throws Malformed, which the reader turns into its own refusal.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace rudivedava::updates::members {

struct Malformed {};

inline const json::Value* find(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A string or null; missing is null.
inline std::optional<std::string> opt_string(const json::Value& obj, const char* key) {
  const json::Value* v = find(obj, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw Malformed{};
  return v->get<std::string>();
}

// A string; missing is the empty text.
inline std::string string_or_empty(const json::Value& obj, const char* key) {
  const json::Value* v = find(obj, key);
  if (!v) return {};
  if (!v->is_string()) throw Malformed{};
  return v->get<std::string>();
}

// A non-negative integer.
inline std::uint64_t unsigned_number(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  throw Malformed{};
}

}  // namespace rudivedava::updates::members
