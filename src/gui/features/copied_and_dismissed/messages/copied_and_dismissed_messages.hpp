#pragma once
// What the window's copy feedback and its dismissed camera problems hear: a
// text copied to the clipboard, the activity log copied, a camera's problem
// dismissed.

#include <string>
#include <string_view>
#include <variant>

#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {

// The text goes to the clipboard; its copy button says "Copied" for a while.
struct CopyText {
  std::string text;
};
// The session's log and activity go to the clipboard as text.
struct CopyActivityLog {};
// Another part of the window copied the text itself: its copy button says
// "Copied" for a while.
struct Copied {
  std::string text;
};
// The problem the camera shows now is put away until its text changes.
struct DismissCameraError {
  std::string camera;
};

RDV_MESSAGE_LIST(Msg, CopyText, CopyActivityLog, Copied, DismissCameraError);

}  // namespace rudivedava::gui::features::copied_and_dismissed
