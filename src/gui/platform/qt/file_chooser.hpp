#pragma once
// File dialogs through the XDG desktop portal's FileChooser on the session
// bus: the desktop shows its own dialog (GTK, KDE or another) and answers
// with the chosen file's URI. Qt without QWidgets has no dialog of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/platform/shell.hpp"

namespace rudivedava::gui::platform::qt {

class PortalFileChooser final : public Dialogs {
 public:
  PortalFileChooser();
  ~PortalFileChooser() override;
  // `parent_window` is the portal's window identifier ("x11:…" or empty).
  void ask(const std::string& parent_window, const FileDialog& dialog,
           std::function<void(std::optional<std::string>)> done);
  void ask_file(WindowId parent, const FileDialog& dialog,
                std::function<void(std::optional<std::string>)> done) override;
  // The portal identifier of a window; set by the shell.
  std::function<std::string(WindowId)> window_identifier;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::gui::platform::qt
