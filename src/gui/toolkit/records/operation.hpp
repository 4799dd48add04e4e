#pragma once
// Widget operations: a walk over the widget tree in which every widget
// offers what it has (a container, a focusable state, that it edits text,
// its custom states). Keyboard history, the default action, radio groups
// and the accessibility bridge are all such walks.

#include <any>
#include <functional>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <cstdint>

#include "gui/platform/geometry.hpp"
#include "gui/platform/shell.hpp"
#include "gui/toolkit/records/widget.hpp"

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
  // What a walk that only reads finds in kept content nothing has reached
  // since it last passed would be found again: such content hands over
  // those findings instead of being walked. A walk that can say what it
  // found in one part of the tree overrides all three: `set_aside` takes
  // what it holds so far away and starts afresh (nothing: it cannot);
  // `found_since` gives what it found since then and takes back what was
  // set aside, joined with it; `join` takes findings handed over as if it
  // had walked where they were found (false: not its kind of findings).
  // Findings say nothing of where things stand, only what is there.
  virtual std::any set_aside() { return {}; }
  virtual std::any found_since(std::any aside) {
    (void)aside;
    return {};
  }
  virtual bool join(const std::any& found) {
    (void)found;
    return false;
  }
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

// A walk that only reads and can say what it found in one part of the
// tree: its findings are a `Found` that `Self` gives (`found`), starts
// from (`start`) and adds to (`add`). A walk derived from `Self` that reads
// more than `Self` does says nothing of its findings: it walks everywhere.
template <class Self, class Found>
class Summarising : public Operation {
 public:
  bool reads_only() const override { return true; }
  std::any set_aside() override {
    if (!exactly()) return {};
    Found before = self().found();
    self().start(Found{});
    return before;
  }
  std::any found_since(std::any aside) override {
    Found now = self().found();
    self().start(std::any_cast<Found>(std::move(aside)));
    self().add(now);
    return now;
  }
  bool join(const std::any& found) override {
    const auto* f = std::any_cast<Found>(&found);
    if (!f || !exactly()) return false;
    self().add(*f);
    return true;
  }

 private:
  bool exactly() const { return typeid(*this) == typeid(Self); }
  Self& self() { return static_cast<Self&>(*this); }
};

// What an editor-and-pop-up probe finds. A text field announces itself and
// its focus together: no part of the tree ends between the two, so only
// these carry over.
struct EditorFound {
  bool editor_focused = false;
  bool popup_open = false;
};

// Whether a text field has the keyboard focus and a drop-down menu is open. A
// text field counts as an editor because it announces itself to text_input
// immediately before its focusable state.
class EditorFocus : public Summarising<EditorFocus, EditorFound> {
 public:
  bool next_is_editor = false;
  bool editor_focused = false;
  bool popup_open = false;
  void text_input(std::optional<WidgetId>, const Rect&) override { next_is_editor = true; }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (next_is_editor && f.is_focused()) editor_focused = true;
    next_is_editor = false;
  }
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* p = std::any_cast<PopupOpen*>(&state); p && (*p)->open) popup_open = true;
  }

 private:
  friend class Summarising<EditorFocus, EditorFound>;
  EditorFound found() const { return {editor_focused, popup_open}; }
  void start(const EditorFound& f) {
    editor_focused = f.editor_focused;
    popup_open = f.popup_open;
  }
  void add(const EditorFound& f) {
    editor_focused = editor_focused || f.editor_focused;
    popup_open = popup_open || f.popup_open;
  }
};

// Focuses the focusable with the identifier and unfocuses every other one.
// A text field it focuses has its whole text selected, so that what is
// typed next replaces the value instead of landing before it (asked again
// while it holds the keyboard, as Ctrl+L asks, it selects again); focus
// given back (`Caret::keep`) keeps the caret where it was.
class FocusById final : public Operation {
 public:
  enum class Caret : std::uint8_t { select_all, keep };
  explicit FocusById(WidgetId id, Caret caret = Caret::select_all) : id_(id), caret_(caret) {}
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (id == id_) {
      select_ = caret_ == Caret::select_all;
      f.focus();
    } else {
      f.unfocus();
    }
  }
  // A text field offers its editing right after its focusable state.
  void custom(std::optional<WidgetId> id, const Rect&, std::any state) override {
    auto* e = std::any_cast<TextEditing*>(&state);
    if (!e || id != id_ || !std::exchange(select_, false)) return;
    (*e)->select_all();
  }

 private:
  WidgetId id_;
  Caret caret_;
  bool select_ = false;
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
