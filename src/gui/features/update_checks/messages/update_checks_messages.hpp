#pragma once
// What the window's update checks hear: the Software Update sheet's
// buttons, what the Settings window asks (a check, the automatic checks
// on or off, the sheet), and the answers of the checks and saves that ran
// on the window's threads.

#include <cstdint>
#include <optional>
#include <string>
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

// The Software Update sheet opens: from Help › Check for Updates…, from
// the quick guide's "View" beside a newer release, or from "Details…" in
// the Settings window (which hides first).
struct Open {
  static constexpr std::string_view name = "Open";
};
struct ViewFromGuide {
  static constexpr std::string_view name = "ViewFromGuide";
};
struct DetailsFromSettings {
  static constexpr std::string_view name = "DetailsFromSettings";
};
// The sheet closes: its close button, "Close", "Later", "Cancel", "Done".
struct Close {
  static constexpr std::string_view name = "Close";
};
// Check for Updates now: "Check Now", "Try Again", and the Settings window.
struct CheckAgain {
  static constexpr std::string_view name = "CheckAgain";
};
// The links of the last check and the maker's downloads page.
struct Download {
  static constexpr std::string_view name = "Download";
};
struct ReleaseNotes {
  static constexpr std::string_view name = "ReleaseNotes";
};
struct DownloadsPage {
  static constexpr std::string_view name = "DownloadsPage";
};
// "Skip This Version": the newer release is not announced again.
struct SkipVersion {
  static constexpr std::string_view name = "SkipVersion";
};
// The automatic checks on or off.
struct SetAutomatic {
  static constexpr std::string_view name = "SetAutomatic";
  bool on = false;
};
// The sheet's body scrolled off its top (a rule under the header) or back.
struct SetDivider {
  static constexpr std::string_view name = "SetDivider";
  bool on = false;
};
// A check's answer; none when its thread ended without one.
struct Checked {
  static constexpr std::string_view name = "Checked";
  std::optional<Reply> reply;
};
// A choice written to the update settings on a worker: the settings as
// saved, or why they could not be.
struct Saved {
  static constexpr std::string_view name = "Saved";
  std::optional<checks::Settings> settings;
  std::string failure;
};

// A copy box's text to the clipboard: the window hands it to its clipboard
// before the sheet's update would see it.
struct CopyText {
  static constexpr std::string_view name = "CopyText";
  std::string text;
};

using Msg = std::variant<Open, Close, ViewFromGuide, DetailsFromSettings, CheckAgain, Download, ReleaseNotes,
                         DownloadsPage, SkipVersion, SetAutomatic, SetDivider, Checked, Saved, CopyText>;

// The alternative's name ("CheckAgain"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::update_checks
