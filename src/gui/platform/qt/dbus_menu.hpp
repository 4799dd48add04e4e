#pragma once
// The global menu over D-Bus: a com.canonical.dbusmenu object per window on
// the session bus, registered with com.canonical.AppMenu.Registrar (the
// desktop's application-menu bar) under the window's X11 id. Without a
// registrar on the bus, or a window without an X11 id, nothing is exported.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/platform/global_menu.hpp"

namespace rudivedava::gui::platform::qt {

class DbusMenu final : public GlobalMenu {
 public:
  // `xid` gives a window's X11 id, or none off X11.
  explicit DbusMenu(std::function<std::optional<std::uint32_t>(WindowId)> xid);
  ~DbusMenu() override;
  bool show(WindowId window, std::span<const GlobalMenuEntry> entries) override;
  // The object path of a window's menu.
  static std::string path_of(WindowId window);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::gui::platform::qt
