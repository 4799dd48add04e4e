#pragma once
// Fitting a window that opens to the display it opens on: never larger
// than the display less a margin (32 points across, 96 down, which leaves
// room for the desktop's panels), the main window never smaller than its
// minimum unless the display is, and the window's centre kept where the
// windowing system put it. Sizes are in the workbench's scaled units
// (points divided by the interface scale), positions in points.

#include <optional>

#include "gui/platform/geometry.hpp"

namespace rudivedava::gui {

inline constexpr Size kMainWindowMinimum{900, 620};
inline constexpr Size kSheetWindowSize{520, 500};

// A sheet window's size: the display less the margins, at most the
// requested size when that is a positive, finite size. None when the
// display size is unknown or not positive and finite.
std::optional<Size> fit_sheet_window(std::optional<Size> display, float scale, Size requested = kSheetWindowSize);

struct MainFit {
  Size target;
  Size minimum;
};
// The main window's size and minimum; a requested size that is not
// positive and finite stands for the default 900 × 620.
std::optional<MainFit> fit_main_window(std::optional<Size> display, float scale, Size requested);

// Where a window of `window` (scaled units) stands centred on a display of
// `display` (scaled units), in points; none when either is unknown or no size.
std::optional<Point> centred_position(std::optional<Size> display, std::optional<Size> window, float scale);

struct WindowFitActions {
  std::optional<Size> minimum;  // none for sheet windows
  Size resize;
  std::optional<Point> move;    // none when the position is unknown
};
// What to do, in this order: the minimum, the size, then the move that
// keeps the centre in place.
WindowFitActions apply_window_fit(Size target, std::optional<Size> minimum, Size current, std::optional<Point> position,
                                  float scale);

}  // namespace rudivedava::gui
