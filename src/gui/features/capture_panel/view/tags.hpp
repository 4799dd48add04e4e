#pragma once
// The capture tags the panel's cards fill in, as the output's tag checks read them.

#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::capture {

// Trimmed; empty where a card leaves a tag unfilled.
CaptureTags capture_tags(const PanelModel& m);

}  // namespace rudivedava::gui::capture
