#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

float sheet_offset(float progress, bool reduce_motion, bool efficient) {
  if (reduce_motion || efficient) return 0;
  return 24.0f * (1.0f - std::clamp(progress, 0.0f, 1.0f));
}

}  // namespace rudivedava::gui
