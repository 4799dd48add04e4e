#pragma once
// Qt's loop run until something shows, with a bound.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace rdv_bench {

// Runs Qt's loop until `done`, for at most `most_ms`.
template <class Done>
void until(Done&& done, int most_ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < most_ms) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace rdv_bench
