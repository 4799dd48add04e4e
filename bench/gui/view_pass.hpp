#pragma once
// One view pass of a 1280x840 workbench window as the loop makes it after
// a message: the view, its diff, layout and the drawing, recorded.

#include <benchmark/benchmark.h>

// The window before the drawing list: its header names the process's
// thread pool as `runtime::`, which the loop's namespace would shadow.
#include "gui/workbench/workbench.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/display_list.hpp"

namespace rdv_bench {

inline void view_pass(rudivedava::gui::Workbench& w, rudivedava::gui::platform::fake::Shell& shell,
                      rudivedava::gui::ui::Tree& tree) {
  using namespace rudivedava::gui;
  auto root = w.view(w.window);
  ui::Context ctx{shell.shaper(), w.theme(w.window), &shell.clipboard(), w.now};
  ui::diff(tree, *root);
  ui::Node node = root->layout(tree, {{0, 0}, {1280, 840}}, ctx);
  ui::place(node);
  rudivedava::gui::runtime::Recorder recorder;
  root->draw(tree, node, ctx, recorder);
  auto list = recorder.take();
  benchmark::DoNotOptimize(list);
}

}  // namespace rdv_bench
