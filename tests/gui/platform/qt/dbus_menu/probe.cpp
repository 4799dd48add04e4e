// Exports a small menu for window 3 (X11 id 0x4a00007) and prints what
// happens: whether it is exported, each click; the first click changes the
// menu (a label, an enabled flag, a check), a click on "Quit" ends.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "gui/platform/qt/dbus_menu.hpp"

using rudivedava::gui::platform::GlobalMenuEntry;

namespace {

std::vector<GlobalMenuEntry> menu(bool changed) {
  return {
      {.id = 1, .label = "_File", .submenu = true},
      {.id = 2, .parent = 1, .label = "Capture and Save", .enabled = !changed, .shortcut = {"Control", "s"}},
      {.id = 3, .parent = 1, .separator = true},
      {.id = 4, .parent = 1, .label = "Quit", .shortcut = {"Control", "q"}},
      {.id = 5, .label = "_View", .submenu = true},
      {.id = 6, .parent = 5, .label = changed ? "Undo Edit ExposureTime" : "Undo", .enabled = changed},
      {.id = 7, .parent = 5, .label = "Show Histogram", .checked = changed},
  };
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  rudivedava::gui::platform::qt::DbusMenu global([](std::uint64_t window) -> std::optional<std::uint32_t> {
    if (window == 3) return 0x4a00007;
    return std::nullopt;
  });
  int clicks = 0;
  global.on_clicked = [&](std::int32_t id) {
    std::printf("clicked %d\n", id);
    std::fflush(stdout);
    if (id == 4) return QCoreApplication::quit();
    if (++clicks == 1) global.show(3, menu(true));
  };
  const auto first = menu(false);
  std::printf("window 3 %s\n", global.show(3, first) ? "exported" : "not exported");
  std::printf("window 9 %s\n", global.show(9, first) ? "exported" : "not exported");
  // A second show of the same entries announces nothing.
  global.show(3, first);
  const bool at_path = QDBusConnection::sessionBus().objectRegisteredAt(QStringLiteral("/MenuBar/3")) != nullptr;
  std::printf("object %s\n", at_path ? "at /MenuBar/3" : "absent");
  std::fflush(stdout);
  if (argc > 1 && std::string(argv[1]) == "--alone") return 0;
  QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
  return app.exec();
}
