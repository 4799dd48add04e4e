// How the review's values read: units from the camera's feature
// descriptions, selector banks, the automatic-exposure row, and the compact
// number of the camera views' measurements.
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/values/values.hpp"

namespace rudivedava::gui::features::setups {

namespace {

// Six significant digits, for values with a fractional part only.
double six_digits(double x) {
  if (x == 0 || std::trunc(x) == x) return x;
  const double d = std::clamp(std::floor(std::log10(std::fabs(x))), static_cast<double>(INT_MIN),
                              static_cast<double>(INT_MAX));
  const double f = std::pow(10.0, 5 - d);
  return std::round(x * f) / f;
}

std::string balance_text(const std::optional<double>& b) {
  return b ? fmt::format("On, balance {:.2f}", *b) : std::string("Off");
}

}  // namespace

std::string value_with_unit(const json::Value& value, const genicam::FeatureInfo* feature) {
  if (!value.is_number()) return value_text(value);
  const double v = value.get<double>();
  if (!feature || !std::isfinite(v)) return value_text(value);
  const auto unit = feature_unit(*feature);
  if (unit && *unit == "\u00B5s" && std::fabs(v) >= 1000)
    return fmt::format("{} ms", feature_number_text(six_digits(v / 1000)));
  std::string number = feature_number_text(six_digits(v));
  if (unit && !unit->empty()) return fmt::format("{} {}", number, *unit);
  return number;
}

std::string banks_text(std::span<const setup::Bank> at) {
  if (at.empty()) return {};
  std::string out = "(";
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{} {}", at[i].selector, at[i].value);
  }
  return out + ")";
}

std::optional<std::pair<std::string, std::string>> change_row(const replies::SetupReply& doc) {
  const auto& a = doc.auto_change;
  if (a.action.empty() || a.action == "none") return std::nullopt;
  return std::pair{balance_text(a.current), balance_text(a.saved)};
}

}  // namespace rudivedava::gui::features::setups
