#include "gui/performance/performance.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/format/format.hpp"

namespace rudivedava::gui::performance {

efficiency::Mode mode_of(prefs::Performance p) {
  switch (p) {
    case prefs::Performance::smooth: return efficiency::Mode::Smooth;
    case prefs::Performance::efficient: return efficiency::Mode::Efficient;
    case prefs::Performance::automatic: break;
  }
  return efficiency::Mode::Auto;
}

void apply_setting(efficiency::State& process, prefs::Performance setting, Applied& applied) {
  if (applied.setting == setting) return;
  if (applied.setting) {
    process.clear_hint(kFellBehind);
    process.set_desktop_setting(mode_of(setting));
  }
  applied.setting = setting;
  applied.state = process.current();
}

namespace {

bool set_by(const efficiency::Decision& state) {
  return !state.reasons.empty() && state.reasons.front().size() >= 7 && state.reasons.front().starts_with("set by ");
}

}  // namespace

std::optional<std::string> override_note(prefs::Performance chosen, const efficiency::Decision& state,
                                         std::string_view what) {
  const char* mode = state.efficient ? "Efficient" : "Smooth";
  if (set_by(state)) return fmt::format("{} is {}, which overrides {}.", mode, state.reasons.front(), what);
  if (mode_of(chosen) == state.mode) return std::nullopt;
  return fmt::format("The command line or RUDIVEDAVA_EFFICIENCY overrides {}; {} is in use.", what, mode);
}

std::optional<std::string> protection_text(prefs::Performance chosen, const efficiency::Decision& state) {
  if (!state.efficient) return std::nullopt;
  std::string subject;
  // An explicit choice: the setting itself, or a command line or environment override.
  if (set_by(state) || state.mode != efficiency::Mode::Auto) {
    subject = chosen == prefs::Performance::efficient ? "Your Efficient setting" : "The Efficient override";
  } else {
    subject = "Automatic preview protection";
    for (const auto& [reason, said] : {std::pair{"device CPU or memory pressure", "Automatic protection for device pressure"},
                                       {"conservative resource safeguards", "Automatic protection while resource use is checked"},
                                       {"the preview fell behind", "Automatic protection after the preview fell behind"},
                                       {"software rendering", "Automatic protection for software rendering"}}) {
      if (std::find(state.reasons.begin(), state.reasons.end(), reason) != state.reasons.end()) {
        subject = said;
        break;
      }
    }
  }
  return fmt::format("{} limits preview drawing to at most 15 fps.", subject);
}

std::string falling_behind_note(prefs::Performance chosen, const efficiency::Decision& state) {
  std::string out =
      "This computer is drawing fewer frames than the camera sends. Preview skips are separate from camera frame loss.";
  if (state.efficient) return out + " Efficient mode is on.";
  if (auto note = override_note(chosen, state, "Settings › Performance")) return out + " " + *note;
  return out + " Use Efficient mode to lower the load.";
}

std::optional<std::string> preview_label(const Keeping* keeping, std::optional<double> camera_fps) {
  if (!keeping || !keeping->thinned || !camera_fps) return std::nullopt;
  return fmt::format("Preview {} of {} fps", format::number(keeping->kept_fps), format::number(*camera_fps));
}

}  // namespace rudivedava::gui::performance
