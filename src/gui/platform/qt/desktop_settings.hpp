#pragma once
// The desktop's accessibility display settings, read from the XDG desktop
// portal's Settings interface on the session bus (GNOME's keys and the
// freedesktop contrast key). Reads never block the interface thread after the
// first: later answers arrive in the background and update the cache.

#include <chrono>
#include <memory>

#include "gui/platform/shell.hpp"

namespace rudivedava::gui::platform::qt {

class DesktopSettings {
 public:
  // Reads once and waits at most `first_wait` for the answers, so the first
  // window is drawn with the right settings; no bus or no portal gives all
  // false.
  explicit DesktopSettings(std::chrono::milliseconds first_wait = std::chrono::milliseconds(250));
  ~DesktopSettings();

  // The cached settings; asks the portal again when the last ask is older
  // than a second (the workbench calls this from its periodic refresh).
  AccessibilityPrefs current();
  // GNOME's title-bar double-click action in the workbench's words:
  // "Minimize" or "None"; none for toggling maximize and anything else.
  // Asked anew each time, waiting at most 250 ms.
  std::optional<std::string> title_double_click();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::gui::platform::qt
