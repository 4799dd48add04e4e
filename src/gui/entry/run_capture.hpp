#pragma once
// The entry of the window application: the quit signals handled, the
// preferences read, the first window's size and interface size decided, and
// the toolkit's loop run on Qt until the last window closes.

#include <functional>

#include "gui/launch/launch.hpp"
#include "gui/startup/startup_settings.hpp"

namespace rudivedava::gui {

void run_capture(const launch::Request& request, const Environment& env = process_environment());

}  // namespace rudivedava::gui
