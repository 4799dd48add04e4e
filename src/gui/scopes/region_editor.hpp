#pragma once
// The focus region editor laid over the live picture: it shades what lies
// outside the region, outlines it with corner marks and a label, and lets
// the pointer draw a new region, move it, or resize it from an edge or a
// corner. It never changes its own region: every change goes out as a
// message and comes back with the next view.

#include <optional>
#include <string>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/scopes/focus.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::scopes {

// Where the picture lies in a widget: fitted (or at the given zoom) and
// centred.
struct Placement {
  Point origin;
  Size size;
};
Placement place_picture(std::optional<float> zoom, Size image, Size widget);

struct RegionDrag {
  std::optional<Grab> grab;  // none: idle
  Point anchor;              // picture fractions
  Region start;
  bool moved = false;
};

struct RegionEditor {
  std::string label;
  std::optional<float> zoom;
  Region region;
  Size image_size;
  Color accent{0.298f, 0.553f, 0.973f, 1};
  float opacity = 1;
  float pulse = 0;
};

// What one event did: nothing (the event goes on), captured alone, or
// captured with one of the three messages.
struct RegionReply {
  enum class Kind : std::uint8_t { captured, started, changed, finished } kind = Kind::captured;
  Region region;
  friend bool operator==(const RegionReply&, const RegionReply&) = default;
};

// `local` is the pointer in widget coordinates, none when it is not over
// the window.
std::optional<RegionReply> region_press(const RegionEditor& e, RegionDrag& drag, Size widget,
                                        std::optional<Point> local);
std::optional<RegionReply> region_move(const RegionEditor& e, RegionDrag& drag, Size widget,
                                       std::optional<Point> local);
std::optional<RegionReply> region_release(const RegionEditor& e, RegionDrag& drag);
std::optional<platform::CursorShape> region_cursor(const RegionEditor& e, const RegionDrag& drag, Size widget,
                                                   std::optional<Point> local);

struct RegionDrawing {
  std::vector<platform::Shape> shapes;  // shade, outline, ring, corner marks
  Rect label_box;
  Color label_fill;
  std::string label;
  Color label_color;
};
RegionDrawing region_drawing(const RegionEditor& e, const RegionDrag& drag, Size widget, bool reduce_motion);

}  // namespace rudivedava::gui::scopes
