#pragma once
// The keyboard mediator of every workbench window, between the window and
// the widgets inside it: shortcut presses never reach the widgets (the
// workbench's keyboard subscription decides on them), Escape becomes the
// view's escape message after the widgets had their turn, Cut/Copy/Paste/
// Select All are replayed as real key presses on request, the editor and
// pop-up states are reported on change, a control disabled while focused
// gets its focus back once enabled, and covered content can be made inert.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "gui/keys/keys.hpp"
#include "gui/platform/accessibility.hpp"
#include "gui/platform/shell.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui::keyboard_history {

// Replayed as the letter keys x, c, v and a with the shortcut modifier.
enum class EditCommand : std::uint8_t { cut, copy, paste, select_all };

struct KeyboardHistoryState;

// The live regions of covered content, each as a line that can only be
// read: a notice said while a sheet is in front is still heard, and
// nothing behind the sheet can be reached through it.
inline void keep_announcements(std::vector<platform::Node>& covered, std::vector<platform::Node>& out) {
  for (auto& n : covered) {
    if (n.live == platform::Live::off) {
      keep_announcements(n.children, out);
      continue;
    }
    n.actions.clear();
    n.children.clear();
    n.labelled_by.clear();
    n.focused = false;
    out.push_back(std::move(n));
  }
}

template <class Msg>
struct KeyboardHistory final : ui::Widget<Msg> {
  KeyboardHistory() = default;
  explicit KeyboardHistory(ui::Element<Msg> c) : content(std::move(c)) {}
  ui::Element<Msg> content;
  std::uint64_t edit_serial = 0;  // a change asks for a new replay
  std::optional<EditCommand> edit_command;
  std::function<Msg(bool)> on_editor_focus;  // each optional: empty for none
  std::function<Msg(bool)> on_popup;
  std::function<Msg(bool)> on_escape;  // argument: a widget inside took the Escape key
  // Shortcuts use Control (true, this program) or Command (false).
  bool other_platform = true;
  bool inert = false;      // the content takes no part
  bool pass_keys = false;  // shortcut presses and Escape go to the widgets inside

  std::type_index tag() const override;
  std::any make_state() const override;
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  void diff(ui::Tree& tree) const override;
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    forget_returns(tree);
    if (!content) return {};
    ui::Node child = content->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  // While inert the content takes no part: no operations, no accessibility
  // nodes but what it announces, no layers, no pointer shape.
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override {
    forget_returns(tree);
    if (!inert) ui::Widget<Msg>::operate(tree, node, op, context);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    if (!inert) return ui::Widget<Msg>::accessibility(tree, node, out);
    std::vector<platform::Node> covered;
    ui::Widget<Msg>::accessibility(tree, node, covered);
    keep_announcements(covered, out);
  }
  void overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
               std::vector<ui::Overlay<Msg>>& out) const override {
    if (!inert) ui::Widget<Msg>::overlay(tree, node, context, out);
  }
  // Covered content keeps its focus but shows none: the layer over it has
  // the keyboard. A focused field asks for the input method as it draws:
  // not when covered.
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto input_method = context.input_method_area;
    const bool elsewhere = std::exchange(context.keyboard_elsewhere, context.keyboard_elsewhere || inert);
    ui::Widget<Msg>::draw(tree, node, context, r);
    context.keyboard_elsewhere = elsewhere;
    if (inert) context.input_method_area = input_method;
  }
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point p,
                                                         ui::Context& context) const override {
    if (inert) return std::nullopt;
    return ui::Widget<Msg>::mouse_interaction(tree, node, p, context);
  }

 private:
  static void forget_returns(ui::Tree& tree);
};

enum class Reported : std::uint8_t { unreported, no, yes };

struct KeyboardHistoryState {
  std::optional<std::uint64_t> replayed;
  platform::Modifiers modifiers;
  Reported editor_reported = Reported::unreported;
  Reported popup_reported = Reported::unreported;
  // No control inside waits to take its focus back, as the mediator's last
  // walk left them: a press has none to give up. Controls start waiting
  // only in their diff or operate step (disabled while focused), so a
  // diff, a layout (which may make content) or any walk not the
  // mediator's own makes it unknown again.
  bool none_returning = false;
};

// Closes every open drop-down menu.
class ClosePopups final : public Operation {
 public:
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* p = std::any_cast<PopupOpen*>(&state)) (*p)->open = false;
  }
};

namespace focus_return {
// What a scan finds.
struct ScanFound {
  std::optional<WidgetId> target;
  bool any_focused = false;
  bool pending = false;
};
// The first control (in tree order) waiting to take its focus back, and
// whether anything has focus now.
class Scan final : public Summarising<Scan, ScanFound> {
 public:
  std::optional<WidgetId> target;
  bool any_focused = false;
  bool pending = false;  // a record waits to take the focus back, enabled or not
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    auto* f = std::any_cast<FocusRecord*>(&state);
    if (!f || !(*f)->return_focus) return;
    pending = true;
    if ((*f)->enabled && !target) target = (*f)->widget_id;
  }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (f.is_focused()) any_focused = true;
  }

 private:
  friend class Summarising<Scan, ScanFound>;
  ScanFound found() const { return {target, any_focused, pending}; }
  void start(const ScanFound& f) {
    target = f.target;
    any_focused = f.any_focused;
    pending = f.pending;
  }
  // Findings of a later part: the first target in tree order stays.
  void add(const ScanFound& f) {
    if (!target) target = f.target;
    any_focused = any_focused || f.any_focused;
    pending = pending || f.pending;
  }
};
// Gives up every pending focus return.
class Cancel final : public Operation {
 public:
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* f = std::any_cast<FocusRecord*>(&state)) (*f)->return_focus = false;
  }
};
}  // namespace focus_return

namespace detail {
// Two read-only operations in one walk, each seeing every step in order.
class Both final : public Operation {
 public:
  Both(Operation& a, Operation& b) : a_(a), b_(b) {}
  bool reads_only() const override { return a_.reads_only() && b_.reads_only(); }
  // Findings of both, or none when either cannot say.
  std::any set_aside() override {
    std::any a = a_.set_aside();
    if (!a.has_value()) return {};
    std::any b = b_.set_aside();
    if (!b.has_value()) {
      a_.found_since(std::move(a));
      return {};
    }
    return Pair{typeid(a_), typeid(b_), std::move(a), std::move(b)};
  }
  std::any found_since(std::any aside) override {
    auto both = std::any_cast<Pair>(std::move(aside));
    return Pair{typeid(a_), typeid(b_), a_.found_since(std::move(both.a)), b_.found_since(std::move(both.b))};
  }
  // All or nothing: findings of a pair of the same two kinds only.
  bool join(const std::any& found) override {
    const auto* f = std::any_cast<Pair>(&found);
    if (!f || f->first != typeid(a_) || f->second != typeid(b_)) return false;
    return a_.join(f->a) && b_.join(f->b);
  }
  void container(std::optional<WidgetId> id, const Rect& r) override {
    a_.container(id, r);
    b_.container(id, r);
  }
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override {
    a_.focusable(id, r, f);
    b_.focusable(id, r, f);
  }
  void text_input(std::optional<WidgetId> id, const Rect& r) override {
    a_.text_input(id, r);
    b_.text_input(id, r);
  }
  void text(std::optional<WidgetId> id, const Rect& r, std::string_view t) override {
    a_.text(id, r, t);
    b_.text(id, r, t);
  }
  void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
    a_.custom(id, r, state);
    b_.custom(id, r, std::move(state));
  }
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                  const std::function<void(Point)>& scroll_to) override {
    a_.scrollable(id, viewport, content, offset, scroll_to);
    b_.scrollable(id, viewport, content, offset, scroll_to);
  }

 private:
  struct Pair {
    std::type_index first;
    std::type_index second;
    std::any a;
    std::any b;
  };
  Operation& a_;
  Operation& b_;
};
}  // namespace detail

// Whether widget operations may walk the content (not while inert: focus
// moves and the accessibility tree skip it).
template <class Msg>
bool operates(const KeyboardHistory<Msg>& k) {
  return !k.inert;
}

namespace detail {

inline bool is_keyboard(const platform::WindowEvent& e) {
  return std::holds_alternative<platform::KeyPress>(e) || std::holds_alternative<platform::KeyRelease>(e);
}
inline std::optional<platform::Modifiers> modifiers_of(const platform::WindowEvent& e) {
  if (const auto* p = std::get_if<platform::KeyPress>(&e)) return p->modifiers;
  if (const auto* r = std::get_if<platform::KeyRelease>(&e)) return r->modifiers;
  return std::nullopt;
}
// A press or release of Shift, Control, Alt or the logo key alone: the
// modifiers changing.
inline bool is_modifier_change(const platform::WindowEvent& e) {
  using platform::NamedKey;
  const platform::LogicalKey* key = nullptr;
  if (const auto* p = std::get_if<platform::KeyPress>(&e)) key = &p->key;
  if (const auto* r = std::get_if<platform::KeyRelease>(&e)) key = &r->key;
  const auto* named = key ? std::get_if<NamedKey>(key) : nullptr;
  return named && (*named == NamedKey::shift || *named == NamedKey::control || *named == NamedKey::alt ||
                   *named == NamedKey::meta);
}
// What covered content still sees: the window's own events, the modifiers
// changing and the end of an input method's composition; never other keys,
// pointer or accessibility requests.
inline bool passes_while_inert(const platform::WindowEvent& e) {
  using namespace platform;
  if (is_modifier_change(e)) return true;
  return !(std::holds_alternative<KeyPress>(e) || std::holds_alternative<KeyRelease>(e) ||
           std::holds_alternative<Preedit>(e) || std::holds_alternative<PointerMoved>(e) ||
           std::holds_alternative<PointerLeft>(e) || std::holds_alternative<ButtonPressed>(e) ||
           std::holds_alternative<ButtonReleased>(e) || std::holds_alternative<WheelScrolled>(e) ||
           std::holds_alternative<Request>(e));
}
inline bool is_user_press(const platform::WindowEvent& e) {
  return std::holds_alternative<platform::KeyPress>(e) || std::holds_alternative<platform::ButtonPressed>(e);
}
inline Reported reported(bool b) { return b ? Reported::yes : Reported::no; }

struct Letter {
  const char* text;
  platform::PhysicalKey physical;
};
inline Letter letter(EditCommand c) {
  switch (c) {
    case EditCommand::cut: return {"x", platform::PhysicalKey::key_x};
    case EditCommand::copy: return {"c", platform::PhysicalKey::key_c};
    case EditCommand::paste: return {"v", platform::PhysicalKey::key_v};
    case EditCommand::select_all: return {"a", platform::PhysicalKey::key_a};
  }
  return {"a", platform::PhysicalKey::key_a};
}

}  // namespace detail

// One window event through the mediator and then the content. `settled`
// (the window's context) carries, into the content, whether no focus is
// waiting to come back in what this mediator walked for the event; a
// mediator inside reads it and walks nothing again (the outer walk covered
// all it holds, since every walk starts at the window's root).
template <class Msg>
Outcome<Msg> update(const KeyboardHistory<Msg>& k, KeyboardHistoryState& state, const platform::WindowEvent& event,
                    const Walk& walk, const ContentUpdate<Msg>& content, bool already_captured = false,
                    std::optional<bool>* settled = nullptr) {
  using namespace platform;
  Outcome<Msg> out;
  const std::optional<bool> enclosing = settled ? *settled : std::nullopt;
  // What the content is told, for this event only.
  struct Tell {
    std::optional<bool>* slot;
    std::optional<bool> before;
    Tell(std::optional<bool>* s, std::optional<bool> v) : slot(s), before(s ? *s : std::nullopt) {
      if (slot) *slot = v;
    }
    ~Tell() {
      if (slot) *slot = before;
    }
  };
  if (auto m = detail::modifiers_of(event)) state.modifiers = *m;
  if (std::holds_alternative<FocusGained>(event)) {
    state.editor_reported = Reported::unreported;
    state.popup_reported = Reported::unreported;
  }
  const bool redraw = std::holds_alternative<RedrawRequested>(event);

  if (k.inert) {
    if (redraw) {
      ClosePopups close;
      walk(close);
    }
    if (!detail::passes_while_inert(event)) return out;
    // No walk outside reaches inert content.
    const Tell none(settled, std::nullopt);
    return content(event, already_captured);
  }

  const bool press = detail::is_user_press(event);
  if (press && !state.none_returning) {
    // An enclosing mediator with none waiting has none inside it either.
    if (!(enclosing && *enclosing)) {
      focus_return::Cancel cancel;
      walk(cancel);
    }
    state.none_returning = true;
  }

  bool escape_due = false;
  if (const auto* press = std::get_if<KeyPress>(&event)) {
    const auto chord = keys::chord(press->key, press->physical, press->modifiers, k.other_platform);
    // Linux runs the bindings of platform 2; macOS those of platform 0.
    const int platform = k.other_platform ? keys::linux_platform : keys::mac;
    if (chord && !k.pass_keys && keys::find(*chord, false, platform)) {
      out.capture();
      return out;
    }
    if (k.on_escape && !k.pass_keys && press->modifiers.none() && press->key == LogicalKey{NamedKey::escape}) {
      EditorFocus probe;
      walk(probe);
      escape_due = !probe.popup_open;
    }
  }

  if (redraw) {
    // Every frame walks the content: the focus and popups are read in the
    // same walk as the records waiting to take the focus back, and read
    // again only if the focus moved or keys were played since.
    const bool probe_wanted = k.on_editor_focus || k.on_popup;
    focus_return::Scan scan;
    EditorFocus probe;
    detail::Both both(scan, probe);
    // Inside another mediator, that one already gave back what was due in
    // this frame: its conclusion holds here.
    const bool walked_outside = enclosing && !probe_wanted;
    if (!walked_outside) walk(probe_wanted ? static_cast<Operation&>(both) : scan);
    bool probe_current = probe_wanted;
    bool cancelled = false;
    if (walked_outside) {
      // Nothing to do here: the enclosing walk found and gave back all.
    } else if (scan.any_focused) {
      if (scan.pending) {
        focus_return::Cancel cancel;
        walk(cancel);
        cancelled = true;
      }
    } else if (scan.target) {
      FocusById focus(*scan.target, FocusById::Caret::keep);
      walk(focus);
      focus_return::Cancel cancel;
      walk(cancel);
      cancelled = true;
      out.redraw = true;
      probe_current = false;
    }
    state.none_returning = walked_outside ? *enclosing : !scan.pending || cancelled;

    if (k.edit_command && state.replayed != k.edit_serial) {
      state.replayed = k.edit_serial;
      const auto l = detail::letter(*k.edit_command);
      Modifiers shortcut;
      (k.other_platform ? shortcut.control : shortcut.logo) = true;
      // The press and release carry the shortcut modifier; the modifiers
      // really held come back with the next keyboard event.
      const WindowEvent replay[] = {KeyPress{LogicalKey{std::string(l.text)}, l.physical, shortcut, "", false},
                                    KeyRelease{LogicalKey{std::string(l.text)}, l.physical, shortcut}};
      for (const auto& e : replay) {
        auto r = content(e, false);  // whether the replay was captured does not matter
        out.redraw = out.redraw || r.redraw;
        for (auto& m : r.published) out.published.push_back(std::move(m));
      }
      probe_current = false;
    }

    if (probe_wanted) {
      if (!probe_current) {
        probe = EditorFocus{};
        walk(probe);
      }
      if (k.on_editor_focus && state.editor_reported != detail::reported(probe.editor_focused)) {
        state.editor_reported = detail::reported(probe.editor_focused);
        out.published.push_back(k.on_editor_focus(probe.editor_focused));
      }
      if (k.on_popup && state.popup_reported != detail::reported(probe.popup_open)) {
        state.popup_reported = detail::reported(probe.popup_open);
        out.published.push_back(k.on_popup(probe.popup_open));
      }
    }
  }

  const Tell told(settled, press || redraw ? std::optional<bool>(state.none_returning) : std::nullopt);
  auto inner = content(event, already_captured);
  for (auto& m : inner.published) out.published.push_back(std::move(m));
  out.redraw = out.redraw || inner.redraw;
  out.captured = inner.captured;
  if (escape_due) out.published.push_back(k.on_escape(inner.captured));
  return out;
}

template <class Msg>
void KeyboardHistory<Msg>::diff(ui::Tree& tree) const {
  forget_returns(tree);
  ui::Widget<Msg>::diff(tree);
}
template <class Msg>
void KeyboardHistory<Msg>::forget_returns(ui::Tree& tree) {
  if (auto* s = std::any_cast<KeyboardHistoryState>(&tree.state)) s->none_returning = false;
}

template <class Msg>
std::type_index KeyboardHistory<Msg>::tag() const {
  return typeid(KeyboardHistoryState);
}
template <class Msg>
std::any KeyboardHistory<Msg>::make_state() const {
  return KeyboardHistoryState{};
}

template <class Msg>
Outcome<Msg> KeyboardHistory<Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                          ui::Context& context, bool captured) const {
  const Walk walk = [&](Operation& op) {
    if (content) content->operate(tree.children[0], node.children[0], op, context);
  };
  const ContentUpdate<Msg> inner = [&](const platform::WindowEvent& e, bool c) {
    if (!content) {
      Outcome<Msg> none;
      none.captured = c;
      return none;
    }
    return content->update(tree.children[0], e, node.children[0], context, c);
  };
  // Covered content cannot open an input method: the request in force
  // before its update stands after it.
  const auto input_method = context.input_method_area;
  auto out = keyboard_history::update(*this, std::any_cast<KeyboardHistoryState&>(tree.state), event, walk, inner,
                                      captured, &context.focus_returns_settled);
  if (inert) context.input_method_area = input_method;
  return out;
}

}  // namespace rudivedava::gui::keyboard_history
