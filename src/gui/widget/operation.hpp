#pragma once
// Widget operations: a walk over the widget tree in which every widget
// offers what it has (a container, a focusable state, that it edits text,
// its custom states). Keyboard history, the default action, radio groups
// and the accessibility bridge are all such walks.

#include <any>
#include <functional>
#include <optional>
#include <string_view>

#include "gui/platform/geometry.hpp"
#include "gui/platform/shell.hpp"
#include "gui/widget/widget.hpp"

namespace rudivedava::gui {

class Focusable {
 public:
  virtual ~Focusable() = default;
  virtual bool is_focused() const = 0;
  virtual void focus() = 0;
  virtual void unfocus() = 0;
};

// The open marker of a drop-down and the composing marker of a text field,
// offered as custom states of their own types.
struct PopupOpen {
  bool open = false;
};
struct Composing {
  bool composing = false;
};

// What an operation may do to a text input it finds.
class TextEditing {
 public:
  virtual ~TextEditing() = default;
  virtual void select_all() = 0;
  // The cursor after the last character, nothing selected.
  virtual void cursor_to_end() = 0;
};

class Operation {
 public:
  virtual ~Operation() = default;
  // A walk that only reads what it is offered: it focuses, scrolls and
  // writes through nothing. Kept content takes such a walk as leaving its
  // states as they were.
  virtual bool reads_only() const { return false; }
  virtual void container(std::optional<WidgetId>, const Rect&) {}
  virtual void focusable(std::optional<WidgetId>, const Rect&, Focusable&) {}
  // Announced by a text field immediately before its focusable state.
  virtual void text_input(std::optional<WidgetId>, const Rect&) {}
  // A text the widget shows (labels hand their full text, never a cut one).
  virtual void text(std::optional<WidgetId>, const Rect&, std::string_view) {}
  // A pointer to the widget's state (FocusRecord*, PopupOpen*, Composing*,
  // accessibility::Record<Msg>*, TextEditing*).
  virtual void custom(std::optional<WidgetId>, const Rect&, std::any) {}
  // A scroll area: its viewport, content size and offset; `scroll_to` moves
  // it to an absolute offset.
  virtual void scrollable(std::optional<WidgetId>, const Rect& /*viewport*/, Size /*content*/, Point /*offset*/,
                          const std::function<void(Point)>& /*scroll_to*/) {}
};

// What a wrapper sees of its content: a walk for operations and the content's
// own event handling, which takes the event and whether it is already
// captured and returns what the content did.
using Walk = std::function<void(Operation&)>;
template <class Msg>
using ContentUpdate = std::function<Outcome<Msg>(const platform::WindowEvent&, bool captured)>;

// Whether a text field has the keyboard focus and a drop-down menu is open. A
// text field counts as an editor because it announces itself to text_input
// immediately before its focusable state.
class EditorFocus : public Operation {
 public:
  bool next_is_editor = false;
  bool editor_focused = false;
  bool popup_open = false;
  bool reads_only() const override { return true; }
  void text_input(std::optional<WidgetId>, const Rect&) override { next_is_editor = true; }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (next_is_editor && f.is_focused()) editor_focused = true;
    next_is_editor = false;
  }
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* p = std::any_cast<PopupOpen*>(&state); p && (*p)->open) popup_open = true;
  }
};

// Focuses the focusable with the identifier and unfocuses every other one.
class FocusById final : public Operation {
 public:
  explicit FocusById(WidgetId id) : id_(id) {}
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (id == id_) f.focus();
    else f.unfocus();
  }

 private:
  WidgetId id_;
};

}  // namespace rudivedava::gui

namespace rudivedava::gui {

// Moves the scrollable with the identifier to its start.
class SnapToStart final : public Operation {
 public:
  explicit SnapToStart(WidgetId id) : id_(id) {}
  void scrollable(std::optional<WidgetId> id, const Rect&, Size, Point, const std::function<void(Point)>& to) override {
    if (id == id_) to({0, 0});
  }

 private:
  WidgetId id_;
};

// Selects the whole text of the text input with the identifier.
class SelectAll final : public Operation {
 public:
  explicit SelectAll(WidgetId id) : id_(id) {}
  void custom(std::optional<WidgetId> id, const Rect&, std::any state) override {
    if (auto* e = std::any_cast<TextEditing*>(&state); e && id == id_) (*e)->select_all();
  }

 private:
  WidgetId id_;
};

}  // namespace rudivedava::gui
