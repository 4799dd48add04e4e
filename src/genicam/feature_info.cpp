#include "genicam/feature_info.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "genicam/value.hpp"

namespace rudivedava::genicam {

namespace {

constexpr std::array<std::string_view, 12> kFields = {
    "name", "display_name", "kind", "value", "writable", "description",
    "unit", "min",          "max",  "inc",   "choices",  "error",
};
constexpr std::string_view kArrayExpectation = "struct FeatureInfo with 12 elements";

// Integer bounds at or beyond 2^53 cannot be told apart from their
// neighbours as doubles, so they limit nothing.
constexpr double kExactDoubleLimit = 9007199254740992.0;

json::Value number_or_null(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return json::Value(nullptr);
  return json::Value(*v);
}

json::Value text_or_null(const std::optional<std::string>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}

std::optional<std::string> optional_text(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  return in.string();
}

std::optional<double> optional_number(const json::In& in) {
  if (in.is_null()) return std::nullopt;
  return in.f64();
}

// Stores field i of a record from its JSON value.
void read_field(FeatureInfo& f, std::size_t i, const json::In& in) {
  switch (i) {
    case 0: f.name = in.string(); break;
    case 1: f.display_name = in.string(); break;
    case 2: f.kind = in.string(); break;
    case 3:
      if (in.is_null()) {
        f.value.reset();
      } else {
        f.value = in.value();
      }
      break;
    case 4: f.writable = in.boolean(); break;
    case 5: f.description = in.string(); break;
    case 6: f.unit = optional_text(in); break;
    case 7: f.min = optional_number(in); break;
    case 8: f.max = optional_number(in); break;
    case 9: f.inc = optional_number(in); break;
    case 10: f.choices = in.strings(); break;
    case 11: f.error = optional_text(in); break;
    default: break;
  }
}

constexpr bool kRequired[12] = {true, true, true, false, true, true, false, false, false, false, true, false};

std::optional<double> integer_bound(std::optional<double> b) {
  if (b && !(std::fabs(*b) < kExactDoubleLimit)) return std::nullopt;
  return b;
}

std::optional<Value> as_value(std::optional<double> b) {
  if (!b) return std::nullopt;
  return Value(*b);
}

}  // namespace

void FeatureInfo::validate_input(std::string_view text) const {
  Value parsed = parse_input(name, kind, text);
  if (kind == "String" || kind == "Boolean") return;
  if (kind == "StringReg") {
    if (text.find('\0') != std::string_view::npos) {
      throw Error(fmt::format("{} cannot contain a NUL character", name));
    }
    return;
  }
  if (kind == "Enumeration") {
    for (const auto& c : choices) {
      if (c == text) return;
    }
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (i) list += ", ";
      list += choices[i];
    }
    throw Error(fmt::format("{} must be one of: {}", name, list));
  }
  std::optional<double> lo = min, hi = max, step = inc;
  if (is_integer_kind(kind)) {
    // An unusable lower bound leaves no grid origin either.
    if (lo && !(std::fabs(*lo) < kExactDoubleLimit)) step.reset();
    lo = integer_bound(lo);
    hi = integer_bound(hi);
    step = integer_bound(step);
  }
  check_range(name, kind, parsed, as_value(lo), as_value(hi), as_value(step));
}

json::Value FeatureInfo::to_value() const {
  json::Value v = json::Value::object();
  v["name"] = name;
  v["display_name"] = display_name;
  v["kind"] = kind;
  v["value"] = value ? *value : json::Value(nullptr);
  v["writable"] = writable;
  v["description"] = description;
  v["unit"] = text_or_null(unit);
  v["min"] = number_or_null(min);
  v["max"] = number_or_null(max);
  v["inc"] = number_or_null(inc);
  json::Value list = json::Value::array();
  for (const auto& c : choices) list.push_back(c);
  v["choices"] = std::move(list);
  v["error"] = text_or_null(error);
  return v;
}

void FeatureInfo::write(json::Writer& w) const {
  auto optional_text_field = [&](std::string_view key, const std::optional<std::string>& t) {
    w.key(key);
    if (t) {
      w.string(*t);
    } else {
      w.null();
    }
  };
  auto optional_number_field = [&](std::string_view key, const std::optional<double>& n) {
    w.key(key);
    if (n && std::isfinite(*n)) {
      w.f64(*n);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.field("name", name);
  w.field("display_name", display_name);
  w.field("kind", kind);
  w.field_value("value", value ? *value : json::Value(nullptr));
  w.field("writable", writable);
  w.field("description", description);
  optional_text_field("unit", unit);
  optional_number_field("min", min);
  optional_number_field("max", max);
  optional_number_field("inc", inc);
  w.key("choices").begin_array();
  for (const auto& c : choices) w.string(c);
  w.end_array();
  optional_text_field("error", error);
  w.end_object();
}

FeatureInfo FeatureInfo::read(const json::In& in) {
  FeatureInfo f;
  if (in.is_array()) {
    auto a = in.array("struct FeatureInfo");
    a.at_most(kFields.size());
    if (a.size() < kFields.size()) a.too_short(a.size(), kArrayExpectation);
    for (std::size_t i = 0; i < kFields.size(); ++i) read_field(f, i, a.at(i));
    return f;
  }
  auto obj = in.object("struct FeatureInfo");
  std::array<bool, 12> seen{};
  obj.each([&](const json::ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, kFields);
    if (i == kFields.size()) return;  // keys the record does not define are skipped
    seen[i] = true;
    read_field(f, i, m.value);
  });
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kRequired[i] && !seen[i]) obj.missing_field(kFields[i]);
  }
  return f;
}

FeatureInfo FeatureInfo::from_value(const json::Value& v) { return read(json::In(v)); }

FeatureInfo FeatureInfo::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

namespace {
std::vector<FeatureInfo> read_list(const json::In& in) {
  return in.list([](const json::In& item) { return FeatureInfo::read(item); });
}
}  // namespace

std::vector<FeatureInfo> FeatureInfo::list_from_value(const json::Value& v) { return read_list(json::In(v)); }

std::vector<FeatureInfo> FeatureInfo::list_from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read_list(in); });
}

}  // namespace rudivedava::genicam
