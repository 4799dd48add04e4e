#pragma once
// The workbench's drop-down, generic over the option type and the view's
// message type. It decides when its menu is open, moves a keyboard cursor
// through the options, finds options by typing, publishes choices and
// publishes itself and its options to the accessibility tree. The menu
// overlay shares the state and applies the same keyboard rules.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/pick_list/scroll_probe.hpp"
#include "gui/platform/renderer.hpp"
#include "gui/platform/shell.hpp"
#include "gui/style/shadow.hpp"
#include "gui/style/style.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/editor.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::pick_list {

using Clock = std::chrono::steady_clock;

// Option labels: a text is its own label; a record with a `label` field
// (gui::Choice) shows that field. Other option types add an overload.
inline std::string option_label(const std::string& s) { return s; }
template <class T>
  requires requires(const T& t) { std::string(t.label); }
std::string option_label(const T& t) {
  return std::string(t.label);
}

template <class T>
std::vector<std::string> labels_of(const std::vector<T>& options) {
  std::vector<std::string> out;
  out.reserve(options.size());
  for (const auto& o : options) out.push_back(option_label(o));
  return out;
}

template <class T>
std::optional<std::size_t> selected_index(const std::vector<T>& options, const std::optional<T>& selected) {
  if (!selected) return std::nullopt;
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i] == *selected) return i;
  return std::nullopt;
}

// Full Unicode lower-casing.
std::string lower(std::string_view text);
// The first option from `start` (wrapping once) whose lower-cased label
// begins with `typed` (already lower case).
std::optional<std::size_t> match(const std::vector<std::string>& labels, std::size_t start, std::string_view typed);

// The part of the state the keyboard rules and the menu overlay share.
struct Menu {
  std::optional<std::size_t> cursor;
  std::string typed;
  std::optional<Clock::time_point> last_key_at;
  std::optional<Rect> menu_bounds;
  float row_height = 0;
  float scroll_offset = 0;
  bool focused = false;
  bool window_focused = true;
  bool open = false;
  bool reveal_cursor = false;

  void clear_typeahead() {
    typed.clear();
    last_key_at.reset();
  }
  void close() {
    open = false;
    clear_typeahead();
  }
  // Opens a closed menu with the cursor on the selection (or the first option).
  void open_at(std::optional<std::size_t> selected) {
    if (open) return;
    open = true;
    reveal_cursor = true;
    cursor = selected.value_or(0);
    clear_typeahead();
  }
};

struct Navigation {
  enum class Kind { handled, ignored, choose, quiet } kind = Kind::ignored;  // Quiet: captured, no redraw
  std::size_t index = 0;
};

// The keyboard rules for one key press on a focused drop-down, Option-arrow
// shortcuts and modifiers included.
Navigation navigate(Menu& menu, const platform::KeyPress& key, const std::vector<std::string>& labels,
                    std::optional<std::size_t> selected, Clock::time_point now);

template <class Msg>
struct DropdownState;

template <class T, class Msg>
struct Dropdown final : ui::Widget<Msg> {
  std::shared_ptr<const std::vector<T>> options = std::make_shared<const std::vector<T>>();
  std::optional<T> selected;
  std::shared_ptr<std::function<Msg(const T&)>> on_select;
  bool enabled = true;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> error;
  std::optional<WidgetId> id;
  std::optional<std::string> placeholder;
  // The closed box's look by status, and the open menu's.
  std::function<style::PickStyle(const Theme&, style::PickStatus)> style = style::pick_field;
  std::function<style::MenuStyle(const Theme&)> menu_style = style::menu;

  // The closed box and the menu's presentation.
  ui::Length width = ui::Length::shrink();
  float text_size = 13;
  // Around the label: above and below, and at the sides (the handle sits
  // inside the right one). One figure is the same all round.
  text_input::Padding padding{5, 10};
  float menu_text_size = 13;
  float menu_line_height = 1.3f;  // times the text size
  float menu_row_padding = 4;      // above and below each row's text
  float menu_row_sides = 10;       // before each row's text
  std::optional<float> menu_height;  // the menu list's height limit; none: as high as its rows or the room

  bool active() const { return enabled && !options->empty(); }
  Msg select(std::size_t i) const { return (*on_select)((*options)[i]); }
  platform::Font font() const { return {platform::FontFamily::sans, text_size, platform::FontWeight::regular}; }

  // The element steps (defined below the free functions they use).
  std::type_index tag() const override { return typeid(DropdownState<Msg>); }
  std::any make_state() const override;
  // A named drop-down's state (focus, open menu) follows its name.
  WidgetId identity() const override { return id && ui::is_named(*id) ? *id : 0; }
  // A list disabled while it had the keyboard still holds its claim to it.
  ui::KeyboardProbe keyboard_probe() const override {
    return [](const std::any& state) {
      const auto* s = std::any_cast<DropdownState<Msg>>(&state);
      return s && (s->focused || s->open || s->focus.return_focus);
    };
  }
  void diff(ui::Tree& tree) const override;
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override;
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override;
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override;
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override;
  void overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
               std::vector<ui::Overlay<Msg>>& out) const override;
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point pointer,
                                                         ui::Context& context) const override;
};

template <class Msg>
struct DropdownState : Menu {
  accessibility::Record<Msg> control = [] {
    accessibility::Record<Msg> r;
    r.node.role = platform::Role::combo_box;
    return r;
  }();
  std::vector<Msg> queued;
  // Disabled while focused (a choice being applied), the list takes the
  // keyboard back once it is enabled again, as buttons and fields do.
  FocusRecord focus;
  std::vector<accessibility::Record<Msg>> option_nodes;
  std::vector<std::string> labels;
  std::optional<std::string> selected_label;
  // The open menu's own state (its scroll area), kept across rebuilds.
  ui::Tree menu_tree;
  // The closed box: hovered, and the shown label shaped.
  bool hovered = false;
  std::string shown_text;
  bool shown_placeholder = false;
  platform::ShapedLine shown_line;
  std::vector<std::string> measured;  // the labels the widest was taken over
  float widest = 0;
  // A label wider than the box: the line cut with "…" in its place, the
  // room it was cut for, and the tip that tells it whole.
  bool cut = false;
  float cut_for = -1;
  platform::ShapedLine cut_line;
  ui::CutTip tip;
  std::shared_ptr<ui::Tree> tip_tree;
};

template <class T, class Msg>
DropdownState<Msg> initial_state(const Dropdown<T, Msg>& d) {
  DropdownState<Msg> s;
  s.labels = labels_of(*d.options);
  if (d.selected) s.selected_label = option_label(*d.selected);
  s.option_nodes.resize(d.options->size());
  return s;
}

template <class T, class Msg>
void diff(const Dropdown<T, Msg>& d, DropdownState<Msg>& s) {
  auto labels = labels_of(*d.options);
  std::optional<std::string> selected_label;
  if (d.selected) selected_label = option_label(*d.selected);
  if (labels != s.labels || selected_label != s.selected_label) {
    s.close();
    s.labels = std::move(labels);
    s.selected_label = std::move(selected_label);
  }
  s.option_nodes.resize(d.options->size());  // new records draw fresh numbers
  if (!d.active()) {
    if (s.focused) s.focus.return_focus = true;
    s.focused = false;
    s.close();
  }
  if (s.cursor && *s.cursor >= d.options->size()) s.cursor = selected_index(*d.options, d.selected);
}

template <class T, class Msg>
Outcome<Msg> update(const Dropdown<T, Msg>& d, DropdownState<Msg>& s, const platform::WindowEvent& event,
                    const Rect& box, Clock::time_point now, bool already_captured = false) {
  using namespace platform;
  Outcome<Msg> out;
  out.captured = already_captured;
  if (std::holds_alternative<RedrawRequested>(event)) {
    out.published = std::move(s.queued);
    s.queued.clear();
  }
  const bool is_window = std::holds_alternative<FocusGained>(event) || std::holds_alternative<FocusLost>(event);
  if (std::holds_alternative<FocusGained>(event)) s.window_focused = true;
  if (std::holds_alternative<FocusLost>(event)) {
    s.window_focused = false;
    s.close();
  }
  if (!d.active()) {
    if (s.focused) s.focus.return_focus = true;
    s.focused = false;
    s.close();
    return out;
  }
  if (is_window) return out;
  if (const auto* press = std::get_if<ButtonPressed>(&event)) {
    if (press->button != MouseButton::left) return out;
    if (s.open) {
      s.close();
      out.capture();
    } else if (box.contains({press->x, press->y}) && !already_captured) {
      s.focused = true;
      s.open_at(selected_index(*d.options, d.selected));
      out.capture();
    } else if (s.focused) {
      s.focused = false;
      s.close();
      out.redraw = true;
    }
    return out;
  }
  if (const auto* m = std::get_if<PointerMoved>(&event)) {
    const bool over = box.contains({m->x, m->y});
    if (over != s.hovered) out.redraw = true;
    s.hovered = over;
    return out;
  }
  if (std::holds_alternative<PointerLeft>(event)) {
    if (s.hovered) out.redraw = true;
    s.hovered = false;
    return out;
  }
  if (const auto* wheel = std::get_if<WheelScrolled>(&event)) {
    // Ctrl with the wheel over a closed list steps the choice, but only while
    // the list has the keyboard: Ctrl and the wheel is also the desktop's zoom
    // gesture, and a stray step can be a destructive choice.
    const auto& m = wheel->modifiers;
    if (s.open || already_captured || !s.focused || !s.hovered || !m.control || m.alt || m.logo || wheel->dy == 0)
      return out;
    const std::size_t n = d.options->size();
    const auto sel = selected_index(*d.options, d.selected);
    std::optional<std::size_t> to;
    if (wheel->dy < 0) to = !sel ? 0 : *sel + 1 < n ? std::optional(*sel + 1) : std::nullopt;
    else to = !sel ? n - 1 : *sel > 0 ? std::optional(*sel - 1) : std::nullopt;
    if (to) out.published.push_back(d.select(*to));
    out.capture();
    return out;
  }
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    if (!s.focused || !s.window_focused || already_captured) return out;
    const auto nav = navigate(s, *key, s.labels, selected_index(*d.options, d.selected), now);
    switch (nav.kind) {
      case Navigation::Kind::ignored: break;
      case Navigation::Kind::quiet: out.captured = true; break;
      case Navigation::Kind::handled: out.capture(); break;
      case Navigation::Kind::choose:
        if (nav.index < d.options->size()) out.published.push_back(d.select(nav.index));
        out.capture();
        break;
    }
  }
  return out;
}

// Pointing hand over an enabled box.
template <class T, class Msg>
std::optional<platform::CursorShape> cursor(const Dropdown<T, Msg>& d, const Rect& box, Point pointer) {
  if (d.active() && box.contains(pointer)) return platform::CursorShape::pointer;
  return std::nullopt;
}

// The room the arrow handle takes beside the label, inside the right padding.
inline constexpr float kHandleWidth = 14;

// The closed box: background, border, label (or placeholder), arrow handle
// and the focus ring.
void draw_box(const style::PickStyle& look, const platform::ShapedLine& shown, bool placeholder,
              const Theme& theme, bool ring, const Rect& box, const text_input::Padding& padding,
              platform::Renderer& renderer);

template <class T, class Msg>
void draw(const Dropdown<T, Msg>& d, const DropdownState<Msg>& s, const Theme& theme, const Rect& box,
          const platform::ShapedLine& shown, bool hovered, platform::Renderer& renderer) {
  const auto status = s.open ? style::PickStatus::open : hovered ? style::PickStatus::hovered : style::PickStatus::idle;
  draw_box(d.style(theme, status), shown, !d.selected, theme, s.focused && s.window_focused && d.active(), box,
           d.padding, renderer);
}

// The pick list's focusable state, offered to focus operations.
template <class Msg>
class DropdownFocus final : public Focusable {
 public:
  explicit DropdownFocus(DropdownState<Msg>& s) : s_(s) {}
  bool is_focused() const override { return s_.focused; }
  void focus() override { s_.focused = true; }
  void unfocus() override {
    s_.focused = false;
    s_.close();
  }

 private:
  DropdownState<Msg>& s_;
};

namespace detail {

// The control's node, with the option nodes while the menu is open; the
// option records are refreshed on the way.
template <class T, class Msg>
platform::Node control_node(const Dropdown<T, Msg>& d, DropdownState<Msg>& s, const Rect& box) {
  using platform::Action;
  const auto& options = *d.options;
  platform::Node node;
  node.id = s.control.node_number;
  node.role = platform::Role::combo_box;
  node.label = d.label.value_or("Options");
  node.description = d.error ? *d.error : d.description.value_or("");
  node.invalid = d.error.has_value();
  node.value = d.selected ? option_label(*d.selected) : "";
  node.expanded = s.open;
  node.focused = s.focused;
  node.bounds = box;
  if (d.active()) node.actions = {Action::click, s.open ? Action::collapse : Action::expand};
  else node.disabled = true;
  if (s.open) {
    const Rect area = s.menu_bounds.value_or(Rect{box.x, box.y, box.width, 0});
    for (std::size_t i = 0; i < options.size() && i < s.option_nodes.size(); ++i) {
      auto& rec = s.option_nodes[i];
      rec.widget_id = s.control.widget_id;
      rec.active = s.cursor == i;
      platform::Node o;
      o.id = rec.node_number;
      o.role = platform::Role::list_box_option;
      o.label = s.labels.size() > i ? s.labels[i] : option_label(options[i]);
      o.selected = d.selected && options[i] == *d.selected;
      o.focused = s.cursor == i;
      o.actions = {Action::click, Action::scroll_into_view};
      o.bounds = {area.x, static_cast<float>(i) * s.row_height + area.y - s.scroll_offset, area.width, s.row_height};
      rec.node = o;
      node.children.push_back(std::move(o));
    }
  }
  return node;
}

}  // namespace detail

// The operate step: the control record, its pending action, the menu's open
// marker and the focusable state, then while the menu is open every option
// record and its pending action.
template <class T, class Msg>
void operate(const Dropdown<T, Msg>& d, DropdownState<Msg>& s, const Rect& box, Operation& op) {
  using platform::Action;
  const auto& options = *d.options;
  const auto sel = selected_index(options, d.selected);
  if (d.id) s.control.widget_id = *d.id;
  s.control.node = detail::control_node(d, s, box);
  s.control.active = s.focused;
  s.control.increment_message.reset();
  s.control.decrement_message.reset();
  if (d.active()) {
    const std::size_t next = sel ? *sel + 1 : 0;
    if (next < options.size()) s.control.increment_message = d.select(next);
    if (sel && *sel > 0) s.control.decrement_message = d.select(*sel - 1);
  }
  const WidgetId id = s.control.widget_id;
  op.custom(id, box, &s.control);
  if (d.active() && s.control.pending_action) {
    const Action a = *s.control.pending_action;
    s.control.pending_action.reset();
    if (a == Action::click) {
      s.focused = true;
      if (s.open) s.close();
      else s.open_at(sel);
      s.clear_typeahead();
    } else if (a == Action::collapse) {
      s.close();
    } else if (a == Action::expand) {
      // Also on an open menu: the highlight returns to the selection.
      s.focused = true;
      s.open = false;
      s.open_at(sel);
    }
  }
  PopupOpen marker{s.open};
  op.custom(id, box, &marker);
  if (!marker.open && s.open) s.close();  // ClosePopups
  s.focus.widget_id = id;
  s.focus.enabled = d.active();
  op.custom(id, box, &s.focus);
  if (d.active()) {
    DropdownFocus<Msg> focusable(s);
    op.focusable(id, box, focusable);
  }
  if (s.open) {
    for (std::size_t i = 0; i < options.size() && i < s.option_nodes.size(); ++i) {
      auto& rec = s.option_nodes[i];
      op.custom(id, rec.node.bounds, &rec);
      if (!rec.pending_action) continue;
      const Action a = *rec.pending_action;
      rec.pending_action.reset();
      if (a == Action::click) {
        s.queued.push_back(d.select(i));
        s.close();
        break;
      }
      if (a == Action::focus || a == Action::scroll_into_view) {
        s.focused = true;
        s.cursor = i;
        s.reveal_cursor = true;
      }
    }
  }
  // What the accessibility tree reads: the state after the actions.
  s.control.node = detail::control_node(d, s, box);
}

template <class T, class Msg>
void operate(const Dropdown<T, Msg>& d, DropdownState<Msg>& s, const Rect& box) {
  Operation none;
  operate(d, s, box, none);
}

// The open menu's rows: one per option, the keyboard cursor highlighted;
// the pointer over a row moves the cursor there and a press chooses it.
template <class Msg>
class MenuList final : public ui::Widget<Msg> {
 public:
  MenuList(DropdownState<Msg>* state, std::function<Msg(std::size_t)> choose, float row_height, float text_size,
           float row_padding, float row_sides, std::function<style::MenuStyle(const Theme&)> look)
      : state_(state), choose_(std::move(choose)), row_height_(row_height), text_size_(text_size), padding_(row_padding),
        sides_(row_sides), look_(std::move(look)) {}

  struct RowsState {
    std::vector<std::string> texts;
    std::vector<platform::ShapedLine> lines;
  };
  std::type_index tag() const override { return typeid(RowsState); }
  std::any make_state() const override { return RowsState{}; }

  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    auto& s = std::any_cast<RowsState&>(tree.state);
    if (s.texts != state_->labels) {
      s.texts = state_->labels;
      s.lines.clear();
      for (const auto& l : s.texts) s.lines.push_back(context.shaper.shape(l, font()));
    }
    const float w = std::isfinite(limits.max.width) ? limits.max.width : 200.0f;
    return {{0, 0, w, row_height_ * static_cast<float>(s.texts.size())}, {}};
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const RowsState&>(tree.state);
    const style::MenuStyle look = look_(context.theme);
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
      const Rect row{node.bounds.x, node.bounds.y + row_height_ * static_cast<float>(i), node.bounds.width, row_height_};
      if (!context.visible(row)) continue;
      const bool highlighted = state_->cursor == i;
      if (highlighted) r.fill_rect(row.shrunk(2), look.selected_background, 4);
      const auto& line = s.lines[i];
      const float baseline = std::round(row.y + (row.height - (line.ascent + line.descent)) / 2 + line.ascent);
      r.draw_text(line, {std::round(row.x + sides_), baseline}, highlighted ? look.selected_text : look.text);
    }
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& e, const ui::Node& node, ui::Context&,
                      bool captured) const override {
    using namespace platform;
    const auto& s = std::any_cast<const RowsState&>(tree.state);
    Outcome<Msg> out;
    out.captured = captured;
    auto row_at = [&](float x, float y) -> std::optional<std::size_t> {
      if (!node.bounds.contains({x, y})) return std::nullopt;
      const auto i = static_cast<std::size_t>((y - node.bounds.y) / row_height_);
      if (i >= s.texts.size()) return std::nullopt;
      return i;
    };
    if (const auto* m = std::get_if<PointerMoved>(&e)) {
      if (auto i = row_at(m->x, m->y); i && state_->cursor != i) {
        state_->cursor = *i;
        out.redraw = true;
      }
    } else if (const auto* p = std::get_if<ButtonPressed>(&e)) {
      if (captured || p->button != MouseButton::left) return out;
      if (auto i = row_at(p->x, p->y)) {
        state_->close();
        out.published.push_back(choose_(*i));
        out.capture();
      }
    }
    return out;
  }
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree&, const ui::Node& node, Point p,
                                                         ui::Context&) const override {
    if (node.bounds.contains(p)) return platform::CursorShape::pointer;
    return std::nullopt;
  }

 private:
  platform::Font font() const { return {platform::FontFamily::sans, text_size_, platform::FontWeight::regular}; }
  DropdownState<Msg>* state_;
  std::function<Msg(std::size_t)> choose_;
  float row_height_, text_size_, padding_, sides_;
  std::function<style::MenuStyle(const Theme&)> look_;
};

// The menu a pick list opens above the window: below its box when there is
// more room below, else above, as high as its rows or the room allows; it
// takes the keyboard by the pick list's own rules while open, scrolls the
// cursor's row into view when asked, and reports where it is and how far it
// scrolled into the shared state.
template <class T, class Msg>
class MenuOverlay final : public ui::Widget<Msg> {
 public:
  MenuOverlay(const Dropdown<T, Msg>& d, DropdownState<Msg>* state, Rect box)
      : options_(d.options), on_select_(d.on_select), selected_(selected_index(*d.options, d.selected)),
        state_(state), box_(box), text_size_(d.menu_text_size), line_height_(d.menu_line_height),
        row_padding_(d.menu_row_padding), row_sides_(d.menu_row_sides), menu_height_(d.menu_height),
        look_(d.menu_style) {
    auto options = options_;
    auto on_select = on_select_;
    auto rows = std::make_unique<MenuList<Msg>>(
        state_, [options, on_select](std::size_t i) { return (*on_select)((*options)[i]); }, row_height(),
        text_size_, row_padding_, row_sides_, look_);
    // The toolkit's full scroll bar: the thumb as wide as the bar, no margin.
    auto list = std::make_unique<ui::Scrollable<Msg>>(std::move(rows));
    list->thumb_width = list->bar_width;
    list_ = std::move(list);
  }

  float row_height() const { return text_size_ * line_height_ + 2 * row_padding_; }
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(list_); }

  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    const float rh = row_height();
    const float n = static_cast<float>(options_->size());
    // The list hangs from the box's bottom edge when there is more room below,
    // else it ends at its top edge; no gap either way.
    const float below = std::max(0.0f, limits.max.height - box_.bottom());
    const float above = std::max(0.0f, box_.y);
    const bool down = below > above;
    float height = std::min(n * rh, std::max(below, above));
    if (menu_height_) height = std::min(height, std::max(0.0f, *menu_height_));
    const float width = std::clamp(box_.width, 0.0f, std::max(0.0f, limits.max.width - box_.x));
    const Rect bounds{box_.x, down ? box_.bottom() : box_.y - height, width, height};
    ui::Node list = list_->layout(tree.children[0], {{width, height}, {width, height}}, context);
    state_->menu_bounds = bounds;
    state_->row_height = rh;
    auto& scroll = std::any_cast<ui::ScrollState&>(tree.children[0].state);
    if (std::exchange(state_->reveal_cursor, false) && state_->cursor) {
      // The highlighted row centred, as far as the list allows.
      const float i = static_cast<float>(*state_->cursor);
      const float offset = std::min(std::max(i * rh - (height - rh) / 2, 0.0f), std::max(n * rh - height, 0.0f));
      scroll.scroll_to({0, offset});
    }
    probe(tree, list, context);
    list.bounds.x = list.bounds.y = 0;
    ui::Node node{bounds, {}};
    node.children.push_back(std::move(list));
    return node;
  }

  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const style::MenuStyle look = look_(context.theme);
    style::draw_shadow(r, node.bounds, look.shadow, look.border.radius);
    r.fill_rect(node.bounds, look.background, look.border.radius);
    r.stroke_rect(node.bounds, {look.border.color, look.border.width, look.border.radius});
    list_->draw(tree.children[0], node.children[0], context, r);
  }

  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override {
    Outcome<Msg> out;
    out.captured = captured;
    if (!state_->open) return out;
    if (const auto* key = std::get_if<platform::KeyPress>(&event);
        key && !captured && state_->focused && state_->window_focused) {
      const auto nav = navigate(*state_, *key, state_->labels, selected_, context.now);
      switch (nav.kind) {
        case Navigation::Kind::ignored: break;  // the list's, which takes no keys
        case Navigation::Kind::quiet: out.captured = true; return out;
        case Navigation::Kind::handled: out.capture(); return out;
        case Navigation::Kind::choose:
          if (nav.index < options_->size()) out.published.push_back((*on_select_)((*options_)[nav.index]));
          out.capture();
          return out;
      }
    }
    ui::merge(out, list_->update(tree.children[0], event, node.children[0], context, captured));
    probe(tree, node.children[0], context);
    return out;
  }

  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point p,
                                                         ui::Context& context) const override {
    if (!node.bounds.contains(p)) return std::nullopt;
    return list_->mouse_interaction(tree.children[0], node.children[0], p, context);
  }

 private:
  // The list's scroll position, learnt by drawing it through the probe.
  void probe(ui::Tree& tree, const ui::Node& list, ui::Context& context) const {
    scroll_probe::probe(*state_, [&](platform::Renderer& r) { list_->draw(tree.children[0], list, context, r); });
  }

  std::shared_ptr<const std::vector<T>> options_;
  std::shared_ptr<std::function<Msg(const T&)>> on_select_;
  std::optional<std::size_t> selected_;
  DropdownState<Msg>* state_;
  Rect box_;
  float text_size_, line_height_, row_padding_, row_sides_;
  std::optional<float> menu_height_;
  std::function<style::MenuStyle(const Theme&)> look_;
  ui::Element<Msg> list_;  // the rows' scroll area
};
template <class T, class Msg>
std::any Dropdown<T, Msg>::make_state() const {
  return initial_state(*this);
}

template <class T, class Msg>
void Dropdown<T, Msg>::diff(ui::Tree& tree) const {
  pick_list::diff(*this, std::any_cast<DropdownState<Msg>&>(tree.state));
}

template <class T, class Msg>
ui::Node Dropdown<T, Msg>::layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const {
  auto& s = std::any_cast<DropdownState<Msg>&>(tree.state);
  const bool placeholder_shown = !selected;
  std::string shown = selected ? option_label(*selected) : placeholder.value_or("");
  if (shown != s.shown_text || s.shown_line.text != shown || s.shown_placeholder != placeholder_shown) {
    s.shown_line = context.shaper.shape(shown, font());
    s.shown_text = std::move(shown);
    s.shown_placeholder = placeholder_shown;
    s.cut_for = -1;
  }
  if (width.kind == ui::Length::Kind::shrink && s.measured != s.labels) {
    s.widest = s.shown_line.width;
    for (const auto& l : s.labels) s.widest = std::max(s.widest, context.shaper.shape(l, font()).width);
    s.measured = s.labels;
  }
  // The label between its side padding, then the arrow handle.
  const float sides = padding.left() + padding.right() + kHandleWidth;
  const Size content{std::ceil(s.widest) + sides, text_size * 1.3f + 2 * padding.vertical};
  const Size outer = limits.resolve(width, ui::Length::shrink(), content);
  // A label the box cannot hold ends in "…"; its tip and a screen reader
  // have it whole.
  const float room = std::max(0.0f, outer.width - sides);
  s.cut = s.shown_line.width > room + 0.5f;
  if (s.cut && s.cut_for != room) {
    s.cut_line = context.shaper.shape(
        ui::cut_with_ellipsis(context.shaper, s.shown_text, font(), room, ui::characters(s.shown_text)), font());
    s.cut_for = room;
  }
  if (!s.cut) s.tip.hovered_since.reset();
  return {{0, 0, outer.width, outer.height}, {}};
}

template <class T, class Msg>
void Dropdown<T, Msg>::draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context,
                            platform::Renderer& r) const {
  const auto& s = std::any_cast<const DropdownState<Msg>&>(tree.state);
  const auto status = s.open ? style::PickStatus::open : s.hovered && active() ? style::PickStatus::hovered
                                                                              : style::PickStatus::idle;
  draw_box(style(context.theme, status), s.cut ? s.cut_line : s.shown_line, s.shown_placeholder, context.theme,
           s.focused && s.window_focused && active() && !context.keyboard_elsewhere, node.bounds, padding, r);
  if (s.cut) s.tip.schedule(context);
}

template <class T, class Msg>
Outcome<Msg> Dropdown<T, Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                      ui::Context& context, bool captured) const {
  auto& s = std::any_cast<DropdownState<Msg>&>(tree.state);
  Outcome<Msg> out = pick_list::update(*this, s, event, node.bounds, context.now, captured);
  if (s.cut && s.tip.follow(event, node.bounds, context.now)) out.redraw = true;
  return out;
}

template <class T, class Msg>
void Dropdown<T, Msg>::operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context&) const {
  pick_list::operate(*this, std::any_cast<DropdownState<Msg>&>(tree.state), node.bounds, op);
}

template <class T, class Msg>
void Dropdown<T, Msg>::accessibility(const ui::Tree& tree, const ui::Node&, std::vector<platform::Node>& out) const {
  out.push_back(std::any_cast<const DropdownState<Msg>&>(tree.state).control.node);
}

template <class T, class Msg>
void Dropdown<T, Msg>::overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
                               std::vector<ui::Overlay<Msg>>& out) const {
  auto& s = std::any_cast<DropdownState<Msg>&>(tree.state);
  if (!s.open && s.cut) ui::cut_tip_overlay<Msg>(s.tip, s.tip_tree, s.shown_text, node.bounds, context, out);
  if (!s.open || !active()) return;
  out.push_back({std::make_unique<MenuOverlay<T, Msg>>(*this, &s, node.bounds), &s.menu_tree});
}

template <class T, class Msg>
std::optional<platform::CursorShape> Dropdown<T, Msg>::mouse_interaction(const ui::Tree&, const ui::Node& node,
                                                                         Point pointer, ui::Context&) const {
  return cursor(*this, node.bounds, pointer);
}

}  // namespace rudivedava::gui::pick_list
