#pragma once
// What the window's keyboard actions and menu commands hear: a key press
// the window's key subscription or its keyboard root passed on, a command
// of the menus, Tab and Shift+Tab, a list popup opening or closing, and the
// copy button of the session command.

#include <cstdint>
#include <string_view>
#include <variant>

#include "gui/keys/keys.hpp"

namespace rudivedava::gui::features::commands {

// A key press; `captured`: a focused field or list took it.
struct Press {
  static constexpr std::string_view name = "Press";
  keys::Chord chord;
  bool captured = false;
};
// A menu command: its kind and argument.
struct Menu {
  static constexpr std::string_view name = "Menu";
  std::uint8_t command = 0;
  std::uint8_t argument = 0;
};
// Tab (`back` false) or Shift+Tab.
struct MoveFocus {
  static constexpr std::string_view name = "MoveFocus";
  bool back = false;
};
// A drop-down list's popup opened or closed.
struct TypingFlag {
  static constexpr std::string_view name = "TypingFlag";
  bool open = false;
};
// The toolbar's copy button of the session command.
struct CopySessionCommand {
  static constexpr std::string_view name = "CopySessionCommand";
};

using Msg = std::variant<Press, Menu, MoveFocus, TypingFlag, CopySessionCommand>;

// The alternative's name ("Press"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::commands
