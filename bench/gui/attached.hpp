#pragma once
// A loop attached to the benchmarks' one shell for as long as a benchmark
// function runs. Google Benchmark calls a function several times (to size
// its iterations), and each call's loop dies when it returns: on leaving,
// the shell is handed a handler that ignores events, so a window opened by
// the next call is never reported to a loop that is gone.

#include "gui/platform/qt/qt.hpp"
#include "gui/platform/shell.hpp"

namespace rdv_bench {

class Attached {
 public:
  Attached(rudivedava::gui::platform::qt::Shell& shell, rudivedava::gui::platform::EventHandler& loop) : shell_(shell) {
    shell_.attach(loop);
  }
  ~Attached() { shell_.attach(none()); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  struct Ignore final : rudivedava::gui::platform::EventHandler {
    void on_event(const rudivedava::gui::platform::Event&) override {}
    void draw(rudivedava::gui::platform::WindowId, rudivedava::gui::platform::Renderer&) override {}
  };
  static Ignore& none() {
    static Ignore ignore;
    return ignore;
  }
  rudivedava::gui::platform::qt::Shell& shell_;
};

}  // namespace rdv_bench
