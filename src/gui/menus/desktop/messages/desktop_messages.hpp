#pragma once
// What the in-window menu bar hears: one controller event (a pointer on a
// title or an item, a key of the bar, a mnemonic, type-ahead or a
// shortcut), the reset the window asks for when a sheet opens, and the
// window's text focus, which decides the edit commands.

#include <cstdint>
#include <string_view>
#include <variant>

#include "message_list/message_list.hpp"

namespace rudivedava::gui::menus::desktop {

// The controller's 23 event numbers.
enum EventNumber : std::uint32_t {
  press_title = 0,    // index: a menu
  enter_title = 1,    // index: a menu
  hover_item = 2,     // index: an item of the active menu
  move_over_item = 3, // index: an item of the active menu
  release_item = 4,   // index: an item of the active menu
  close = 5,
  toggle_bar = 6,
  focus_title = 7,  // index: a menu
  alt_down = 8,
  alt_up = 9,
  alt_with_key = 10,
  up = 11,
  down = 12,
  left = 13,
  right = 14,
  home = 15,
  end = 16,
  escape = 17,
  confirm = 18,
  clear_activated = 19,
  mnemonic = 20,    // index: a character
  type_ahead = 21,  // index: a character
  shortcut = 22,    // index: a key code, with the modifier flags
};

// One event: its number, with a menu or item index, or a character or
// key code, and for shortcuts the four modifier flags.
struct Event {
  std::uint32_t number = 0;
  std::uint32_t index = 0;
  bool command = false, control = false, option = false, shift = false;
};
// A sheet opened: the bar closes and forgets what it held.
struct Reset {};
// A text input of the window took or gave up the keyboard focus.
struct TextFocus {
  bool focused = false;
};

RDV_MESSAGE_LIST(Msg, Event, Reset, TextFocus);

}  // namespace rudivedava::gui::menus::desktop
