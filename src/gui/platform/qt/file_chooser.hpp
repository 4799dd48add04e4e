#pragma once
// File dialogs through the XDG desktop portal's FileChooser on the session
// bus: the desktop shows its own dialog (GTK, KDE or another) and answers
// with the chosen file's URI. Where no portal answers (a bare window
// manager, a desktop without one) Qt's own file dialog is shown instead,
// over the window that asked; when neither can be shown the window is told.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/platform/shell.hpp"

class QWindow;

namespace rudivedava::gui::platform::qt {

class PortalFileChooser final : public Dialogs {
 public:
  using Answer = std::function<void(std::optional<std::string>)>;
  // Answers a dialog the portal could not show, with the reason.
  using Instead = std::function<void(Answer, std::string)>;
  PortalFileChooser();
  ~PortalFileChooser() override;
  // `parent_window` is the portal's window identifier ("x11:…" or empty);
  // without `instead` a dialog the portal cannot show answers as cancelled.
  void ask(const std::string& parent_window, const FileDialog& dialog, Answer done, Instead instead = {});
  // The portal's dialog, else Qt's own, else the window is told.
  void ask_file(WindowId parent, const FileDialog& dialog, Answer done) override;
  // The portal identifier of a window; set by the shell.
  std::function<std::string(WindowId)> window_identifier;
  // The window a dialog was asked for, for Qt's own dialog; set by the shell.
  std::function<QWindow*(WindowId)> window;
  // No dialog could be shown for the window, and why; set by the shell.
  std::function<void(WindowId, std::string)> unavailable;
  // Qt's own dialog over the window (none: centred), answered once;
  // false when it cannot be made here (no widgets application).
  bool ask_qt(QWindow* parent, const FileDialog& dialog, Answer done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rudivedava::gui::platform::qt
