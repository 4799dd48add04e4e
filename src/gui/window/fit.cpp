/*
 * Computes window sizes and positions from plain numbers, without touching a window. Both size
 * fits start from room(), and an unusable display or scale gives no result instead of a guess.
 */
#include "gui/window/fit.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui {

namespace {

constexpr float kMarginX = 32, kMarginY = 96;

bool positive(Size s) { return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0; }

// The room the display leaves, in scaled units.
std::optional<Size> room(std::optional<Size> display, float scale) {
  // Written as !(scale > 0) so that NaN is refused along with zero and negatives. The margins are
  // points, hence the division: 1280 by 800 at scale 2 leaves 1264 by 752.
  if (!display || !positive(*display) || !(scale > 0)) return std::nullopt;
  return Size{std::max(display->width - kMarginX / scale, 1.0f), std::max(display->height - kMarginY / scale, 1.0f)};
}

}  // namespace

std::optional<Size> fit_sheet_window(std::optional<Size> display, float scale, Size requested) {
  auto r = room(display, scale);
  if (!r) return std::nullopt;
  if (positive(requested)) {
    r->width = std::min(r->width, requested.width);
    r->height = std::min(r->height, requested.height);
  }
  return r;
}

std::optional<MainFit> fit_main_window(std::optional<Size> display, float scale, Size requested) {
  const auto r = room(display, scale);
  if (!r) return std::nullopt;
  if (!positive(requested)) requested = kMainWindowMinimum;
  const Size available{r->width * scale, r->height * scale};  // points
  // Capping the minimum at the available size keeps std::clamp's lower bound from exceeding its
  // upper one. An 800 by 600 display at scale 1 has 768 by 504 available, which becomes both
  // minimum and target.
  const Size minimum{std::min(available.width, kMainWindowMinimum.width),
                     std::min(available.height, kMainWindowMinimum.height)};
  const Size target{std::clamp(requested.width, minimum.width, available.width) / scale,
                    std::clamp(requested.height, minimum.height, available.height) / scale};
  return MainFit{target, Size{minimum.width / scale, minimum.height / scale}};
}

std::optional<Point> centred_position(std::optional<Size> display, std::optional<Size> window, float scale) {
  if (!display || !window || !positive(*display) || !positive(*window) || !(scale > 0)) return std::nullopt;
  return Point{std::max(0.0f, (display->width - window->width) * scale * 0.5f),
               std::max(0.0f, (display->height - window->height) * scale * 0.5f)};
}

WindowFitActions apply_window_fit(Size target, std::optional<Size> minimum, Size current, std::optional<Point> position,
                                  float scale) {
  WindowFitActions a{minimum, target, std::nullopt};
  // Half the size change, turned into points, moves the corner: at scale 1, x 100 and width 1000
  // shrinking to 800 give x 200, with the centre at 600 before and after.
  if (position)
    a.move = Point{position->x + (current.width - target.width) * scale * 0.5f,
                   position->y + (current.height - target.height) * scale * 0.5f};
  return a;
}

}  // namespace rudivedava::gui
