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

#include "message_list/message_list.hpp"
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
struct Open {};
struct ViewFromGuide {};
struct DetailsFromSettings {};
// The sheet closes: its close button, "Close", "Later", "Cancel", "Done".
struct Close {};
// Check for Updates now: "Check Now", "Try Again", and the Settings window.
struct CheckAgain {};
// The links of the last check and the maker's downloads page.
struct Download {};
struct ReleaseNotes {};
struct DownloadsPage {};
// "Skip This Version": the newer release is not announced again.
struct SkipVersion {};
// The automatic checks on or off.
struct SetAutomatic {
  bool on = false;
};
// The sheet's body scrolled off its top (a rule under the header) or back.
struct SetDivider {
  bool on = false;
};
// A check's answer; none when its thread ended without one.
struct Checked {
  std::optional<Reply> reply;
};
// A choice written to the update settings on a worker: the settings as
// saved, or why they could not be.
struct Saved {
  std::optional<checks::Settings> settings;
  std::string failure;
};

// A copy box's text to the clipboard, which the window hands on.
struct CopyText {
  std::string text;
};

RDV_MESSAGE_LIST(Msg, Open, Close, ViewFromGuide, DetailsFromSettings, CheckAgain, Download, ReleaseNotes,
                 DownloadsPage, SkipVersion, SetAutomatic, SetDivider, Checked, Saved, CopyText);

}  // namespace rudivedava::gui::features::update_checks
