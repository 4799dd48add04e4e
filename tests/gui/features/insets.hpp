#pragma once
// The room a view's fields, pick lists and buttons keep around their text,
// read from the view as built, each by its accessible label. A button's
// sides count its own side padding and the fixed spaces its content row
// puts at both ends. Tooltips are read as the tooltip shows them, not as a
// screen reader hears them.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::fixtures {

// Above and below, left, right.
struct Inset {
  float vertical = 0, left = 0, right = 0;
  friend bool operator==(const Inset&, const Inset&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Inset& i) {
    return os << i.vertical << " above and below, " << i.left << " left, " << i.right << " right";
  }
};
// N above and below, M at each side.
constexpr Inset inset(float vertical, float sides) { return {vertical, sides, sides}; }

template <class W, class Msg, class Match>
const W* find_widget(const ui::Widget<Msg>& root, const Match& match) {
  if (const auto* w = dynamic_cast<const W*>(&root); w && match(*w)) return w;
  for (const auto& child : root.children())
    if (child)
      if (const W* found = find_widget<W>(*child, match)) return found;
  return nullptr;
}

template <class Msg>
const text_input::TextField<Msg>* field_labelled(const ui::Widget<Msg>& root, std::string_view label) {
  return find_widget<text_input::TextField<Msg>>(root, [label](const auto& f) { return f.label == label; });
}

template <class Msg>
const button::Button<Msg>* button_labelled(const ui::Widget<Msg>& root, std::string_view label) {
  return find_widget<button::Button<Msg>>(root, [label](const auto& b) { return b.label && *b.label == label; });
}

template <class Msg>
Inset inset_of(const text_input::TextField<Msg>& field) {
  return {field.input.padding.vertical, field.input.padding.left(), field.input.padding.right()};
}

// The fixed spaces that open and close a button's or box's content
// (through plain containers): a row's at the sides, a column's above and
// below; added to `i`.
template <class Msg>
Inset with_content_room(Inset i, const ui::Widget<Msg>* content) {
  while (const auto* box = dynamic_cast<const ui::Container<Msg>*>(content)) {
    if (box->padding != 0) return i;
    content = box->children()[0].get();
  }
  const auto* row = dynamic_cast<const ui::Linear<Msg>*>(content);
  if (!row || row->children().size() < 3) return i;
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx{shaper, theme};
  const auto size = [&](const ui::Element<Msg>& e) {
    ui::Tree tree;
    if (!dynamic_cast<const ui::Space<Msg>*>(e.get())) return Size{};
    const Rect r = e->layout(tree, ui::Limits{{0, 0}, {1e6f, 1e6f}}, ctx).bounds;
    return Size{r.width, r.height};
  };
  const Size first = size(row->children().front()), last = size(row->children().back());
  i.left += first.width;
  i.right += last.width;
  if (first.height == last.height) i.vertical += first.height;
  return i;
}

// The button's padding, with the fixed spaces that open and close its content.
template <class Msg>
Inset inset_of(const button::Button<Msg>& b) {
  return with_content_room<Msg>({b.padding.vertical, b.padding.left(), b.padding.right()},
                                b.children().empty() ? nullptr : b.children()[0].get());
}

// A padded box's room around its content, counted the same way.
template <class Msg>
Inset inset_of(const ui::Container<Msg>& box) {
  return with_content_room<Msg>(inset(box.padding, box.padding), box.children()[0].get());
}

template <class Msg, class Match>
bool holds(const ui::Widget<Msg>& root, const Match& match) {
  if (match(root)) return true;
  for (const auto& child : root.children())
    if (child && holds(*child, match)) return true;
  return false;
}

// The tooltip text of the innermost tooltip around the first widget that
// `match` takes, as the tooltip shows it; none without one.
template <class Msg, class Match>
std::optional<std::string> tip_around(const ui::Widget<Msg>& root, const Match& match) {
  for (const auto& child : root.children())
    if (child)
      if (auto tip = tip_around(*child, match)) return tip;
  if (const auto* t = dynamic_cast<const ui::Tooltip<Msg>*>(&root); t && holds(root, match)) return t->text();
  return std::nullopt;
}

// The tooltip over the button of that accessible label.
template <class Msg>
std::optional<std::string> button_tip(const ui::Widget<Msg>& root, std::string_view label) {
  return tip_around(root, [label](const ui::Widget<Msg>& w) {
    const auto* b = dynamic_cast<const button::Button<Msg>*>(&w);
    return b && b->label && *b->label == label;
  });
}

// The innermost padded box around the first widget that `match` takes.
template <class Msg, class Match>
const ui::Container<Msg>* box_around(const ui::Widget<Msg>& root, const Match& match) {
  for (const auto& child : root.children())
    if (child)
      if (const auto* box = box_around(*child, match)) return box;
  if (const auto* box = dynamic_cast<const ui::Container<Msg>*>(&root); box && box->padding > 0 && holds(root, match))
    return box;
  return nullptr;
}

// A tree laid out in a room with the fake shaper (half an em a character)
// and placed, kept alive while it is read (rows made at layout live in its
// state).
struct LaidOut {
  platform::fake::Shaper shaper;
  ui::Context ctx;
  ui::Tree tree;
  ui::Node node;
  template <class Msg>
  LaidOut(const ui::Widget<Msg>& root, Size room, const Theme& theme) : ctx{shaper, theme} {
    node = ui::layout_root(root, tree, room, ctx);
  }
  // Every command the renderer gets when the tree draws as it was laid.
  template <class Msg>
  platform::fake::Renderer draw(const ui::Widget<Msg>& root) {
    platform::fake::Renderer r;
    root.draw(tree, node, ctx, r);
    return r;
  }
};
template <class Msg>
struct Placed : LaidOut {
  Placed(const ui::Widget<Msg>& root, Size room, const Theme& theme = style::theme_for(true, false, false))
      : LaidOut(root, room, theme) {}
};

// Where the first widget that `match` takes landed (window positions).
template <class Msg, class Match>
std::optional<Rect> placed_bounds(const ui::Widget<Msg>& root, const Placed<Msg>& laid, const Match& match) {
  const auto walk = [&match](const auto& self, const ui::Widget<Msg>& w, const ui::Node& n) -> std::optional<Rect> {
    if (match(w)) return n.bounds;
    const auto kids = w.children();
    for (std::size_t i = 0; i < kids.size() && i < n.children.size(); ++i)
      if (kids[i])
        if (auto r = self(self, *kids[i], n.children[i])) return r;
    return std::nullopt;
  };
  return walk(walk, root, laid.node);
}

// The text widget showing exactly that text.
template <class Msg>
const ui::Text<Msg>* text_showing(const ui::Widget<Msg>& root, std::string_view shown) {
  return find_widget<ui::Text<Msg>>(root, [shown](const auto& t) { return t.text() == shown; });
}

// The field or button of that label is there and keeps that room.
template <class Msg>
void expect_field_room(const ui::Widget<Msg>& root, std::string_view label, Inset room) {
  const auto* field = field_labelled(root, label);
  ASSERT_TRUE(field) << "no field " << label;
  EXPECT_EQ(inset_of(*field), room) << label;
}
template <class Msg>
void expect_button_room(const ui::Widget<Msg>& root, std::string_view label, Inset room) {
  const auto* b = button_labelled(root, label);
  ASSERT_TRUE(b) << "no button " << label;
  EXPECT_EQ(inset_of(*b), room) << label;
}

// The pick list of that label keeps that room in its box and around each
// row of its menu.
template <class T, class Msg>
void expect_pick_room(const ui::Widget<Msg>& root, std::string_view label, Inset box, Inset menu_row) {
  const auto* list = find_widget<pick_list::Dropdown<T, Msg>>(root, [label](const auto& d) { return d.label == label; });
  ASSERT_TRUE(list) << "no pick list " << label;
  EXPECT_EQ((Inset{list->padding.vertical, list->padding.left(), list->padding.right()}), box) << label;
  EXPECT_EQ(inset(list->menu_row_padding, list->menu_row_sides), menu_row) << label << "'s menu";
}

// The view laid out in `room` and drawn: every command the renderer got.
template <class Msg>
platform::fake::Renderer drawn(const ui::Widget<Msg>& view, Size room,
                               const Theme& theme = style::theme_for(true, false, false)) {
  return LaidOut(view, room, theme).draw(view);
}
// The texts drawn whose words are `text`, with their fonts and colours.
inline std::vector<platform::fake::draw::Text> texts_reading(const platform::fake::Renderer& r, std::string_view text) {
  std::vector<platform::fake::draw::Text> out;
  for (const auto& t : r.all<platform::fake::draw::Text>())
    if (t.text == text) out.push_back(t);
  return out;
}

// The panel action of that label: as wide as its column, 9 above and below
// and 14 at the sides; while busy it sends nothing and keeps `look`'s
// resting state under the pointer, otherwise it follows the pointer in
// `look`.
template <class Msg>
void expect_action_button(const ui::Widget<Msg>& root, std::string_view label, bool busy,
                          style::ButtonStyle (*look)(const Theme&, style::ButtonStatus)) {
  SCOPED_TRACE(std::string(label));
  const auto* b = button_labelled(root, label);
  ASSERT_TRUE(b) << "no button";
  EXPECT_EQ(inset_of(*b), inset(9, 14));
  EXPECT_EQ(b->width.kind, ui::Length::Kind::fill);
  EXPECT_EQ(b->enabled(), !busy);
  const Theme& theme = style::theme_for(true, false, false);
  for (const auto status : {style::ButtonStatus::hovered, style::ButtonStatus::pressed}) {
    const auto shown = b->style(theme, status), wanted = look(theme, busy ? style::ButtonStatus::idle : status);
    EXPECT_EQ(shown.background, wanted.background);
    EXPECT_EQ(shown.text, wanted.text);
  }
}

// The button of that label is drawn in that style.
using ButtonLook = style::ButtonStyle (*)(const Theme&, style::ButtonStatus);
template <class Msg>
void expect_button_look(const ui::Widget<Msg>& root, std::string_view label, ButtonLook look) {
  const auto* b = button_labelled(root, label);
  ASSERT_TRUE(b) << "no button " << label;
  const auto* drawn_in = b->style.template target<ButtonLook>();
  ASSERT_TRUE(drawn_in) << label << ": a style built at run time";
  EXPECT_EQ(*drawn_in, look) << label;
}

}  // namespace rudivedava::gui::features::fixtures
