#include "gui/workbench/menus/desktop_view.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/remembered.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/ui/wrapper.hpp"

namespace rudivedava::gui::menus::desktop {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

constexpr float kTitleSize = 13;
constexpr float kTitlePadding = 8;
constexpr float kBarHeight = 28;
constexpr float kItemHeight = 26;
constexpr float kSeparatorHeight = 9;
constexpr float kMenuWidth = 300;

float title_width(std::string_view title) { return std::ceil(text_width(title, kTitleSize)) + 2 * kTitlePadding; }

// A title or an item: highlighted in the accent, else flat.
button::StyleFn entry_style(bool highlighted) {
  return [highlighted](const Theme& theme, style::ButtonStatus status) {
    const Palette& p = Palette::from(theme);
    style::ButtonStyle s{std::nullopt, p.text, {p.border, 0, 5}};
    if (status == style::ButtonStatus::disabled) s.text = p.text_tertiary;
    else if (highlighted) s = {p.accent_fill, Color{1, 1, 1, 1}, {p.accent_fill, 0, 5}};
    else if (status == style::ButtonStatus::hovered || status == style::ButtonStatus::pressed) s.background = p.hover;
    return s;
  };
}

Element<Message> text(std::string t, float size, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight}, nullptr);
}

// A title or an item under the pointer: the pointer moving onto it tells
// the bar (an item is highlighted, an open menu's neighbour opens), as a
// desktop menu follows the pointer. The highlighted item is where the
// bar's keyboard cursor is, so a screen reader hears it as the focus.
class Entry final : public ui::Wrapper<Message> {
 public:
  Entry(Element<Message> content, std::optional<Message> on_enter, bool current)
      : ui::Wrapper<Message>(std::move(content)), on_enter_(std::move(on_enter)), current_(current) {}
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                          ui::Context& context, bool captured) const override {
    Outcome<Message> out = content_->update(tree, event, node, context, captured);
    if (const auto* m = std::get_if<platform::PointerMoved>(&event);
        m && on_enter_ && !captured && node.bounds.contains({m->x, m->y}))
      out.published.push_back(*on_enter_);
    return out;
  }
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override {
    if (!current_) return content_->operate(tree, node, op, context);
    // The record as the bridge reads it says focused.
    struct Current final : Operation {
      Operation& inner;
      explicit Current(Operation& o) : inner(o) {}
      void container(std::optional<WidgetId> id, const Rect& r) override { inner.container(id, r); }
      void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override { inner.focusable(id, r, f); }
      void text_input(std::optional<WidgetId> id, const Rect& r) override { inner.text_input(id, r); }
      void text(std::optional<WidgetId> id, const Rect& r, std::string_view t) override { inner.text(id, r, t); }
      void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
        if (auto* record = std::any_cast<accessibility::Record<Message>*>(&state)) {
          (*record)->active = true;
          (*record)->node.focused = true;
        }
        inner.custom(id, r, std::move(state));
      }
      void scrollable(std::optional<WidgetId> id, const Rect& r, Size content, Point offset,
                      const std::function<void(Point)>& scroll_to) override {
        inner.scrollable(id, r, content, offset, scroll_to);
      }
    } current(op);
    content_->operate(tree, node, current, context);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    const std::size_t first = out.size();
    content_->accessibility(tree, node, out);
    if (current_)
      for (std::size_t i = first; i < out.size(); ++i) out[i].focused = true;
  }

 private:
  std::optional<Message> on_enter_;
  bool current_;
};

// A menu title with its mnemonic underlined: the first letter, which Alt
// with that letter opens the menu by, as desktop menu bars show them.
class Underlined final : public ui::Widget<Message> {
 public:
  Underlined(std::string title, Font font)
      : title_(title), font_(font), text_(std::make_unique<ui::Text<Message>>(std::move(title), font, nullptr)) {}
  std::span<const Element<Message>> children() const override { return only_child(text_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = text_->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    text_->draw(tree.children[0], node.children[0], context, r);
    const std::size_t at = mnemonic_at(title_);
    if (at >= title_.size()) return;
    const platform::ShapedLine before = context.shaper.shape(title_.substr(0, at), font_);
    const platform::ShapedLine letter = context.shaper.shape(title_.substr(at, 1), font_);
    const Rect& b = node.children[0].bounds;
    const float baseline = std::round(b.y + (b.height - (letter.ascent + letter.descent)) / 2 + letter.ascent);
    const Color color = context.text_color.value_or(Palette::from(context.theme).text);
    r.fill_rect({std::round(b.x + before.width), baseline + 1, std::max(1.0f, std::round(letter.width)), 1}, color, 0);
  }

 private:
  std::string title_;
  Font font_;
  Element<Message> text_;
};

Element<Message> item_row(const Item& item, std::size_t index, const State& state, const Lift& lift) {
  const bool highlighted = state.highlight == index;
  auto row = ui::row<Message>();
  row->spacing = 6;
  row->cross = ui::Align::center;
  row->width = Length::fill();
  auto check = std::make_unique<ui::Container<Message>>(text(item.checked ? "✓" : "", 13));
  check->width = Length::fixed(14);
  row->push(std::move(check));
  auto title = std::make_unique<ui::Container<Message>>(text(item.title, 13));
  title->width = Length::fill();
  row->push(std::move(title));
  row->push(text(key_text(item), 12));
  row->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto b = std::make_unique<button::Button<Message>>(std::move(row));
  b->label = item.title;
  b->role = item.checkable ? platform::Role::check_menu_item : platform::Role::menu_item;
  if (item.checkable) b->toggled = item.checked;
  if (const std::string key = key_text(item); !key.empty()) b->description = key;
  b->width = Length::fill();
  b->height = Length::fixed(kItemHeight);
  b->padding = 5;
  b->style = entry_style(highlighted);
  if (item.enabled) b->on_press = lift(Event{release_item, static_cast<std::uint32_t>(index)});
  // Onto an item: it is highlighted (a disabled one takes the highlight away).
  std::optional<Message> on_enter;
  if (!highlighted && (item.enabled || state.highlight))
    on_enter = lift(Event{hover_item, static_cast<std::uint32_t>(index)});
  auto entry = std::make_unique<Entry>(std::move(b), std::move(on_enter), highlighted);
  // A press on a disabled item does nothing, as on a desktop menu: it
  // never reaches the layer behind, which would close the bar.
  if (!item.enabled) return std::make_unique<ui::PointerArea<Message>>(std::move(entry), std::nullopt);
  return entry;
}

Element<Message> separator(const Palette& palette) {
  auto line = std::make_unique<ui::Container<Message>>(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)));
  line->width = Length::fill();
  line->background = palette.separator;
  auto around = std::make_unique<ui::Container<Message>>(std::move(line));
  around->width = Length::fill();
  around->height = Length::fixed(kSeparatorHeight);
  around->align_y = ui::Align::center;
  return around;
}

Element<Message> drop_down(const Menu& menu, const State& state, float room, const Palette& palette, const Lift& lift) {
  auto list = ui::column<Message>();
  list->width = Length::fill();
  float height = 0;
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    if (!menu.items[i]) {
      list->push(separator(palette));
      height += kSeparatorHeight;
      continue;
    }
    list->push(item_row(*menu.items[i], i, state, lift));
    height += kItemHeight;
  }
  auto scroll = std::make_unique<ui::Scrollable<Message>>(std::move(list));
  scroll->id = ui::named_id(scroll_id);
  scroll->width = Length::fill();
  scroll->height = Length::fixed(std::max(kItemHeight, std::min(height, room)));
  auto card = std::make_unique<ui::Container<Message>>(std::move(scroll));
  card->padding = 4;
  card->width = Length::fixed(kMenuWidth);
  card->background = palette.surface;
  card->border = {palette.border, 1, 6};
  return accessibility::group::group<Message>(std::move(card), platform::Role::menu, std::string(menu.title));
}

Element<Message> titles(const BarModel& m, const Palette& palette, const Lift& lift) {
  auto row = ui::row<Message>();
  row->spacing = 0;
  row->cross = ui::Align::center;
  for (std::size_t i = 0; i < m.menus.size(); ++i) {
    const std::string title(m.menus[i].title);
    auto b = std::make_unique<button::Button<Message>>(
        std::make_unique<Underlined>(title, Font{FontFamily::sans, kTitleSize, FontWeight::regular}));
    b->label = title;
    b->role = platform::Role::menu;
    b->expanded = m.state.expanded && m.state.menu == i;
    b->width = Length::fixed(title_width(title));
    b->padding = 4;
    b->style = entry_style(m.state.menu == i);
    b->on_press = lift(Event{press_title, static_cast<std::uint32_t>(i)});
    // Onto another title while a menu is open: that menu opens instead.
    std::optional<Message> on_enter;
    if (m.state.expanded && m.state.menu != i) on_enter = lift(Event{enter_title, static_cast<std::uint32_t>(i)});
    // The title holds the keyboard cursor until an item of its menu does.
    const bool current = m.state.menu == i && !m.state.highlight;
    row->push(std::make_unique<Entry>(std::move(b), std::move(on_enter), current));
  }
  auto bar = std::make_unique<ui::Container<Message>>(std::move(row));
  bar->width = Length::fill();
  bar->height = Length::fixed(kBarHeight);
  bar->padding = 2;
  bar->align_y = ui::Align::center;
  bar->background = palette.surface;
  bar->border = {palette.border, 1, 0};
  return accessibility::group::group<Message>(std::move(bar), platform::Role::menu_bar, "Menu bar");
}

// Keys go to the bar first: those it takes never reach the content, nor
// do their releases (the content never saw them pressed).
class BarKeys final : public ui::Widget<Message> {
 public:
  BarKeys(Element<Message> content, const State& state, Lift lift)
      : content_(std::move(content)), state_(state), lift_(std::move(lift)) {}
  std::type_index tag() const override { return typeid(Taken); }
  std::any make_state() const override { return Taken{}; }
  std::span<const Element<Message>> children() const override { return only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node node;
    if (tree.children.empty()) return node;
    ui::Node child = content_->layout(tree.children[0], limits, context);
    node.bounds = {0, 0, child.bounds.width, child.bounds.height};
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                          ui::Context& context, bool captured) const override {
    auto& taken = std::any_cast<Taken&>(tree.state).keys;
    std::optional<Event> e;
    bool take = false;
    if (const auto* p = std::get_if<platform::KeyPress>(&event); p && !captured) {
      const KeyOutcome k = key_press(state_, *p);
      e = k.event;
      take = k.take;
      const Key key{p->key, p->physical};
      std::erase_if(taken, [&](const Key& k) { return k.same(key); });
      if (take) taken.push_back(key);
    } else if (p && spoils_alt_tap(*p)) {
      e = Event{alt_with_key};
    } else if (const auto* r = std::get_if<platform::KeyRelease>(&event); r && !captured) {
      e = key_release(state_, *r);
      const Key key{r->key, r->physical};
      take = std::erase_if(taken, [&](const Key& k) { return k.same(key); }) > 0;
    }
    Outcome<Message> out;
    if (!take && !tree.children.empty() && !node.children.empty())
      out = content_->update(tree.children[0], event, node.children[0], context, captured);
    if (e) out.published.push_back(lift_(*e));
    // A release the bar withholds changes nothing on screen: it is not
    // taken as a capture, which would draw the window again for nothing.
    if (take && std::holds_alternative<platform::KeyPress>(event)) out.capture();
    return out;
  }

 private:
  struct Key {
    platform::LogicalKey key;
    platform::PhysicalKey physical;
    // A modifier can change a letter's text between its press and release;
    // its position does not.
    bool same(const Key& o) const {
      const bool placed = physical != platform::PhysicalKey::unidentified && physical != platform::PhysicalKey::other;
      return placed ? physical == o.physical : key == o.key;
    }
  };
  struct Taken {
    std::vector<Key> keys;  // pressed and taken, not yet released
  };
  Element<Message> content_;
  State state_;
  Lift lift_;
};

}  // namespace

Element<Message> view(const BarModel& m, const Palette& palette, const Lift& lift) {
  if (!m.state.active || m.menus.empty()) return nullptr;
  auto layer = ui::column<Message>();
  layer->width = Length::fill();
  layer->push(titles(m, palette, lift));
  if (m.state.expanded && m.state.menu < m.menus.size()) {
    float x = 2;
    for (std::size_t i = 0; i < m.state.menu; ++i) x += title_width(m.menus[i].title);
    x = std::min(x, std::max(0.0f, m.window.width - kMenuWidth));
    auto row = ui::row<Message>();
    row->push(std::make_unique<ui::Space<Message>>(Length::fixed(x), Length::fixed(0)));
    row->push(drop_down(m.menus[m.state.menu], m.state, std::max(kItemHeight, m.window.height - kBarHeight - 12), palette,
                        lift));
    layer->push(std::move(row));
  }
  // A press anywhere else closes the bar, as it would a desktop menu.
  auto stack = std::make_unique<ui::Stack<Message>>();
  stack->push(std::make_unique<ui::PointerArea<Message>>(
      std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()), lift(Event{close})));
  stack->push(std::move(layer));
  return stack;
}

namespace {

// All the bar's layer shows: equal ones make equal layers.
struct LayerFrom {
  struct Row {
    std::string title;
    std::string key;
    bool enabled = false;
    bool checked = false;
    bool checkable = false;
    bool operator==(const Row&) const = default;
  };
  bool active = false;
  bool expanded = false;
  std::size_t menu = 0;
  std::optional<std::size_t> highlight;
  std::vector<std::string> titles;
  std::vector<std::optional<Row>> rows;  // the open menu's; an absent one is a separator
  Size window;
  const Palette* palette = nullptr;
  bool operator==(const LayerFrom&) const = default;
};

LayerFrom layer_from(const BarModel& m, const Palette& palette) {
  LayerFrom f;
  f.palette = &palette;
  f.active = m.state.active && !m.menus.empty();
  if (!f.active) return f;
  f.expanded = m.state.expanded;
  f.menu = m.state.menu;
  f.highlight = m.state.highlight;
  f.window = m.window;
  for (const auto& menu : m.menus) f.titles.emplace_back(menu.title);
  if (m.state.expanded && m.state.menu < m.menus.size())
    for (const auto& item : m.menus[m.state.menu].items)
      f.rows.push_back(item ? std::optional<LayerFrom::Row>(
                                  {item->title, key_text(*item), item->enabled, item->checked, item->checkable})
                            : std::nullopt);
  return f;
}

}  // namespace

Element<Message> with_bar(Element<Message> content, BarModel m, const Palette& palette, const Lift& lift) {
  // The same shape whether the bar shows or not, so the content keeps its
  // state (focus, scroll positions) when the bar opens. The layer is
  // remembered by what it shows: a menu opened again is the very layer it
  // was, laid out and drawn as it was. Palettes live as long as the program.
  LayerFrom from = layer_from(m, palette);
  const State state = m.state;
  auto made = [state, menus = std::move(m.menus), window = m.window, &palette, lift]() -> Element<Message> {
    Element<Message> layer = view({state, menus, window}, palette, lift);
    if (!layer) return std::make_unique<ui::Space<Message>>(Length::shrink(), Length::shrink());
    return std::make_unique<ui::KeptLayout<Message>>(ui::fresh_key(), std::move(layer));
  };
  auto stack = std::make_unique<ui::Stack<Message>>();
  stack->push(std::move(content));
  stack->push(std::make_unique<ui::Remembered<Message, LayerFrom>>(std::move(from), std::move(made)));
  return std::make_unique<BarKeys>(std::move(stack), state, lift);
}

}  // namespace rudivedava::gui::menus::desktop
