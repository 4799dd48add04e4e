#pragma once
// A label that shows its text on exactly one line: the first line only, cut
// with "…" at the end or in the middle when it is wider than its space.
// Every candidate is measured with the real shaper, so the shown text is the
// longest that fits; fits are cached per available width.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/platform/accessibility.hpp"
#include "gui/platform/geometry.hpp"
#include "gui/platform/renderer.hpp"
#include "gui/platform/text.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::oneline {

struct Fill {};
struct FillPortion {
  unsigned portion = 1;
};
struct Shrink {};
struct Fixed {
  float pixels = 0;
};
using Width = std::variant<Fill, FillPortion, Shrink, Fixed>;

struct OneLine {
  std::string content;
  platform::Font font;  // font.size is the text size
  Color color;
  Width width = Shrink{};
  bool fill = false;    // take all the width offered, whatever `width` says
  bool middle = false;  // cut in the middle (keep both ends) instead of at the end
};

struct OneLineState {
  bool measured = false;
  float last_width = 0;
  std::optional<std::string> source;  // content as last fitted
  platform::Font source_font;
  bool source_middle = false;
  float line_width = 0;  // the whole first line
  std::string shown;
  platform::ShapedLine paragraph;
  std::uint64_t node_number = accessibility::next_node_number();
  // Shortened (or a line of several): the tip that tells the whole text.
  bool cut = false;
  ui::CutTip tip;
  std::shared_ptr<ui::Tree> tip_tree;
};

struct Limits {
  Size min;
  Size max;
  bool compressed_width = false;  // the parent asks for the content's own width
};

// The first line without a carriage return before its line feed, and whether
// non-blank lines follow.
struct FirstLine {
  std::string_view text;
  bool more = false;
};
FirstLine first_line(std::string_view content);

// Fits the text into `available` and returns the shown text's size.
Size fit(const OneLine& label, OneLineState& state, float available, platform::TextShaper& shaper);
// The label's size within the limits (fitting as needed).
Size layout(const OneLine& label, OneLineState& state, const Limits& limits, platform::TextShaper& shaper);
// Draws the shown text at the top left of `bounds`, clipped to the visible part.
void draw(const OneLine& label, const OneLineState& state, const Rect& bounds, const Rect& viewport,
          platform::Renderer& renderer);

// What the accessibility tree reads: the full text, never the cut one.
platform::Node accessible(const OneLine& label, const Rect& bounds);

// The label as an element of a view.
template <class Msg>
class OneLineElement final : public ui::Widget<Msg> {
 public:
  explicit OneLineElement(OneLine label) : label_(std::move(label)) {}
  std::type_index tag() const override { return typeid(OneLineState); }
  std::any make_state() const override { return OneLineState{}; }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    const Limits l{limits.min, limits.max, false};
    const Size s = oneline::layout(label_, std::any_cast<OneLineState&>(tree.state), l, context.shaper);
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const OneLineState&>(tree.state);
    oneline::draw(label_, s, node.bounds, context.viewport, r);
    if (s.cut) s.tip.schedule(context);
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                          ui::Context& context, bool captured) const override {
    Outcome<Msg> out;
    out.captured = captured;  // a label takes nothing: what was taken before stays taken
    auto& s = std::any_cast<OneLineState&>(tree.state);
    if (s.cut && s.tip.follow(event, node.bounds, context.now)) out.redraw = true;
    return out;
  }
  void overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
               std::vector<ui::Overlay<Msg>>& out) const override {
    auto& s = std::any_cast<OneLineState&>(tree.state);
    if (s.cut) ui::cut_tip_overlay<Msg>(s.tip, s.tip_tree, label_.content, node.bounds, context, out);
  }
  void operate(ui::Tree&, const ui::Node& node, Operation& op, ui::Context&) const override {
    op.text(std::nullopt, node.bounds, label_.content);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    platform::Node n = accessible(label_, node.bounds);
    n.id = std::any_cast<const OneLineState&>(tree.state).node_number;
    out.push_back(std::move(n));
  }

 private:
  OneLine label_;
};

template <class Msg>
ui::Element<Msg> element(OneLine label) {
  return std::make_unique<OneLineElement<Msg>>(std::move(label));
}

}  // namespace rudivedava::gui::oneline
