#pragma once
// Scrolling a widget into view by its identifier: what a screen reader's
// "scroll into view" and a prepared screenshot both ask for.

#include <functional>
#include <optional>
#include <vector>

#include "gui/widget/operation.hpp"

namespace rudivedava::gui::accessibility::scroll {

// Moves the innermost scroll area around the widget with the identifier
// the least that shows the widget whole, or its start when it is larger
// than the area. A widget in no scroll area, or none with the identifier,
// moves nothing.
class Locate final : public Operation {
 public:
  explicit Locate(WidgetId target) : target_(target) {}
  void container(std::optional<WidgetId> id, const Rect& r) override { found(id, r); }
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable&) override { found(id, r); }
  void text(std::optional<WidgetId> id, const Rect& r, std::string_view) override { found(id, r); }
  void custom(std::optional<WidgetId> id, const Rect& r, std::any) override { found(id, r); }
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                  const std::function<void(Point)>& scroll_to) override;
  // The widget was met in the walk.
  bool located() const { return located_; }

 private:
  struct Area {
    std::optional<WidgetId> id;
    Rect viewport;
    Size content;
    Point offset;
    std::function<void(Point)> scroll_to;
  };
  void found(std::optional<WidgetId> id, const Rect& r);

  WidgetId target_;
  std::vector<Area> areas_;  // every scroll area met before the widget, in walk order
  bool located_ = false;
};

// The offset along one axis that shows [start, start + length) within a
// viewport at [view, view + extent) scrolled by `offset`, kept within
// [0, max_offset].
float offset_showing(float start, float length, float view, float extent, float offset, float max_offset);

}  // namespace rudivedava::gui::accessibility::scroll
