#pragma once
// Golden-image comparison for rendered views: a small per-channel tolerance
// absorbs rasteriser rounding, not layout changes. RDV_UPDATE_GOLDEN=1
// rewrites the files instead (then look at them before committing).

#include <string>

#include "gui/platform/image.hpp"

namespace rudivedava::gui::testing {

// Empty when the image matches tests/.../golden/<name>.png; else why not.
std::string compare_golden(const Image& image, const std::string& name);

}  // namespace rudivedava::gui::testing
