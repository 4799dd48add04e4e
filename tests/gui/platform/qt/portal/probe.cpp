// Prints the desktop settings the workbench reads, once at start and again
// after the test changed them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <string>

#include "gui/platform/qt/desktop_settings.hpp"

namespace gui = rudivedava::gui;

namespace {
void print(const gui::platform::AccessibilityPrefs& p) {
  std::printf("reduce_motion=%d reduce_transparency=%d increase_contrast=%d legacy_scrollers=%d\n", p.reduce_motion,
              p.reduce_transparency, p.increase_contrast, p.legacy_scrollers);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gui::platform::qt::DesktopSettings settings(std::chrono::milliseconds(2000));
  print(settings.current());
  std::printf("title=%s\n", settings.title_double_click().value_or("toggle").c_str());
  std::fflush(stdout);
  // Wait for the test to change the settings, then let the background
  // refresh bring them in.
  std::string line;
  std::getline(std::cin, line);
  QElapsedTimer t;
  t.start();
  auto last = settings.current();
  while (t.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto now = settings.current();
    if (!(now == last)) {
      last = now;
      break;
    }
    QThread::msleep(20);
  }
  print(last);
  return 0;
}
