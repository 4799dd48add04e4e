#pragma once
// The sentences that tell why the live preview draws fewer frames than the
// camera sends, and the per-camera record of that thinning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "efficiency/efficiency.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/widget/widget.hpp"

namespace rudivedava::gui::performance {

// A camera whose preview shows fewer frames than it sends.
struct Keeping {
  std::optional<Instant> since;
  double kept_fps = 0;
  std::uint32_t count = 0;
  bool thinned = false;
};

// Why the mode in use differs from the one chosen; `what` names where the
// choice is made ("Settings › Performance", "this setting").
std::optional<std::string> override_note(prefs::Performance chosen, const efficiency::Decision& state,
                                         std::string_view what);

// "… limits preview drawing to at most 15 fps." while Efficient is in force.
std::optional<std::string> protection_text(prefs::Performance chosen, const efficiency::Decision& state);

// The note beside a preview that falls behind.
std::string falling_behind_note(prefs::Performance chosen, const efficiency::Decision& state);

// "Preview 9 of 30 fps" while the camera's preview is thinned.
std::optional<std::string> preview_label(const Keeping* keeping, std::optional<double> camera_fps);

}  // namespace rudivedava::gui::performance
