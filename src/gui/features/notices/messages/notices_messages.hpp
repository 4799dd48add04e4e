#pragma once
// What the window's one notice hears: something to say, something new
// under way, the person's Dismiss, and a screenshot scene keeping what was
// said.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/notice/notice.hpp"

namespace rudivedava::gui::features::notices {

// A part of the window says this: shown unless the slot is pinned or a
// visible error would give way to a lesser notice.
struct Show {
  static constexpr std::string_view name = "Show";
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
struct Withdraw {
  static constexpr std::string_view name = "Withdraw";
};
// The notice's Dismiss button: the notice goes at once.
struct Dismiss {
  static constexpr std::string_view name = "Dismiss";
};
// What was just said stays shown at full strength: new notices are
// dropped and nothing under way takes it away (a screenshot scene's).
struct PinShown {
  static constexpr std::string_view name = "PinShown";
};
// The slot takes new notices again.
struct Unpin {
  static constexpr std::string_view name = "Unpin";
};

using Msg = std::variant<Show, Withdraw, Dismiss, PinShown, Unpin>;

// The alternative's name ("Show"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::notices
