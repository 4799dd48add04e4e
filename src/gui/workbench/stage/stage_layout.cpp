/*
 * Arranges the camera window's body from ready-made parts and the animated values. body() picks
 * the arrangement by width: from kWideWidth up, the side panels stand in a row with the centre,
 * and below it they are stacked over the centre by slide_over. In both cases centre() builds the
 * middle column. The parts are move-only and are taken out of Slots as they are placed, so each
 * can be used once per pass. The visibility of each part is decided before it is moved.
 */
#include "gui/workbench/stage/stage_layout.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/keys/keys.hpp"
#include "gui/stage/flash.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::stage {

namespace {

using platform::Font;
using platform::FontFamily;
using ui::Element;
using ui::Length;

constexpr Color kBright = Color::rgb8(0xF5, 0xF5, 0xF7);

// Scales the alpha the colour already has instead of replacing it, so a half-transparent colour at
// a = 0.5 ends at a quarter.
Color with_alpha(Color c, float a) {
  c.a *= a;
  return c;
}

Element<Message> space(Length w, Length h) { return std::make_unique<ui::Space<Message>>(w, h); }

// A fixed-size box for a panel: its width, the full height.
Element<Message> sized(Element<Message> content, Length w, Length h) {
  auto c = std::make_unique<ui::Container<Message>>(std::move(content));
  c->width = w;
  c->height = h;
  return c;
}

// Lays the child out with as much height as it wants, reports `height` and
// draws only what falls inside it.
class Clip final : public ui::Widget<Message> {
 public:
  Clip(Element<Message> content, float height) : content_(std::move(content)), height_(height) {}
  std::span<const Element<Message>> children() const override { return only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Limits inner = limits;
    // The child is offered at least the toolbar's height even when less room is left, and no
    // minimum, so it lays itself out unsqueezed while the cut closes over it.
    inner.max.height = std::max(limits.max.height, kToolbarHeight);
    inner.min.height = 0;
    ui::Node child = content_->layout(tree.children[0], inner, context);
    const float w = std::clamp(child.bounds.width, limits.min.width, limits.max.width);
    // Reports the smaller of the cut and the child's own height. A 45 px child cut to 30 takes 30
    // in the column, and a 20 px child cut to 30 takes 20.
    ui::Node node{{0, 0, w, std::min(height_, child.bounds.height)}, {}};
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    // The child's node keeps its full height, so without this clip it would paint over what lies
    // below.
    r.push_clip(node.bounds);
    content_->draw(tree.children[0], node.children[0], context, r);
    r.pop_clip();
  }
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& e, const ui::Node& node, ui::Context& context,
                              bool captured) const override {
    // Pointer events below the cut belong to nobody here.
    if (const auto* p = std::get_if<platform::ButtonPressed>(&e); p && !node.bounds.contains({p->x, p->y})) return {};
    // Only presses are tested against the cut; moves, releases and the rest reach the child
    // wherever they happen.
    return content_->update(tree.children[0], e, node.children[0], context, captured);
  }

 private:
  Element<Message> content_;
  float height_;
};

// Fades by a alone: text and card both take it as their alpha, and the gap above uses it for the
// slide.
Element<Message> hint_pill(float a, bool moving) {
  auto label = std::make_unique<ui::Text<Message>>(panels_hint_text(), Font{FontFamily::sans, 12},
                                                   [a](const Palette&) { return with_alpha(kBright, a); });
  // 5 above and below, 12 at the sides: a row pads the sides, the box the rest.
  auto padded = ui::row<Message>();
  padded->push(space(Length::fixed(7), Length::fixed(0)));
  padded->push(std::move(label));
  padded->push(space(Length::fixed(7), Length::fixed(0)));
  auto box = std::make_unique<ui::Container<Message>>(std::move(padded));
  box->padding = 5;
  auto card = ui::styled<Message>(std::move(box), [a](const Theme&) { return style::hud_card(a); });
  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->cross = ui::Align::center;
  // While moving, the gap grows from 10 px at a = 0 to 16 px at a = 1; without motion it is 16
  // throughout and only the fade is left.
  col->push(space(Length::fixed(0), Length::fixed(moving ? 16 - (1 - a) * 6 : 16)));
  col->push(std::move(card));
  return col;
}

// The centre column: status strip over the stage (with the hint above
// both), the activity drawer, the toolbar.
Element<Message> centre(const Animations& a, Slots& slots, Element<Message> stage) {
  // Slots come by reference and the used ones are moved out, which leaves the caller's slots
  // empty.
  auto upper = ui::column<Message>();
  upper->width = Length::fill();
  upper->height = Length::fill();
  // Grown together with the pushes, so that the entry at each index belongs to the child at that
  // index whether or not there is a status strip.
  std::vector<Length> lengths;
  if (slots.status) {
    upper->push(std::move(slots.status));
    lengths.push_back(Length::shrink());
  }
  upper->push(std::move(stage));
  lengths.push_back(Length::fill());
  upper->main_lengths = std::move(lengths);
  auto stack = std::make_unique<ui::Stack<Message>>();
  stack->push(std::move(upper));
  // The hint lies in a stack over the status strip and the stage, so showing it does not shift
  // either of them. Below a hundredth it is left out altogether.
  if (a.hint > 0.01f) stack->push(hint_pill(a.hint, a.moving));

  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->height = Length::fill();
  col->push(sized(std::move(stack), Length::fill(), Length::fill()));
  col->main_lengths = {Length::fill()};
  // Half a pixel or less is treated as closed, which keeps an empty sliver out of the column at
  // the end of the animation.
  if (const float h = drawer_height(a); h > 0.5f && slots.activity)
    col->push(sized(std::move(slots.activity), Length::fill(), Length::fixed(h)));
  // Near 1 the toolbar goes in as it is, near 0 it is left out, and between them it is clipped in
  // proportion: at chrome 0.4 it shows the top 40% of its height.
  if (slots.toolbar) {
    if (a.chrome > 0.999f)
      col->push(std::move(slots.toolbar));
    else if (a.chrome > 0.001f)
      col->push(clipped(std::move(slots.toolbar), kToolbarHeight * a.chrome));
  }
  return col;
}

}  // namespace

std::string panels_hint_text() {
  return fmt::format("Press {} or {} to show the panels", keys::shortcut_text({.key = 'f'}, keys::linux_platform),
                     keys::shortcut_text({.key = keys::code::Escape}, keys::linux_platform));
}

ui::Element<Message> stage_overlay(ui::Element<Message> element, Color color, float progress) {
  return flash_veil(std::move(element), color, 0, progress);
}

ui::Element<Message> slide_over(ui::Element<Message> panel, bool right, float width, float chrome,
                                const Palette& palette) {
  auto box = std::make_unique<ui::Container<Message>>(std::move(panel));
  box->width = Length::fixed(width);
  box->height = Length::fill();
  // The panel floats over the picture, so it needs an opaque ground of its own.
  box->background = palette.background;
  // Presses on the panel stay with it, not with the stage beneath.
  auto solid = std::make_unique<ui::PointerArea<Message>>(std::move(box), std::nullopt);
  const style::ContainerStyle edge{std::nullopt, std::nullopt, {}, style::Shadow{palette.scrim, {-4, 0}, 24}};
  auto shadowed = ui::styled<Message>(std::move(solid), [edge](const Theme&) { return edge; });
  // Insets: 40 at the top for the drag strip, the toolbar's height below.
  auto col = ui::column<Message>();
  col->height = Length::fill();
  col->push(space(Length::fixed(0), Length::fixed(40)));
  col->push(std::move(shadowed));
  // The gap shrinks with the toolbar, so the panel's lower edge follows it down; the clamp keeps
  // an animation that overshoots from making the gap negative or too tall.
  col->push(space(Length::fixed(0), Length::fixed(kToolbarHeight * std::clamp(chrome, 0.0f, 1.0f))));
  col->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto place = std::make_unique<ui::Container<Message>>(std::move(col));
  place->width = Length::fill();
  place->height = Length::fill();
  place->align_x = right ? ui::Align::end : ui::Align::start;
  return place;
}

ui::Element<Message> clipped(ui::Element<Message> element, float height) {
  return std::make_unique<Clip>(std::move(element), height);
}

// Takes the label by value and uses one text for both what is shown and what is read out.
ui::Element<Message> ghost_button(std::string label, std::optional<Message> on_press) {
  auto b = button::labelled<Message>(label, Font{FontFamily::sans, 13});
  b->on_press = std::move(on_press);
  b->padding = Padding(5, 10);
  b->style = button_style;
  return b;
}

ui::Element<Message> body(float window_width, const Animations& a, Slots slots, ui::Element<Message> stage,
                          const Palette& palette) {
  // Widths are computed even for panels that are not shown; the flags below decide whether they
  // are used.
  const float w_side = panel_width(a.sidebar, a.sidebar_opening);
  const float w_feat = panel_width(a.features, a.features_opening);
  // Needs both the slot and a visible width, so a null element is never placed.
  const bool side = slots.sidebar && panel_visible(a.sidebar, a.sidebar_opening);
  const bool feat = slots.features && panel_visible(a.features, a.features_opening);
  if (window_width >= kWideWidth) {
    auto row = ui::row<Message>();
    row->width = Length::fill();
    row->height = Length::fill();
    // A hidden sidebar leaves an empty box in its place. That keeps the centre as the second
    // child, where the lengths below give it the fill.
    row->push(side ? sized(std::move(slots.sidebar), Length::fixed(w_side), Length::fill())
                   : space(Length::fixed(0), Length::fixed(0)));
    row->push(centre(a, slots, std::move(stage)));
    std::vector<Length> lengths{Length::shrink(), Length::fill()};
    if (feat) {
      row->push(sized(std::move(slots.features), Length::fixed(w_feat), Length::fill()));
      lengths.push_back(Length::shrink());
    }
    row->main_lengths = std::move(lengths);
    return row;
  }
  const float chrome = a.chrome;
  auto stack = std::make_unique<ui::Stack<Message>>();
  // The centre goes in first, so that the panels lie above it. It keeps the full width here, and
  // the panels cover its sides.
  stack->push(centre(a, slots, std::move(stage)));
  if (side) stack->push(slide_over(std::move(slots.sidebar), false, w_side, chrome, palette));
  if (feat) stack->push(slide_over(std::move(slots.features), true, w_feat, chrome, palette));
  return stack;
}

}  // namespace rudivedava::gui::stage
