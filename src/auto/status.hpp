#pragma once
// What automatic control publishes: its status and the changes it made.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::auto_ {

// One write the controller made, with why.
struct AutoChange {
  std::string time;  // local wall-clock time, "HH:MM:SS"
  std::string feature;
  std::optional<json::Value> from;  // null when the value before was unknown
  json::Value to;
  std::string reason;

  bool operator==(const AutoChange&) const = default;
};

const json::Record<AutoChange>& record_of(const AutoChange*);

// A [low, high] range; a bound that is not finite is written as null and
// read back as the infinity of its side.
struct Limits {
  double low = 0;
  double high = 0;
  bool operator==(const Limits&) const = default;
};

// The controller's published status. `state` is "stable", "limited" (both
// settled) or "converging"; manual mode has no status at all, and a reader
// takes any word (older writers said "off"). `strategy` is "software",
// "firmware", "video-mode" or "none".
struct AutoStatus {
  double balance = 0.5;
  std::string strategy;
  std::string state;
  std::optional<double> target_fps;
  std::optional<double> exposure_us;
  std::optional<double> gain_db;
  std::optional<Limits> exposure_limits_us;
  std::optional<Limits> gain_limits_db;
  std::optional<double> brightness;
  std::vector<std::string> managed;
  std::vector<std::string> notes;
  std::vector<AutoChange> changes;  // oldest first

  bool settled() const { return state == "stable" || state == "limited"; }

  json::Value to_value() const;
  void write(json::Writer& w) const;
  std::string to_json() const;
  static AutoStatus read(const json::In& in);
  static AutoStatus from_value(const json::Value& v);
  static AutoStatus from_slice(std::string_view text);

  bool operator==(const AutoStatus&) const = default;
};

const json::Record<AutoStatus>& record_of(const AutoStatus*);

}  // namespace rudivedava::auto_
