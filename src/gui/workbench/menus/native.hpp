#pragma once
// The window's menus on the desktop's global menu: the five menus as
// submenus, their items in model order (the ids count menus, items and
// separators from 1 in that order, so an id keeps its item while the model's
// order stays fixed), refreshed by the window after each update it does not
// count as a tick. A chosen item comes back as its menu command through the
// menu's command channel, never waiting: with no channel, or a full one, it
// is dropped.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/menus/menus.hpp"
#include "gui/platform/global_menu.hpp"

namespace rudivedava::gui::menus::native {

struct Export {
  std::vector<platform::GlobalMenuEntry> entries;
  std::vector<std::optional<Command>> commands;  // by id − 1; none for menus and separators
};
Export export_of(std::span<const Menu> menus);

// A label as the global menu reads it: "_" before the mnemonic (a menu's
// first letter), every underscore of the title doubled.
std::string label(std::string_view title, bool mnemonic);
// A key as the global menu reads it: {"Control", "Shift", "z"}.
std::vector<std::string> shortcut(const keys::Chord& chord);

// Sends a chosen item's command to the window without waiting; false when
// it was dropped (no channel runs, or it holds 100 commands not yet taken).
bool send(const Command& command);

// Shows `menus` as `window`'s global menu; chosen items send their command.
void sync(platform::GlobalMenu& global, platform::WindowId window, std::span<const Menu> menus);

}  // namespace rudivedava::gui::menus::native
