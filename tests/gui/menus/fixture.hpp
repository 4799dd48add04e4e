#pragma once
// A window as the menus read it: a session of cameras, the first one the
// window's, and the flags a test turns on.
#include <string>
#include <vector>

#include "gui/menus/menus.hpp"

namespace rudivedava::gui::menus::testing {

struct Fixture {
  session::SessionSnapshot snapshot;
  std::vector<Pending> awaited;
  bool connected = true;
  std::vector<std::string> scanners;  // cameras that scan paper
  Window w{.snapshot = snapshot, .actor = "gui-window"};

  explicit Fixture(std::size_t cameras = 1) {
    for (std::size_t i = 0; i < cameras; ++i) {
      session::CameraSnapshot c;
      c.info.id = "sim:" + std::to_string(i);
      snapshot.cameras.push_back(c);
    }
  }
  session::CameraSnapshot& camera(std::size_t i = 0) { return snapshot.cameras[i]; }
  // The window as the test left it.
  const Window& window() {
    w.connected = connected && !snapshot.cameras.empty() ? &snapshot.cameras[0] : nullptr;
    w.awaited = awaited;
    w.capabilities = [this](const types::CameraInfo& info) {
      types::Capabilities c;
      for (const auto& s : scanners) c.document_scanner = c.document_scanner || s == info.id;
      return c;
    };
    return w;
  }
};

// The item with the title (or its other title), anywhere in the menus.
inline const Item* find(const std::vector<Menu>& menus, std::string_view title) {
  for (const Menu& m : menus)
    for (const auto& item : m.items)
      if (item && item->title == title) return &*item;
  return nullptr;
}

}  // namespace rudivedava::gui::menus::testing
