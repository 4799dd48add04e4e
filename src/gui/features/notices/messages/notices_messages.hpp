#pragma once
// What the window's one notice hears: something to say, something new
// under way, the person's Dismiss, and a screenshot scene keeping what was
// said.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/notice/notice.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::notices {

// A part of the window says this: shown unless the slot is pinned or a
// visible error would give way to a lesser notice.
struct Show {
  std::string text;
  std::optional<std::string> detail;
  notice::Level level = notice::Level::info;
  // Said of the window's own accord (a search's finding, another client's
  // action, a pressure note), not in answer to the person: it never takes
  // an unread warning's place.
  bool routine = false;
};
// Something new is under way: what was said about the last one goes,
// unless the slot is pinned or it is a warning not read yet.
struct Withdraw {};
// The notice's Dismiss button: the notice goes at once.
struct Dismiss {};
// What was just said stays shown at full strength: new notices are
// dropped and nothing under way takes it away (a screenshot scene's).
struct PinShown {};
// The slot takes new notices again.
struct Unpin {};

RDV_MESSAGE_LIST(Msg, Show, Withdraw, Dismiss, PinShown, Unpin);

}  // namespace rudivedava::gui::features::notices
