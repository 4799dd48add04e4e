#pragma once
// Scrolling a widget into view: what a screen reader's "scroll into view"
// and "focus" ask for, a prepared screenshot, and the keyboard focus moved
// out of sight. The widget is found by its node (the screen reader's
// handle), by its identifier, or as the one holding the keyboard focus;
// every scroll area around it, innermost first, moves the least that
// shows it.

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "gui/message/task.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"

namespace rudivedava::gui::accessibility::scroll {

// One scroll area around the widget: where it is, what it holds, how far it
// is scrolled and how it moves. An area anchored at its end (a log that
// follows its newest line) takes vertical offsets measured from its end.
struct Frame {
  std::optional<WidgetId> id;
  Rect bounds;
  Size content;
  Point offset;  // from the content's start
  bool from_end = false;
  std::function<void(Point)> scroll_to;
};

// The offsets, innermost area first, that show a widget at `target`
// (window coordinates, as drawn now) inside `frames` (outermost first): an
// area moves the least that brings the widget's near edge to its own, its
// start edge when the widget is larger; never past the content's end nor
// before its start. An area anchored at its end gets its vertical offset
// from the end.
std::vector<Point> offsets_showing(Rect target, const std::vector<Frame>& frames);

struct ByNode {
  std::uint64_t node = 0;
};
struct ByWidget {
  WidgetId widget = 0;
};
struct Focused {};
using Target = std::variant<ByNode, ByWidget, Focused>;

template <class Msg>
class Locate final : public Operation {
 public:
  explicit Locate(Target target) : target_(target) {}
  explicit Locate(WidgetId widget) : target_(ByWidget{widget}) {}

  void container(std::optional<WidgetId> id, const Rect& r) override { by_widget(id, r); }
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override {
    if (std::holds_alternative<Focused>(target_) && f.is_focused() && !last_disabled_) found(r);
    by_widget(id, r);
  }
  void text(std::optional<WidgetId> id, const Rect& r, std::string_view) override { by_widget(id, r); }
  void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
    if (auto* t = std::any_cast<wrappers::keyboard_scroll::Target*>(&state)) {
      anchors_[(*t)->target] = (*t)->from_end;
      return;
    }
    if (std::any_cast<ui::ScrollLeft*>(&state)) {
      if (!frames_.empty()) frames_.pop_back();
      return;
    }
    if (auto* rec = std::any_cast<Record<Msg>*>(&state)) {
      last_disabled_ = (*rec)->node.disabled;
      if (const auto* n = std::get_if<ByNode>(&target_); n && (*rec)->node_number == n->node && !last_disabled_)
        found(r, (*rec)->widget_id);
      return;
    }
    by_widget(id, r);
  }
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                  const std::function<void(Point)>& scroll_to) override {
    bool end = false;
    if (id)
      if (auto a = anchors_.find(*id); a != anchors_.end()) end = a->second;
    frames_.push_back({id, viewport, content, offset, end, scroll_to});
  }

  // The widget was met in the walk.
  bool located() const { return located_; }
  // Its identifier, when it has one (what a focus move then gives focus to).
  std::optional<WidgetId> widget() const { return widget_; }

 private:
  void by_widget(std::optional<WidgetId> id, const Rect& r) {
    if (const auto* w = std::get_if<ByWidget>(&target_); w && id && *id == w->widget) found(r, id);
  }
  void found(const Rect& r, std::optional<WidgetId> id = std::nullopt) {
    if (located_) return;
    located_ = true;
    widget_ = id;
    // An area is not around itself.
    std::vector<Frame> around;
    for (const auto& f : frames_)
      if (!id || f.id != id) around.push_back(f);
    const auto to = offsets_showing(r, around);
    for (std::size_t i = 0; i < to.size(); ++i) around[around.size() - 1 - i].scroll_to(to[i]);
  }

  Target target_;
  std::vector<Frame> frames_;  // the areas the walk is inside, outermost first
  std::map<WidgetId, bool> anchors_;
  bool last_disabled_ = false;
  bool located_ = false;
  std::optional<WidgetId> widget_;
};

// After each keyboard focus move: a fresh walk over the window's widgets
// that scrolls every area around the newly focused widget just far enough
// to show it (a Tab into a long sheet must not leave the focus out of sight).
template <class Msg>
BasicTask<Msg> locate_task(WindowId window) {
  return BasicTask<Msg>::operation(window, [] { return std::make_unique<Locate<Msg>>(Target{Focused{}}); });
}

}  // namespace rudivedava::gui::accessibility::scroll
