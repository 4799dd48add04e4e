#pragma once
// What the window's copy feedback and its dismissed camera problems hear: a
// text copied to the clipboard, the activity log copied, a camera's problem
// dismissed.

#include <string>
#include <string_view>
#include <variant>

namespace rudivedava::gui::features::copied_and_dismissed {

// The text goes to the clipboard; its copy button says "Copied" for a while.
struct CopyText {
  static constexpr std::string_view name = "CopyText";
  std::string text;
};
// The session's log and activity go to the clipboard as text.
struct CopyActivityLog {
  static constexpr std::string_view name = "CopyActivityLog";
};
// Another part of the window copied the text itself: its copy button says
// "Copied" for a while.
struct Copied {
  static constexpr std::string_view name = "Copied";
  std::string text;
};
// The problem the camera shows now is put away until its text changes.
struct DismissCameraError {
  static constexpr std::string_view name = "DismissCameraError";
  std::string camera;
};

using Msg = std::variant<CopyText, CopyActivityLog, Copied, DismissCameraError>;

// The alternative's name ("CopyText"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::copied_and_dismissed
