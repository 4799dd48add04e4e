// Asks the desktop's file manager service to show a file, as the workbench
// does, and prints what came of it: "absent" when no file manager answers
// on the session bus, "failed=REASON" when it refused, "shown" once the
// stand-in service wrote its record (the second argument).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "gui/platform/qt/dbus_file_manager.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: probe FILE RECORD\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  const rudivedava::gui::platform::qt::FileManager1 file_manager;
  // Asked from a thread of its own, as the window asks, while this thread
  // runs the event loop the answer comes back on.
  std::optional<std::string> failed;
  bool present = false;
  std::thread asking([&] {
    present = file_manager.present();
    if (present) file_manager.show_item(argv[1], [&failed](std::string why) { failed = std::move(why); });
  });
  asking.join();
  if (!present) {
    std::printf("absent\n");
    return 0;
  }
  // The bus may first have to start the service.
  QElapsedTimer t;
  t.start();
  while (!failed && !std::filesystem::exists(argv[2]) && t.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  if (failed) std::printf("failed=%s\n", failed->c_str());
  else if (std::filesystem::exists(argv[2])) std::printf("shown\n");
  else std::printf("no answer\n");
  return 0;
}
