#pragma once
// The in-window menu bar's controller: which title is active, whether its
// drop-down is open and which item is highlighted, fed one event at a time
// over a freshly built model. A chosen item comes back as the command the
// window performs; the bar never acts on the window itself.

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/menus/desktop/messages/desktop_messages.hpp"
#include "gui/menus/menus.hpp"
#include "gui/platform/input.hpp"
#include "gui/task/basic_task.hpp"

namespace rudivedava::gui::menus::desktop {

struct State {
  bool active = false;  // a title has the keyboard focus or is open
  std::size_t menu = 0;
  std::optional<std::size_t> highlight;
  bool expanded = false;
  bool text_focus = false;  // a text input had the focus when no menu was active
  bool alt_armed = false;   // Alt went down alone
  bool activated = false;   // the last confirm chose an item
  // The window's own text focus, as its keyboard root last reported it.
  bool field_focused = false;

  // Applies one event to the menus; the command of a chosen item.
  std::optional<Command> handle(const Event& event, const std::vector<Menu>& menus, bool text_focus);
  void reset();
};

// The scroll area of the open drop-down.
inline constexpr std::string_view scroll_id = "desktop-menu";

// What the window is to do: perform the chosen command.
struct Said {
  std::optional<Command> command;
};

struct Update {
  BasicTask<Msg> task;
  Said said;
};

// The menus as the bar shows them now: the model, "Settings…" in File, and
// while a menu is active the edit commands as the focus was before it.
std::vector<Menu> bar_menus(const State& state, const Window& window);
// The same over `items`, the window's `desktop_items` already made.
std::vector<Menu> bar_menus(const State& state, const Window& window, std::vector<Menu> items);

Update update(State& state, const Msg& message, const Window& window);
// The same with the window's `desktop_items` already made.
Update update(State& state, const Msg& message, const Window& window, const std::vector<Menu>& items);

// The bar's keys: F10 opens File (or closes the bar), a lone Alt tap
// activates it, Alt with a letter opens that menu; while it is active the
// arrows, Home, End, Escape, Enter and Space move and choose, a letter is a
// mnemonic or type-ahead, and a Ctrl shortcut closes the bar and goes on to
// the window's keys. `take`: the widgets below do not see the key.
struct KeyOutcome {
  std::optional<Event> event;
  bool take = false;
};
KeyOutcome key_press(const State& state, const platform::KeyPress& press);
// Where a title's mnemonic stands: the byte of its first ASCII letter (the
// size of the title when it has none).
std::size_t mnemonic_at(std::string_view title);
std::optional<Event> key_release(const State& state, const platform::KeyRelease& release);
// A key pressed with Alt held, which a part of the window already took (a
// shortcut): Alt's release is then no tap either.
bool spoils_alt_tap(const platform::KeyPress& press);

}  // namespace rudivedava::gui::menus::desktop
