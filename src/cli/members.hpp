#pragma once
// Reading members of a command result for people: a missing member, or one
// of another type, reads as absent and never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::cli::members {

inline const json::Value* member(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// The member when it is an object, else an empty object.
inline const json::Value& object_of(const json::Value& v, std::string_view name) {
  static const json::Value empty = json::Value::object();
  const json::Value* m = member(v, name);
  return m != nullptr && m->is_object() ? *m : empty;
}

inline std::optional<std::string> text_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// The text, or the fallback when the member is absent or not a text.
inline std::string text_or(const json::Value& v, std::string_view name, std::string_view fallback = {}) {
  auto t = text_of(v, name);
  return t ? *t : std::string(fallback);
}

// A non-negative JSON integer; 5.0 and -1 are not counts.
inline std::optional<std::uint64_t> count_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  if (m == nullptr || !m->is_number_integer()) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  const auto i = m->get<std::int64_t>();
  return i >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(i)) : std::nullopt;
}

// Any JSON number as a double.
inline std::optional<double> measure_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  if (m == nullptr || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

inline bool flag_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

// Compact JSON text of any member, "null" when absent.
inline std::string json_text_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr ? json::dump(*m) : std::string("null");
}

// The member itself, or null when absent.
inline json::Value member_or_null(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr ? *m : json::Value(nullptr);
}

// The text at v[outer][inner].
inline std::optional<std::string> text_at(const json::Value& v, std::string_view outer, std::string_view inner) {
  const json::Value* o = member(v, outer);
  return o != nullptr ? text_of(*o, inner) : std::nullopt;
}

}  // namespace rudivedava::cli::members
