#pragma once
// The Software Update sheet: what the last check found (checks off here, a
// check running, never checked, a newer release with its notes, download
// and checksum, a failed check, up to date), with the buttons that act on
// it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "gui/features/update_checks/update_checks.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::update_checks {

// What the sheet tells, from the state.
namespace status {
struct NotChecked {};
struct NoReleases {};
struct UpToDate {};
struct NewerBuild {
  std::string latest;
};
struct Available {
  std::string latest;
  const checks::UpdateError* error = nullptr;  // the last check asked for failed
};
struct Failed {
  checks::UpdateError error;
};
}  // namespace status
using Status = std::variant<status::NotChecked, status::NoReleases, status::UpToDate, status::NewerBuild,
                            status::Available, status::Failed>;

Status status_text(const State& state);

// A failure text with exactly one full stop at its end.
std::string sentence(std::string text);

// What the sheet reads of the window besides the state.
struct SheetFacts {
  float window_width = 1280;
  float max_height = 640;
  std::uint8_t spinner = 0;  // the checking spinner's frame
  bool checking = false;     // a check shows as under way (checking_shown)
  std::function<bool(std::string_view)> copied_recently;  // the copy boxes' "Copied" look
  std::chrono::system_clock::time_point wall_now{};       // for "Checked today at 14:05"
};

// The whole sheet card.
// The sheet frame's report of its body's scrolling, as the sheet's input.
inline Msg body_scrolled(bool scrolled) { return SetDivider{scrolled}; }

ui::Element<Msg> sheet_view(const State& state, const SheetFacts& facts, const Palette& palette);

// The sheet's width: the window less 48 points, within 0 and 520.
float sheet_width(float window_width);

}  // namespace rudivedava::gui::features::update_checks
