#pragma once
// The prompt-measurement panel's configuration rules: the sample interval
// as typed, the cap on measurements, and the checks a start makes, in
// order, with the texts the panel shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/definitions.hpp"

namespace rudivedava::gui::features::measurements {

inline constexpr std::uint64_t kMinInterval = 5;
inline constexpr std::uint64_t kMaxInterval = 3600;
inline constexpr std::size_t kMaxMeasurements = ai::kMaxDefinitions;
inline constexpr std::string_view kIntervalProblem = "Enter a whole sample interval from 5 to 3,600 seconds.";

// The whole seconds of an interval text: white space around it, an
// optional "+", digits only, 5 to 3,600; none otherwise.
std::optional<std::uint64_t> parse_interval(std::string_view text);

// Another measurement may be added to `count`.
bool can_add(std::size_t count);

// The first reason a start is refused, in the panel's order: no camera,
// the interval, the model, no measurement, then each measurement's own.
std::optional<std::string> start_problem(bool camera_selected, std::string_view interval_text, std::string_view model,
                                         std::span<const ai::MeasurementDefinition> measurements);

}  // namespace rudivedava::gui::features::measurements
