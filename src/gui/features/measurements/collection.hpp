#pragma once
// The prompt-measurement configuration as the panel edits it, and the
// collection it starts and stops through the window's sampling worker.
// Edits are never refused: a bad text stays in its field and a start says
// what is wrong; an edit while collecting stops the run and marks it
// paused, so frames only leave for the configuration a person started.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/definitions.hpp"
#include "json/json.hpp"
#include "video_analytics/video_analytics.hpp"

namespace rudivedava::gui::features::measurements {

// The window's configuration, kept in the preferences' "video_analytics".
struct Preferences {
  ai::ModelConfig model;
  std::vector<ai::MeasurementDefinition> measurements;
  std::uint64_t interval_seconds = 30;
  bool keys_open = false;

  static Preferences defaults();
  friend bool operator==(const Preferences&, const Preferences&) = default;
};
// The preferences' record read as the panel keeps it: the first 16
// measurements; what the record lacks or holds in another form, default.
Preferences read_preferences(const json::Value& record);
// `record` with this configuration's model, measurements and interval
// (its other members, such as the key card's, kept).
void write_preferences(json::Value& record, const Preferences& p);

struct Collection {
  bool loaded = false;  // `preferences` was read from the window's record
  Preferences preferences;
  std::string interval_text;
  std::optional<std::string> error;  // set only by a start that failed
  bool paused = false;               // a run was stopped by an edit
  std::optional<std::string> collecting_camera;
  bool starting = false;             // a start is under way on the window's threads
  bool edited_while_starting = false;
  std::shared_ptr<video_analytics::VideoAnalytics> analytics;  // made at the first start
  video_analytics::Status status;    // as the tick last read it
};

// The collection made from a record: the interval shown as stored, even
// when it lies outside 5..3600.
Collection collection_from(const json::Value& record);

// The measurement ids "measurement-{ns since 1970}-{counter}", the counter
// process-wide so that ids stay unique across windows.
std::string new_measurement_id();

// "{state} · {n} measurements" with the run's state word.
std::string state_line(const video_analytics::Status& status);

}  // namespace rudivedava::gui::features::measurements
