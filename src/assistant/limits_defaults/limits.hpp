#pragma once
// The hard limits of an assistant task: their defaults and ranges, the
// check with the sentences people read, and their JSON form (settings file,
// command line, the workbench's task sheet).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::assistant::limits_defaults {

struct Limits {
  std::uint32_t max_rounds = 40;
  std::uint64_t max_wall_ms = 1'800'000;
  std::uint64_t max_input_tokens = 3'000'000;
  std::uint64_t max_output_tokens = 150'000;
  std::optional<double> max_cost_usd;  // none: no cost limit
  std::uint32_t max_images = 60;
  std::uint32_t max_captures = 100;
  std::uint64_t max_bytes = 2'147'483'648;
  std::uint32_t max_recordings = 2;
  std::uint64_t max_recording_ms = 1'800'000;
  std::uint64_t max_data_bytes = 536'870'912;
  std::uint32_t max_setting_changes = 300;
  std::uint32_t max_consecutive_errors = 5;
  std::uint32_t max_identical_calls = 3;
  std::uint64_t approval_timeout_ms = 600'000;
  std::uint64_t min_round_interval_ms = 1'000;

  // The message of every limit out of its range, in a fixed order; empty
  // when all are in range.
  static std::vector<std::string> validate(const Limits& limits);

  // All sixteen keys; an absent or non-finite cost is null.
  json::Value to_value() const;
  // The same keys in their declared order.
  void write(json::Writer& w) const;
  // Missing keys take their defaults, unknown keys are ignored; values are
  // not range-checked here. Throws the reader's error on a wrong type.
  static Limits read(const json::In& in);
  static Limits from_text(std::string_view text);

  bool operator==(const Limits&) const = default;
};

}  // namespace rudivedava::assistant::limits_defaults

namespace rudivedava::assistant::limits {

// Refused limits: the messages in the order found.
struct LimitConfigError {
  static constexpr ErrorCode code{"assistant.limit_config"};
  std::vector<std::string> issues;
  // The issues joined with one space.
  std::string text() const;
  // The error carrying this record, recognised by its code.
  Error error() const;
};

}  // namespace rudivedava::assistant::limits
