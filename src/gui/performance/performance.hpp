#pragma once
// The sentences that tell why the live preview draws fewer frames than the
// camera sends, the per-camera record of that thinning, and the watch that
// turns a preview which keeps falling behind into Efficient mode.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "efficiency/efficiency.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::performance {

// How one watched camera's preview keeps up with the camera.
struct Keeping {
  std::optional<Instant> since;  // when the current out-of-band stretch began
  double rate = 0;               // frames drawn per second at the last evaluation
  std::uint32_t frames = 0;      // frames drawn since the last evaluation
  bool behind = false;           // judged to be falling behind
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
// The hint a window drawn without a GPU pipeline leaves, once.
inline constexpr std::string_view kSoftwareRendering = "software rendering";

// Hands a changed setting to the process, once per change: the first pass
// only records it (the start-up handed it over); a later change forgets
// that the preview fell behind and becomes the desktop setting. Reads the
// decision back either way.
void apply_setting(efficiency::State& process, prefs::Performance setting, Applied& applied);
efficiency::Mode mode_of(prefs::Performance p);

// "Preview 9 of 30 fps" while the camera's preview falls behind.
std::optional<std::string> preview_label(const Keeping* keeping, std::optional<double> camera_fps);

// A camera whose preview a window watches, with the rate the session reports.
struct Watched {
  std::string camera;
  double fps = 0;
};

// A window's keeping-up watch.
struct Watch {
  std::map<std::string, Keeping> keeping;
  std::optional<Instant> keeping_checked_at;  // start of the current one-second evaluation
  // While this window's "the preview fell behind" hint is in force: the
  // cameras that caused it.
  std::optional<std::vector<std::string>> fell_behind;
  std::chrono::nanoseconds kept_up_for{0};  // kept up since the hint was given
  std::uint32_t recoveries = 0;             // hints withdrawn
  std::optional<efficiency::Decision> efficiency_seen;  // read at the last evaluation
  bool switch_announced = false;
  bool software_checked = false;
  bool software_hinted = false;
};

// What a window knows at this tick for the evaluation.
struct WatchTick {
  Instant now{};
  std::span<const Watched> watched;
  // Frames each camera's preview drew since the last tick.
  std::span<const std::pair<std::string, std::uint32_t>> drawn;
  // The window is shown and focused, its frames are fresh, no screenshot
  // sequence runs and its refresh pacing is known.
  bool judging = false;
  std::chrono::nanoseconds preview_interval{0};  // the shortest time between preview frames
};

// The notice of the automatic switch.
struct Announcement {
  std::string text, detail;
};

// After the window's first three draws, once: without a GPU pipeline the
// process is told the preview is drawn in software.
void check_software(Watch& watch, efficiency::State& process, std::uint64_t draws, bool gpu_pipeline);

// One tick of the watch: the drawn frames counted and, once a second, each
// camera judged against its expected rate (3 s out of band flips it), the
// hint given or withdrawn and the process's decision read back. Gives the
// announcement the first time this window switched the process to
// Efficient.
std::optional<Announcement> keep_up(Watch& watch, efficiency::State& process, const WatchTick& tick);

// A changed performance setting forgets this window's hint (the setting
// withdrew it from the process) without counting a recovery; `seen` is the
// decision read back after the change.
void forget_hint(Watch& watch, std::optional<efficiency::Decision> seen);

}  // namespace rudivedava::gui::performance
