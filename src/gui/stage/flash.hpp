#pragma once
// The capture flash that briefly lights the visible picture when a capture
// is taken, and the fixed looks of the stage's overlay badges, panels and
// buttons.

#include <optional>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::gui::stage {

struct Flash {
  std::optional<float> zoom;
  Size image_size;
  float intensity = 1;  // 1 at the capture, fading to 0
  bool fill = true;     // wash the picture too; off when motion is reduced

  // Nothing when no part of the picture shows.
  std::vector<platform::Shape> draw(Size widget) const;
};

// Stage overlays: a black badge, a tinted card and a panel on a palette
// colour, and the plain overlay button.
style::ContainerStyle badge_style(const Theme& theme);
style::ContainerStyle tinted_style(const Theme& theme);
struct PanelStyle {
  style::ContainerStyle container;
  Color shadow;
  Point shadow_offset{-4, 0};
  float shadow_blur = 24;
};
PanelStyle panel_style(const Theme& theme);
style::ButtonStyle button_style(const Theme& theme, style::ButtonStatus status);

}  // namespace rudivedava::gui::stage
