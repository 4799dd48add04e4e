// Asks the desktop portal for four files and prints each answer, one per line.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <deque>

#include "gui/platform/qt/file_chooser.hpp"

namespace gui = rudivedava::gui;
using gui::platform::FileDialog;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gui::platform::qt::PortalFileChooser chooser;
  std::deque<FileDialog> asks = {
      {FileDialog::Kind::open_file, "Open", "/data/caps", "", {{"Images", {"png", "jpg"}}}},
      {FileDialog::Kind::save_file, "Save", "", "frame 1.tiff", {}},
      {FileDialog::Kind::choose_folder, "Folder", "", "", {}},
      {FileDialog::Kind::open_file, "cancel", "", "", {}},
  };
  std::function<void()> next = [&] {
    if (asks.empty()) return QCoreApplication::quit();
    FileDialog d = asks.front();
    asks.pop_front();
    chooser.ask("", d, [&](std::optional<std::string> path) {
      std::printf("%s\n", path ? ("'" + *path + "'").c_str() : "cancelled");
      std::fflush(stdout);
      QTimer::singleShot(0, next);
    });
  };
  QTimer::singleShot(0, next);
  QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
  return app.exec();
}
