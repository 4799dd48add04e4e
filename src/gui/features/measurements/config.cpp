/*
 * Decides whether the panel's configuration may start a collection. parse_interval turns the typed
 * text into seconds, and start_problem runs it with the other checks and returns the first
 * failure's text; neither keeps any state.
 */
#include "gui/features/measurements/config.hpp"

#include <limits>

#include "analytics/format.hpp"

namespace rudivedava::gui::features::measurements {

std::optional<std::uint64_t> parse_interval(std::string_view text) {
  text = rudivedava::analytics::trim_white_space(text);
  // One sign is dropped after the trim, so " +30 " gives 30, while "++30" and "+ 30" fail the
  // digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since a wrapped value could land in range: 18446744073709551646
    // would come out as 30, but is refused at its last digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < kMinInterval || value > kMaxInterval) return std::nullopt;
  return value;
}

bool can_add(std::size_t count) { return count < kMaxMeasurements; }

std::optional<std::string> start_problem(bool camera_selected, std::string_view interval_text, std::string_view model,
                                         std::span<const ai::MeasurementDefinition> measurements) {
  if (!camera_selected) return "Select a connected camera first.";
  if (!parse_interval(interval_text)) return std::string(kIntervalProblem);
  if (!ai::valid_model(model)) return std::string(ai::kModelRule);
  if (measurements.empty()) return "Add at least one measurement.";
  if (measurements.size() > kMaxMeasurements) return "Configure 1..16 measurements.";
  for (const auto& m : measurements)
    if (auto problem = m.validate()) return problem;
  return std::nullopt;
}

}  // namespace rudivedava::gui::features::measurements
