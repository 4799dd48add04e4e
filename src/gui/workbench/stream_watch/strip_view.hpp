#pragma once
// The status strip's view in the root message: its buttons ask other panels
// with the window's messages.

#include "gui/message/message.hpp"
#include "gui/stream_watch/strip.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::stream_watch {

ui::Element<Message> status_strip(const StripModel& m, const Palette& palette);

}  // namespace rudivedava::gui::stream_watch
