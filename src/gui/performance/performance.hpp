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

// What a window last handed the process: its setting and the decision read
// back (none before the first pass).
struct Applied {
  std::optional<prefs::Performance> setting;
  std::optional<efficiency::Decision> state;
};

// The hint a preview that fell behind leaves in the process.
inline constexpr std::string_view kFellBehind = "the preview fell behind";

// Hands a changed setting to the process, once per change: the first pass
// only records it (the start-up handed it over); a later change forgets
// that the preview fell behind and becomes the desktop setting. Reads the
// decision back either way.
void apply_setting(efficiency::State& process, prefs::Performance setting, Applied& applied);
efficiency::Mode mode_of(prefs::Performance p);

// "Preview 9 of 30 fps" while the camera's preview is thinned.
std::optional<std::string> preview_label(const Keeping* keeping, std::optional<double> camera_fps);

}  // namespace rudivedava::gui::performance
