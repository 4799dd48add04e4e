#pragma once
// The application icon built into the executable, its pixels decoded once
// (256 × 256, 8-bit RGBA, rows packed, top to bottom).

#include "gui/platform/image.hpp"

namespace rudivedava::gui::brand {

// Decoded on first use (concurrent first callers wait) and shared read-only
// afterwards. A damaged executable stops the program with a fatal error.
const Image& icon();

}  // namespace rudivedava::gui::brand
