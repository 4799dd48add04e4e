#pragma once
// The notice's pill near the top of the window: its text coloured by its
// level, and its Dismiss button.

#include "gui/features/notices/messages/notices_messages.hpp"
#include "gui/notice/notice.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::notices {

// A long notice wraps over lines short enough to leave the Dismiss button
// and a margin on both sides inside a window `window_width` wide.
ui::Element<Msg> view(const Notice& notice, float window_width, const Palette& palette);

}  // namespace rudivedava::gui::features::notices
