// Prints the desktop settings the workbench reads, once at start and again
// once the refresh has brought in what the test changed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <string>

#include "gui/platform/qt/desktop_settings.hpp"

namespace gui = rudivedava::gui;

namespace {
std::string text(const gui::platform::AccessibilityPrefs& p) {
  char line[128];
  std::snprintf(line, sizeof line, "reduce_motion=%d reduce_transparency=%d increase_contrast=%d legacy_scrollers=%d",
                p.reduce_motion, p.reduce_transparency, p.increase_contrast, p.legacy_scrollers);
  return line;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The first answers may take a while on a loaded machine; how long the
  // workbench waits for them is not what this checks.
  gui::platform::qt::DesktopSettings settings(std::chrono::milliseconds(10000));
  std::printf("%s\n", text(settings.current()).c_str());
  // Each ask waits only 250 ms, which a loaded machine can miss: ask again
  // until the portal answers.
  QElapsedTimer t;
  t.start();
  auto title = settings.title_double_click();
  while (!title && t.elapsed() < 20000) title = settings.title_double_click();
  std::printf("title=%s\n", title.value_or("toggle").c_str());
  std::fflush(stdout);
  // The test changes the settings and says what the portal now answers; the
  // background refresh must bring all of it in. Its answers arrive one by
  // one, so wait for the whole of it rather than the first difference.
  std::string expected;
  std::getline(std::cin, expected);
  t.restart();
  auto now = settings.current();
  while (text(now) != expected && t.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
    now = settings.current();
  }
  std::printf("%s\n", text(now).c_str());
  return 0;
}
