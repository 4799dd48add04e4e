#include "gui/stage/stage_sizes.hpp"

#include <algorithm>

namespace rudivedava::gui::stage {

namespace {

// The toolbar's height while the chrome shows this much: whole, clipped
// as it slides away, or gone (as the body lays it out).
float toolbar_height(float chrome) {
  if (chrome > 0.999f) return kToolbarHeight;
  return chrome > 0.001f ? kToolbarHeight * chrome : 0;
}

}  // namespace

float panel_width(float anim, bool opening) {
  const float w = std::clamp(anim, 0.0f, 1.0f) * kPanelWidth;
  return opening ? std::max(w, 1.0f) : w;
}

bool panel_visible(float anim, bool opening) { return opening || panel_width(anim, opening) > 0.5f; }

float drawer_height(const Animations& a) {
  return kDrawerHeight * std::clamp(a.activity, 0.0f, 1.0f) * std::clamp(a.chrome, 0.0f, 1.0f);
}

Size stage_size(Size window, const Animations& a, float status_height, bool features) {
  float width = window.width;
  if (window.width >= kWideWidth) {
    if (panel_visible(a.sidebar, a.sidebar_opening)) width -= panel_width(a.sidebar, a.sidebar_opening);
    if (features && panel_visible(a.features, a.features_opening)) width -= panel_width(a.features, a.features_opening);
  }
  float height = window.height - status_height - toolbar_height(a.chrome);
  if (const float h = drawer_height(a); h > 0.5f) height -= h;
  return {std::max(width, 0.0f), std::max(height, 0.0f)};
}

}  // namespace rudivedava::gui::stage
