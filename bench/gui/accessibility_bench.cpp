// Screen readers and the 5,000-feature inspector, in one run, each against
// its reference:
// - after one changed value, the window's accessible tree collected (every
//   control's record, the elements' nodes, the window node, the captions
//   named) and compared with the tree published before, against the same
//   walk over the widget tree recording nothing; the nodes whose
//   announcement changes are counted (changed_nodes: the changed value's);
// - with no assistive technology listening, the window's pass after a tick
//   changed a value (view, layout, drawing) with the accessibility bridge,
//   against the same pass in a window without one.

#include <benchmark/benchmark.h>

#include <map>

#include "common/paired.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "inspector.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

using rdv_gui_bench::inspector::Column;
using rdv_gui_bench::inspector::features;

class Nothing final : public Operation {};

// A feature whose row shows in the window: its value box is announced.
constexpr std::size_t kShown = 4;  // the first row of the first category

// What a screen reader is told of a node: what changes in it is announced.
bool announced_alike(const platform::Node& a, const platform::Node& b) {
  return a.label == b.label && a.value == b.value && a.description == b.description && a.focused == b.focused &&
         a.disabled == b.disabled && a.toggled == b.toggled && a.selected == b.selected && a.expanded == b.expanded &&
         a.text_selection == b.text_selection && a.numeric == b.numeric;
}
void index(const platform::Node& n, std::map<std::uint64_t, const platform::Node*>& out) {
  out[n.id] = &n;
  for (const auto& c : n.children) index(c, out);
}
std::size_t changed_nodes(const platform::Node& before, const platform::Node& after) {
  std::map<std::uint64_t, const platform::Node*> was, now;
  index(before, was);
  index(after, now);
  std::size_t changed = 0;
  // A field's runs are read through the field, as the platform announces them.
  for (const auto& [id, n] : now)
    if (auto w = was.find(id); n->role != platform::Role::text_run && (w == was.end() || !announced_alike(*w->second, *n)))
      ++changed;
  return changed;
}

void BM_InspectorTreeCollected_vs_BareWalk(benchmark::State& state) {
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Node node;
  Column c;
  accessibility::Bridge<Message> bridge;
  ui::Element<Message> view = c.view(c.list);
  node = ui::layout_root(*view, tree, {1920, 1080}, ctx);
  auto collect = [&] {
    return bridge.refresh_window(
        1, [&](Operation& op) { view->operate(tree, node, op, ctx); },
        [&] {
          platform::Node w{.id = 1, .role = platform::Role::window, .label = "Rudivedava"};
          w.bounds = {0, 0, 1920, 1080};
          w.children = ui::accessibility_nodes(*view, tree, node);
          return w;
        });
  };
  platform::Node published = collect();
  std::size_t changed = 0;
  int value = 0;
  rdv_bench::paired_prepared(
      state,
      [&] {
        Nothing nothing;
        view->operate(tree, node, nothing, ctx);
      },
      [&] {
        // One value changed since the tree was published: the view made
        // anew and laid out, off the clock.
        auto before = std::exchange(c.list, features(++value, kShown));
        view = c.view(c.list);
        node = ui::layout_root(*view, tree, {1920, 1080}, ctx);
        return before;
      },
      [&](std::vector<genicam::FeatureInfo> before) {
        platform::Node next = collect();
        changed = changed_nodes(published, next);
        published = std::move(next);
        return before;
      });
  state.counters["changed_nodes"] = static_cast<double>(changed);
}
BENCHMARK(BM_InspectorTreeCollected_vs_BareWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The inspector in a window whose clock changes a value every tick.
struct Inspector final : gui::runtime::Program {
  Column column;
  int value = 0;
  Task update(Message m) override {
    if (m.is<msg::SessionChanged>()) column.list = features(++value, kShown);
    return {};
  }
  ui::Element<Message> view(WindowId) override { return column.view(column.list); }
  std::string title(WindowId) override { return "Rudivedava"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override {
    return {timer("tick", std::chrono::milliseconds(100), Message(msg::SessionChanged{}))};
  }
};

struct Window {
  platform::fake::Shell shell;
  Inspector program;
  std::optional<accessibility::RuntimeBridge> bridge;
  std::optional<gui::runtime::Runtime> loop;
  explicit Window(bool with_bridge) {
    shell.open_window({.size = {1920, 1080}});
    static_cast<platform::fake::Accessibility&>(shell.accessibility()).listening = false;
    if (with_bridge) bridge.emplace(shell.accessibility(), &shell);
    loop.emplace(shell, program, bridge ? &*bridge : nullptr);
    loop->start();
    settle();
  }
  void settle() {
    while (shell.pump(*loop) > 0) {
    }
  }
  void tick() {
    shell.fire_timers();
    settle();
  }
};

void BM_InspectorPassWithoutListener_vs_WindowWithoutBridge(benchmark::State& state) {
  // After other benchmarks the heap holds scattered free chunks, and the
  // window made first takes them: it then read 2-5 % slower, whichever of
  // the two it was. A pair made before, and kept, takes them up, so the two
  // measured stand on like memory.
  Window soak_ours(true), soak_bare(false);
  Window ours(true), bare(false);
  rdv_bench::paired(state, [&] { bare.tick(); }, [&] { ours.tick(); });
}
BENCHMARK(BM_InspectorPassWithoutListener_vs_WindowWithoutBridge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
