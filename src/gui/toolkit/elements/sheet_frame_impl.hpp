#pragma once
// The sheet frame for any message type: included by a sheet built in its
// own message (and by the frame's library, which builds the root
// message's once).

#include "gui/toolkit/elements/sheet_frame.hpp"

#include <algorithm>
#include <any>
#include <string>
#include <typeindex>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/keys/keys.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/ui/wrapper.hpp"
#include "gui/toolkit/wrappers/default_action.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"

namespace rudivedava::gui {

namespace sheet_detail {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// What the body's scroll area tells the sheet whenever it differs from
// what the sheet last stored (`held`): whether it is scrolled away from its
// start, and whether its content fits the room it has (nothing to scroll:
// the body is pinned). Scrolls an operation made (keys, focus moves) and a
// content that grew or shrank are told with the next event the body sees.
template <class M>
class BodyReport final : public ui::Wrapper<M> {
 public:
  struct Told {
    std::function<M(bool)> told;
    bool held = false;
  };
  BodyReport(Element<M> area, Told scrolled, Told pinned)
      : ui::Wrapper<M>(std::move(area)), scrolled_(std::move(scrolled)), pinned_(std::move(pinned)) {}
  Outcome<M> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                    bool captured) const override {
    auto out = this->content_->update(tree, event, node, context, captured);
    const auto& s = std::any_cast<const ui::ScrollState&>(tree.state);
    const bool away = s.offset.y > 0 || s.offset.x > 0;
    if (scrolled_.told && away != scrolled_.held) out.published.push_back(scrolled_.told(away));
    const bool fits = s.max_offset().y <= 0;
    if (pinned_.told && fits != pinned_.held) out.published.push_back(pinned_.told(fits));
    return out;
  }

 private:
  Told scrolled_, pinned_;
};

// The tallest the sheet has been while it showed the same title.
struct FrameHeight {
  std::string title;
  float tallest = 0;
};

// Header, band and footer take their height first; the body gets what is
// left below the maximum, and no more than it needs, so a short sheet is
// only as tall as its content. Once shown, a sheet keeps its height while
// its content changes (an error line going, a status coming): it grows
// when it must but never shrinks under the pointer until its title
// changes, the room left at the body's end and the footer staying put.
template <class M>
class Frame final : public ui::Group<M> {
 public:
  Frame(std::vector<Element<M>> top, Element<M> body, std::vector<Element<M>> bottom, float width,
        float max_height, float min_height, std::string title)
      : top_(top.size()),
        bottom_(bottom.size()),
        width_(width),
        max_height_(std::max(0.0f, max_height)),
        min_height_(std::max(0.0f, min_height)),
        title_(std::move(title)) {
    for (auto& e : top) this->children_.push_back(std::move(e));
    this->children_.push_back(std::move(body));
    for (auto& e : bottom) this->children_.push_back(std::move(e));
  }
  std::type_index tag() const override { return typeid(FrameHeight); }
  std::any make_state() const override { return FrameHeight{title_}; }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node node = natural(tree, limits, context);
    auto* held = std::any_cast<FrameHeight>(&tree.state);
    if (!held) return node;
    if (held->title != title_) *held = FrameHeight{title_};
    const float max_h = std::min(max_height_, limits.max.height);
    const float natural_h = node.bounds.height;
    const float kept = std::min(held->tallest, max_h);
    held->tallest = std::max(held->tallest, natural_h);
    if (kept <= natural_h) return node;
    // The footer stays at the bottom of the kept height.
    for (std::size_t i = top_ + 1; i < node.children.size(); ++i) node.children[i].move_by({0, kept - natural_h});
    node.bounds.height = kept;
    return node;
  }

 private:
  ui::Node natural(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const {
    const float width = std::min(width_, limits.max.width);
    const float max_h = std::min(max_height_, limits.max.height);
    ui::Node node;
    node.children.resize(this->children_.size());
    float used = 0;
    auto fixed = [&](std::size_t i) {
      node.children[i] = this->children_[i]->layout(tree.children[i], {{width, 0}, {width, std::max(0.0f, max_h - used)}}, context);
      used += node.children[i].bounds.height;
    };
    for (std::size_t i = 0; i < top_; ++i) fixed(i);
    for (std::size_t i = top_ + 1; i < this->children_.size(); ++i) fixed(i);
    node.children[top_] = this->children_[top_]->layout(tree.children[top_], {{width, 0}, {width, std::max(0.0f, max_h - used)}}, context);
    // A body shorter than the least height takes what is missing below it.
    const float least = std::min(min_height_, max_h);
    if (const float missing = least - used - node.children[top_].bounds.height; missing > 0)
      node.children[top_].bounds.height += missing;
    float at = 0;
    for (auto& c : node.children) {
      c.move_by({0, at});
      at += c.bounds.height;
    }
    node.bounds = {0, 0, width, std::min(at, max_h)};
    return node;
  }

  std::size_t top_, bottom_;
  float width_, max_height_, min_height_;
  std::string title_;
};

// A 1 px line in the divider colour of the window's theme.
template <class M>
class Rule final : public ui::Widget<M> {
 public:
  explicit Rule(bool visible) : visible_(visible) {}
  ui::Node layout(ui::Tree&, const ui::Limits& limits, ui::Context&) const override {
    const Size s = limits.resolve(Length::fill(), Length::fixed(1), {});
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const ui::Tree&, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    if (visible_) r.fill_rect(node.bounds, style::divider(context.theme).color);
  }

 private:
  bool visible_;
};

template <class M>
std::unique_ptr<button::Button<M>> header_button(Icon which, const Palette& p, std::string label,
                                                       std::optional<M> message) {
  auto b = std::make_unique<button::Button<M>>(icon<M>(which, p.text_secondary, 14));
  b->padding = 6;
  b->style = style::plain;
  b->label = std::move(label);
  b->on_press = std::move(message);
  return b;
}

}  // namespace sheet_detail

template <class M>
ui::Element<M> inset(std::type_identity_t<ui::Element<M>> content, float top, float right, float bottom, float left) {
  using ui::Length;
  auto row = ui::row<M>();
  row->width = Length::fill();
  row->push(std::make_unique<ui::Space<M>>(Length::fixed(left), Length::shrink()));
  row->push(std::move(content));
  row->push(std::make_unique<ui::Space<M>>(Length::fixed(right), Length::shrink()));
  row->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto col = ui::column<M>();
  col->width = Length::fill();
  col->push(std::make_unique<ui::Space<M>>(Length::shrink(), Length::fixed(top)));
  col->push(std::move(row));
  col->push(std::make_unique<ui::Space<M>>(Length::shrink(), Length::fixed(bottom)));
  return col;
}

template <class M>
ui::Element<M> sheet(BasicSheet<M> s) {
  using namespace sheet_detail;
  using platform::Font;
  using platform::FontFamily;
  using platform::FontWeight;
  using ui::Length;
  const Palette& p = s.palette;
  auto header = ui::row<M>();
  header->spacing = 10;
  header->cross = ui::Align::center;
  header->width = Length::fill();
  std::vector<Length> lengths;
  if (s.back_message) {
    header->push(tip<M>(header_button<M>(Icon::caret_left, p, "Back",
                                   s.back_enabled ? std::move(s.back_message) : std::nullopt),
                     "Back"));
    lengths.push_back(Length::shrink());
  }
  if (s.icon) {
    header->push(icon<M>(*s.icon, p.accent, 24));
    lengths.push_back(Length::shrink());
  }
  const Color ink = p.text;
  header->push(accessibility::label::label<M>(
      std::make_unique<ui::Text<M>>(s.title, Font{FontFamily::sans, 22, FontWeight::semibold},
                                          [ink](const Palette&) { return ink; }),
      platform::Role::heading, s.title));
  lengths.push_back(Length::shrink());
  header->push(std::make_unique<ui::Space<M>>(Length::fill(), Length::shrink()));
  lengths.push_back(Length::fill());
  auto close = header_button<M>(Icon::x, p, fmt::format("Close {}", s.title),
                             s.close_enabled ? std::optional<M>(std::move(s.close_message)) : std::nullopt);
  close->id = ui::named_id("sheet-close");
  header->push(tip<M>(std::move(close), keys::hint(keys::Action::close_panel, "Close", 2)));
  lengths.push_back(Length::shrink());
  header->main_lengths = std::move(lengths);

  std::vector<Element<M>> top;
  top.push_back(inset<M>(std::move(header), 24, 24, 13, 24));
  if (s.band) top.push_back(inset<M>(std::move(*s.band), 0, 24, 14, 24));
  top.push_back(std::make_unique<Rule<M>>(s.header_rule));

  auto body_col = ui::column<M>();
  body_col->width = Length::fill();
  // An empty lead takes no room: the column has no spacing.
  if (s.lead) body_col->push(s.lead(true));
  body_col->push(std::move(s.content));
  auto scroll = std::make_unique<ui::Scrollable<M>>(inset<M>(std::move(body_col), 0, 24, 24, 24));
  scroll->id = ui::named_id("sheet-body");
  scroll->style = style::sheet_scroll;
  scroll->bar_width = 10;
  scroll->height = Length::shrink();
  scroll->anchor_end = s.body_anchored;
  Element<M> body = std::move(scroll);
  if (s.on_scrolled || s.on_pinned)
    body = std::make_unique<BodyReport<M>>(std::move(body), typename BodyReport<M>::Told{std::move(s.on_scrolled), s.header_rule},
                                           typename BodyReport<M>::Told{std::move(s.on_pinned), s.pinned.value_or(false)});
  if (s.pinned) body = std::make_unique<wrappers::pinned_body::PinnedBody<M>>(std::move(body), *s.pinned);

  std::vector<Element<M>> bottom;
  if (s.footer) {
    bottom.push_back(std::make_unique<Rule<M>>(true));
    bottom.push_back(inset<M>(std::move(*s.footer), 12, 24, 12, 24));
  }
  auto frame = std::make_unique<Frame<M>>(std::move(top), std::move(body), std::move(bottom), s.width, s.max_height,
                                       s.min_height, s.title);
  auto card = std::make_unique<ui::Container<M>>(std::move(frame));
  auto keyed = std::make_unique<wrappers::keyboard_scroll::KeyboardScroll<M>>(
      ui::named_id("sheet-body"), ui::styled<M>(std::move(card), style::sheet_card));
  keyed->from_end = s.body_anchored;
  auto with_default =
      std::make_unique<wrappers::default_action::DefaultAction<M>>(std::move(s.default_message), std::move(keyed));
  // Nothing behind an open sheet can be reached until it closes.
  return accessibility::group::group<M>(std::move(with_default), platform::Role::dialog, s.title, true);
}

}  // namespace rudivedava::gui
