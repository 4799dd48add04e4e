#pragma once
// A horizontal progress bar: a track and the part of it a value fills, read
// by screen readers as a progress indicator with its value and range.

#include <algorithm>
#include <cmath>

#include "gui/style/views.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {

template <class Msg>
class ProgressBar final : public Widget<Msg> {
 public:
  ProgressBar(float minimum, float maximum, float value) : minimum_(minimum), maximum_(maximum), value_(value) {}
  Length width = Length::fill(), height = Length::fixed(4);
  // The bar's colour; the track and corners come from the theme.
  Color bar{0, 0.48f, 1, 1};
  std::optional<std::string> label;

  // The filled share of the track, 0 to 1; a range without room fills nothing.
  float fraction() const {
    if (!(maximum_ > minimum_) || !std::isfinite(value_)) return 0;
    return std::clamp((value_ - minimum_) / (maximum_ - minimum_), 0.0f, 1.0f);
  }

  std::type_index tag() const override { return typeid(BarState); }
  std::any make_state() const override { return BarState{}; }
  Node layout(Tree&, const Limits& limits, Context&) const override {
    const Size s = limits.resolve(width, height, {0, 0});
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const Tree&, const Node& node, Context& context, platform::Renderer& r) const override {
    const Rect& b = node.bounds;
    const style::ProgressStyle look = style::progress(bar, context.theme);
    r.fill_rect(b, look.track, look.radius);
    const float filled = b.width * fraction();
    if (filled > 0) r.fill_rect({b.x, b.y, filled, b.height}, look.bar, std::min(look.radius, filled / 2));
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    platform::Node n;
    n.id = std::any_cast<const BarState&>(tree.state).node_number;
    n.role = platform::Role::progress_indicator;
    if (label) n.label = *label;
    n.numeric = platform::NumericValue{std::clamp(value_, minimum_, std::max(minimum_, maximum_)), minimum_, maximum_,
                                       std::nullopt};
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  struct BarState {
    std::uint64_t node_number = accessibility::next_node_number();
  };
  float minimum_, maximum_, value_;
};

}  // namespace rudivedava::gui::ui
