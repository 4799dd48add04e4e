#pragma once
// A window on the fake shell that stays open over a program: the pointer
// and a screen reader's requests reach it, and what it offers a screen
// reader is read as one list, children after their parent.

#include <functional>
#include <utility>
#include <vector>

#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/runtime/runtime.hpp"

namespace rudivedava::gui::features::fixtures {

inline void flatten(const platform::Node& n, std::vector<platform::Node>& out) {
  out.push_back(n);
  for (const auto& c : n.children) flatten(c, out);
}

template <class Program>
struct OpenWindow {
  platform::fake::Shell shell;
  Program program;
  WindowId w;
  accessibility::RuntimeBridge bridge{shell.accessibility()};
  runtime::Runtime loop;

  // `prepare` sees the program before the window first shows it.
  template <class... Args>
  OpenWindow(Size size, const std::function<void(Program&)>& prepare, Args&&... args)
      : program(std::forward<Args>(args)...), w(shell.open_window({.size = size})), loop(shell, program, &bridge) {
    if (prepare) prepare(program);
    loop.start();
    pump();
  }
  void pump() {
    while (shell.pump(loop) > 0) {
    }
  }
  std::vector<platform::Node> nodes() {
    std::vector<platform::Node> out;
    flatten(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[w], out);
    return out;
  }
};

}  // namespace rudivedava::gui::features::fixtures
