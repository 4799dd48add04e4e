/*
 * Flattens the window's menus into the entry list that the desktop's global menu takes, and turns
 * a click there back into a command. Syncing builds both lists in one pass, shows the entries and
 * keeps the commands inside the click handler. The lists grow in step, so an entry's id less one
 * is the index of its command, and the handler needs no access to the menus themselves.
 */
#include "gui/workbench/menus/native.hpp"

#include <utility>

#include "gui/message/message.hpp"
#include "gui/runtime/subscriptions/windows.hpp"

namespace rudivedava::gui::menus::native {

std::string label(std::string_view title, bool mnemonic) {
  std::string out;
  if (mnemonic && !title.empty()) out += '_';
  for (char c : title) {
    // A single underscore marks the mnemonic, so one in the title is written twice: "a_b" becomes
    // "a__b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::vector<std::string> shortcut(const keys::Chord& chord) {
  namespace code = keys::code;
  std::vector<std::string> out;
  // Command and control share one name, so a chord holding both still gives a single "Control".
  if (chord.command || chord.control) out.emplace_back("Control");
  if (chord.option) out.emplace_back("Alt");
  if (chord.shift) out.emplace_back("Shift");
  // The desktop's key names (X11 keysym names) for what is not a letter or digit.
  switch (chord.key) {
    case code::F1: out.emplace_back("F1"); break;
    case code::F5: out.emplace_back("F5"); break;
    case code::F11: out.emplace_back("F11"); break;
    case code::Enter: out.emplace_back("Return"); break;
    case code::Escape: out.emplace_back("Escape"); break;
    case code::Space: out.emplace_back("space"); break;
    case code::Left: out.emplace_back("Left"); break;
    case code::Right: out.emplace_back("Right"); break;
    case code::PageUp: out.emplace_back("Page_Up"); break;
    case code::PageDown: out.emplace_back("Page_Down"); break;
    case '=': out.emplace_back("equal"); break;
    case '+': out.emplace_back("plus"); break;
    case '-': out.emplace_back("minus"); break;
    case ',': out.emplace_back("comma"); break;
    case '.': out.emplace_back("period"); break;
    case '/': out.emplace_back("slash"); break;
    // An ASCII key stands for itself. Any other key also clears the modifiers added above, which
    // would name no key by themselves.
    default:
      if (chord.key < 0x80) out.emplace_back(1, static_cast<char>(chord.key));
      else out.clear();  // a key the desktop could not name: no shortcut shown
  }
  return out;
}

Export export_of(std::span<const Menu> menus) {
  Export out;
  auto add = [&](platform::GlobalMenuEntry e, std::optional<Command> command) {
    // The id is taken before the push, so the first entry gets 1. A menu with an item, a separator
    // and an item takes 1 to 4, and the next menu 5.
    e.id = static_cast<std::int32_t>(out.entries.size() + 1);
    out.entries.push_back(std::move(e));
    out.commands.push_back(command);
    return out.entries.back().id;
  };
  for (const Menu& menu : menus) {
    const auto parent = add({.label = label(menu.title, true), .submenu = true}, std::nullopt);
    for (const auto& item : menu.items) {
      if (!item) {
        add({.parent = parent, .separator = true}, std::nullopt);
        continue;
      }
      platform::GlobalMenuEntry e{.parent = parent, .label = label(item->title, false), .enabled = item->enabled};
      // Left unset for a plain item, which keeps it distinct from a checkable one that is off.
      if (item->checkable || item->checked) e.checked = item->checked;
      if (item->key) e.shortcut = shortcut(*item->key);
      add(std::move(e), item->command);
    }
  }
  return out;
}

bool send(const Command& command) {
  return events().send(Message(msg::MenuCommand{command.kind, command.payload}));
}

void sync(platform::GlobalMenu& global, platform::WindowId window, std::span<const Menu> menus) {
  Export e = export_of(menus);
  // When the menu is not shown, the handler set by an earlier call stays in place.
  if (!global.show(window, e.entries)) return;
  global.on_clicked = [commands = std::move(e.commands)](std::int32_t id) {
    if (id < 1 || static_cast<std::size_t>(id) > commands.size()) return;
    // Submenus and separators hold no command, so their ids do nothing.
    if (const auto& c = commands[static_cast<std::size_t>(id - 1)]) send(*c);
  };
}

}  // namespace rudivedava::gui::menus::native
