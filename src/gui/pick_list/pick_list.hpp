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
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/platform/shell.hpp"
#include "gui/style/style.hpp"
#include "gui/widget/widget.hpp"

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

template <class T, class Msg>
struct Dropdown {
  std::shared_ptr<const std::vector<T>> options = std::make_shared<const std::vector<T>>();
  std::optional<T> selected;
  std::shared_ptr<std::function<Msg(const T&)>> on_select;
  bool enabled = true;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> error;
  std::optional<WidgetId> id;
  std::optional<std::string> placeholder;

  bool active() const { return enabled && !options->empty(); }
  Msg select(std::size_t i) const { return (*on_select)((*options)[i]); }
};

template <class Msg>
struct DropdownState : Menu {
  accessibility::Record<Msg> control = [] {
    accessibility::Record<Msg> r;
    r.node.role = platform::Role::combo_box;
    return r;
  }();
  std::vector<Msg> queued;
  std::vector<accessibility::Record<Msg>> option_nodes;
  std::vector<std::string> labels;
  std::optional<std::string> selected_label;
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
  if (std::holds_alternative<WheelScrolled>(event)) return out;  // never changes the choice from the box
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

// The closed box: background, border, label (or placeholder), arrow handle
// and the focus ring.
void draw_box(const style::PickStyle& look, const platform::ShapedLine& shown, bool placeholder,
              const Theme& theme, bool ring, const Rect& box, platform::Renderer& renderer);

template <class T, class Msg>
void draw(const Dropdown<T, Msg>& d, const DropdownState<Msg>& s, const Theme& theme, const Rect& box,
          const platform::ShapedLine& shown, bool hovered, platform::Renderer& renderer) {
  const auto status = s.open ? style::PickStatus::open : hovered ? style::PickStatus::hovered : style::PickStatus::idle;
  draw_box(style::pick(theme, status), shown, !d.selected, theme, s.focused && s.window_focused && d.active(), box,
           renderer);
}

// The operate step: refreshes the control and option records, carries out
// pending accessibility actions, and returns the records offered.
template <class T, class Msg>
void operate(const Dropdown<T, Msg>& d, DropdownState<Msg>& s, const Rect& box) {
  using platform::Action;
  const auto& options = *d.options;
  const auto sel = selected_index(options, d.selected);
  if (d.id) s.control.widget_id = *d.id;
  platform::Node node;
  node.id = s.control.node_number;
  node.role = platform::Role::combo_box;
  node.label = d.label.value_or("Options");
  node.description = d.error ? *d.error : d.description.value_or("");
  node.value = d.selected ? option_label(*d.selected) : "";
  node.expanded = s.open;
  node.focused = s.focused;
  node.bounds = box;
  if (d.active()) node.actions = {Action::click, s.open ? Action::collapse : Action::expand};
  else node.disabled = true;
  s.control.active = s.focused;
  s.control.increment_message.reset();
  s.control.decrement_message.reset();
  if (d.active()) {
    const std::size_t next = sel ? *sel + 1 : 0;
    if (next < options.size()) s.control.increment_message = d.select(next);
    if (sel && *sel > 0) s.control.decrement_message = d.select(*sel - 1);
  }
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
      s.focused = true;
      s.open_at(sel);
    }
  }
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
      o.actions = {Action::click, Action::scroll_into_view};
      o.bounds = {area.x, static_cast<float>(i) * s.row_height + area.y - s.scroll_offset, area.width, s.row_height};
      rec.node = o;
      node.children.push_back(o);
      if (rec.pending_action) {
        const Action a = *rec.pending_action;
        rec.pending_action.reset();
        if (a == Action::click) {
          s.queued.push_back(d.select(i));
          s.close();
        } else if (a == Action::focus || a == Action::scroll_into_view) {
          s.focused = true;
          s.cursor = i;
          s.reveal_cursor = true;
        }
      }
    }
  }
  s.control.node = std::move(node);
}

}  // namespace rudivedava::gui::pick_list
