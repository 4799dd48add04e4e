#pragma once
// The one Qt application of a test process, on the offscreen platform, and a
// wait on Qt's loop for a condition.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "gui/platform/qt/qt.hpp"

namespace rudivedava::gui::testing {

inline platform::qt::Shell& shell() {
  static int argc = 1;
  static char name[] = "rudivedava-test";
  static char* argv[] = {name, nullptr};
  static platform::qt::Shell* s = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new platform::qt::Shell(argc, argv);
  }();
  return *s;
}

// Runs Qt's loop until `done` holds (at most five seconds).
template <class Done>
bool settle(Done&& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace rudivedava::gui::testing
