/*
 * Compares a setup's saved values with a camera's last reading and works out what a restore would
 * change and who has to approve it. compare keeps the values that do not already match, and the
 * other functions reduce those rows to feature names, a risk and reason texts. A value that cannot
 * be judged stays in the rows as not_compared, so doubt counts toward approval instead of
 * vanishing. The rows point into the caller's setup values, which must outlive them.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tools/risk/risk.hpp"
#include "tools/setups/setups.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::setups {

namespace {

const genicam::FeatureInfo* named(const std::vector<genicam::FeatureInfo>& reading, std::string_view name) {
  for (const auto& f : reading) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string value_text(const json::Value& v) { return v.is_string() ? v.get<std::string>() : json::dump(v); }

double as_double(const setup::Scalar& s) {
  if (const auto* u = std::get_if<std::uint64_t>(&s.v)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&s.v)) return static_cast<double>(*i);
  return std::get<double>(s.v);
}

bool is_number(const setup::Scalar& s) {
  return std::holds_alternative<std::uint64_t>(s.v) || std::holds_alternative<std::int64_t>(s.v) ||
         std::holds_alternative<double>(s.v);
}

// The row starts as not_compared and becomes differs only after two values of the same kind were
// compared, so each early return means "could not tell". A matching value also ends as differs, so
// the caller has to test equal before using the status.
ComparedValue row_of(const setup::SetupValue& saved, const std::vector<genicam::FeatureInfo>& reading, bool* equal) {
  *equal = false;
  ComparedValue row{&saved, RowStatus::not_compared, std::nullopt};
  if (reading.empty()) return row;
  // A banked value can be compared only while the reading's selectors stand at the saved bank. A
  // Gain read under one GainSelector entry says nothing about a Gain saved for another.
  for (const auto& bank : saved.at) {
    const auto* selector = named(reading, bank.selector);
    if (selector == nullptr || !selector->value || value_text(*selector->value) != bank.value) return row;
  }
  const auto* feature = named(reading, saved.feature);
  if (feature == nullptr || !feature->value) return row;
  const json::Value& current = *feature->value;
  // Set before the type checks, so a row left not_compared over a type mismatch still shows the
  // camera's value.
  row.current = value_text(current);
  if (const auto* b = std::get_if<bool>(&saved.value.v)) {
    if (!current.is_boolean()) return row;
    *equal = current.get<bool>() == *b;
  } else if (const auto* t = std::get_if<std::string>(&saved.value.v)) {
    if (!current.is_string()) return row;
    *equal = current.get_ref<const std::string&>() == *t;
  } else if (is_number(saved.value)) {
    if (!current.is_number()) return row;
    const double a = as_double(saved.value);
    const double b = current.get<double>();
    double tolerance = 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
    // A usable increment replaces the rounding tolerance with half a step. With an increment of
    // 0.5, a saved 10.0 and a reading of 10.2 differ by 0.2, within 0.25, and count as equal.
    if (feature->inc && std::isfinite(*feature->inc) && *feature->inc > 0) tolerance = *feature->inc / 2;
    *equal = std::fabs(a - b) <= tolerance;
  } else {
    return row;
  }
  row.status = RowStatus::differs;
  return row;
}

}  // namespace

std::vector<ComparedValue> compare(const std::vector<setup::SetupValue>& values,
                                   const std::vector<genicam::FeatureInfo>& reading) {
  std::vector<ComparedValue> rows;
  for (const auto& v : values) {
    bool equal = false;
    ComparedValue row = row_of(v, reading, &equal);
    if (!equal) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> changed_names(const std::vector<ComparedValue>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.value->feature);
  // A feature saved at several banks gives several rows, and unique drops only neighbouring
  // duplicates, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// One name off the allowlist decides for the whole setup, and not_compared rows count as much as
// differing ones. No rows at all gives reversible.
Risk approval(const std::vector<ComparedValue>& rows) {
  for (const auto& name : changed_names(rows)) {
    if (!risk::image_quality(name)) return Risk::human_only;
  }
  return Risk::reversible;
}

std::vector<std::string> names_outside_allowlist(const std::vector<ComparedValue>& rows, RowStatus status) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    if (r.status != status || risk::image_quality(r.value->feature)) continue;
    // Uncompared values carry their banks in the text, so one feature at two banks is listed
    // twice, while a differing feature is named once.
    std::string text = status == RowStatus::differs ? r.value->feature : value_label(*r.value);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

std::string short_list(const std::vector<std::string>& texts) {
  if (texts.size() <= 3) return list(texts);
  return fmt::format("{}, {}, {} and {} more", texts[0], texts[1], texts[2], grouped(texts.size() - 3));
}

std::vector<std::string> approval_reasons(const std::vector<ComparedValue>& rows) {
  std::vector<std::string> out;
  // The differing values come first because the preview shows only the front reason.
  if (const auto differs = names_outside_allowlist(rows, RowStatus::differs); !differs.empty()) {
    out.push_back(fmt::format("Changes {}, outside the image-quality allowlist.", short_list(differs)));
  }
  if (const auto unknown = names_outside_allowlist(rows, RowStatus::not_compared); !unknown.empty()) {
    out.push_back(fmt::format(
        "Could not compare {} from the last reading; preview_camera_setup shows the exact difference.", short_list(unknown)));
  }
  return out;
}

}  // namespace rudivedava::tools::setups
