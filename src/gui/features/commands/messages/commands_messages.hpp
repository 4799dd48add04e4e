#pragma once
// What the window's keyboard actions and menu commands hear: a key press
// the window's key subscription or its keyboard root passed on, a command
// of the menus, Tab and Shift+Tab, a list popup opening or closing, and the
// copy button of the session command.

#include <cstdint>
#include <string_view>
#include <variant>

#include "gui/keys/keys.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::commands {

// A key press; `captured`: a focused field or list took it.
struct Press {
  keys::Chord chord;
  bool captured = false;
};
// A menu command: its kind and argument.
struct Menu {
  std::uint8_t command = 0;
  std::uint8_t argument = 0;
};
// Tab (`back` false) or Shift+Tab.
struct MoveFocus {
  bool back = false;
};
// A drop-down list's popup opened or closed.
struct TypingFlag {
  bool open = false;
};
// The toolbar's copy button of the session command.
struct CopySessionCommand {};

RDV_MESSAGE_LIST(Msg, Press, Menu, MoveFocus, TypingFlag, CopySessionCommand);

}  // namespace rudivedava::gui::features::commands
