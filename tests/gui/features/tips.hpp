#pragma once
// The tooltip a built view shows, read as the tip itself: the pointer rests
// on a point of the laid-out view past the tip's delay, and the lines the
// tip card draws are what it says (not the accessibility description, which
// a tip only feeds).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/fake/fake.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::fixtures {

// The lines of every tip shown once the pointer has rested on `at` for a
// second, in the order the view stacks them; empty when none shows there.
template <class Msg>
std::vector<std::string> tip_lines_at(const ui::Widget<Msg>& root, ui::Tree& tree, const ui::Node& node,
                                      ui::Context& ctx, Point at) {
  root.update(tree, platform::PointerMoved{at.x, at.y}, node, ctx, false);
  ctx.now += std::chrono::seconds(1);
  std::vector<ui::Overlay<Msg>> layers;
  root.overlay(tree, node, ctx, layers);
  std::vector<std::string> lines;
  for (auto& layer : layers) {
    ui::diff(*layer.tree, *layer.element);
    const ui::Node shown = layer.element->layout(*layer.tree, {{0, 0}, {4000, 4000}}, ctx);
    platform::fake::Renderer drawn;
    layer.element->draw(*layer.tree, shown, ctx, drawn);
    for (auto& line : drawn.texts()) lines.push_back(std::move(line));
  }
  return lines;
}

// The tip of the control a screen reader finds by that label, the pointer
// resting on its middle, with the view laid out in `room`.
template <class Msg>
std::vector<std::string> tip_of(const ui::Widget<Msg>& root, Size room, std::string_view label) {
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  ui::Tree tree;
  const ui::Node node = ui::layout_root(root, tree, room, ctx);
  Operation refresh;  // scroll areas learn what they show
  root.operate(tree, node, refresh, ctx);
  std::vector<platform::Node> stack = ui::accessibility_nodes<Msg>(root, tree, node);
  while (!stack.empty()) {
    platform::Node at = std::move(stack.back());
    stack.pop_back();
    if (at.label == label)
      return tip_lines_at(root, tree, node, ctx, {at.bounds.x + at.bounds.width / 2, at.bounds.y + at.bounds.height / 2});
    for (auto& c : at.children) stack.push_back(std::move(c));
  }
  ADD_FAILURE() << "nothing labelled " << label;
  return {};
}

// The lines of a tip joined as one text (a long tip wraps at its width).
inline std::string said(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : " ") + line;
  return out;
}

}  // namespace rudivedava::gui::features::fixtures
