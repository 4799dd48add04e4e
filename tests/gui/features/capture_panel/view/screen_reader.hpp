#pragma once
// A panel piece in the loop on the fake shell, read as a screen reader gets
// it: every node of the window's tree, flattened in order.
#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::testing {

using Build = std::function<ui::Element<Message>(const Palette&)>;

struct Show final : runtime::Program {
  Build build;
  Task update(Message) override { return {}; }
  ui::Element<Message> view(WindowId) override {
    auto e = build(Palette::from(theme(0)));
    return e ? std::move(e) : std::make_unique<ui::Space<Message>>(ui::Length::fixed(1), ui::Length::fixed(1));
  }
  std::string title(WindowId) override { return "Panel"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

inline std::vector<platform::Node> nodes_of(Build build, Size window = {284, 1200}) {
  platform::fake::Shell shell;
  Show show;
  show.build = std::move(build);
  const auto w = shell.open_window({.size = window});
  accessibility::RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, show, &bridge);
  loop.start();
  while (shell.pump(loop) > 0) {
  }
  std::vector<platform::Node> out;
  std::function<void(const platform::Node&)> walk = [&](const platform::Node& n) {
    out.push_back(n);
    for (const auto& c : n.children) walk(c);
  };
  walk(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[w]);
  return out;
}

inline const platform::Node* find(const std::vector<platform::Node>& nodes, std::string_view label) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const platform::Node& n) { return n.label == label; });
  return it == nodes.end() ? nullptr : &*it;
}

}  // namespace rudivedava::gui::testing
