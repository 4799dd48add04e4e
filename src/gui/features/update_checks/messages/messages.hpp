#pragma once
// What the window's update checks hear: a check asked for from the
// Settings window, the automatic checks switched on or off there, and the
// answer of a check that ran on one of the window's threads.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "updates/settings.hpp"

namespace rudivedava::gui::features::update_checks {

namespace checks = ::rudivedava::updates;

// What one check left.
struct Reply {
  bool automatic = false;       // started by the schedule, not from the sheet
  checks::Settings settings;    // as the check left them
  enum class Outcome : std::uint8_t { none, success, failure };
  Outcome outcome = Outcome::none;  // none: no check ran (not due, or the settings were busy)
  std::optional<checks::UpdateError> failure;
};

// Check for Updates now.
struct CheckNow {
  static constexpr std::string_view name = "CheckNow";
};
// The automatic checks on or off.
struct SetAutomatic {
  static constexpr std::string_view name = "SetAutomatic";
  bool on = false;
};
// A check's answer; none when its thread ended without one.
struct Checked {
  static constexpr std::string_view name = "Checked";
  std::optional<Reply> reply;
};

using Msg = std::variant<CheckNow, SetAutomatic, Checked>;

// The alternative's name ("CheckNow"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::update_checks
