#pragma once
// The desktop's global menu: a window's menus shown by the desktop in its own
// bar (a panel's application menu), as a flat list of entries in tree order.
// Only a desktop that runs such a bar takes them; the window's own bar is
// there either way.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rudivedava::gui::platform {

using WindowId = std::uint64_t;  // as the shell counts windows

struct GlobalMenuEntry {
  std::int32_t id = 0;      // > 0; the root is 0
  std::int32_t parent = 0;  // 0 for a top-level menu
  std::string label;        // "_" marks the mnemonic; "__" is a plain underscore
  bool separator = false;
  bool submenu = false;
  bool enabled = true;
  std::optional<bool> checked;        // a check item, on or off
  std::vector<std::string> shortcut;  // {"Control", "s"}: modifiers, then the key's name
  friend bool operator==(const GlobalMenuEntry&, const GlobalMenuEntry&) = default;
};

class GlobalMenu {
 public:
  virtual ~GlobalMenu() = default;
  // Shows `entries` as `window`'s menu, announcing only what changed since
  // the last call. False when the desktop runs no global menu (nothing is
  // exported then).
  virtual bool show(WindowId window, std::span<const GlobalMenuEntry> entries) = 0;
  // Called on the interface thread with the id of an entry the person chose.
  std::function<void(std::int32_t id)> on_clicked;
};

// The platform's global menu, for the window's menus to follow: none until
// a platform that has one provides it (and none again once it ends).
GlobalMenu* global_menu();
void provide_global_menu(GlobalMenu* menu);

}  // namespace rudivedava::gui::platform
