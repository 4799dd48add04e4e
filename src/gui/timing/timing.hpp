#pragma once
// The text the workbench shows and stores for a source address, and the
// timing it expects from a camera, read from its features: exposure, frame
// period and whether it waits for a trigger.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genicam/feature_info.hpp"

namespace rudivedava::gui {

// A source address as shown and stored: paths and file URLs unchanged, every
// other URL with its sign-in part redacted, so a typed password never reaches
// the screen, a notice or the saved preferences.
struct SourceDisplayText {
  enum class Tag { plain, redacted };
  Tag tag = Tag::plain;
  std::string text;
  friend bool operator==(const SourceDisplayText&, const SourceDisplayText&) = default;
};

SourceDisplayText source_display_text(std::string_view source);

// How many of the session's cameras forward to a local file (their target
// shows as a plain path): the recordings that quitting would cut short.
std::size_t local_recording_count(const std::vector<std::optional<std::string>>& forwarding_targets);

struct CameraTiming {
  std::optional<std::chrono::nanoseconds> exposure;
  std::optional<std::chrono::nanoseconds> frame_period;
  bool triggered = false;
  friend bool operator==(const CameraTiming&, const CameraTiming&) = default;
};

// Durations are capped at 3,600 s.
CameraTiming camera_timing(const std::vector<rudivedava::genicam::FeatureInfo>& features);

}  // namespace rudivedava::gui
