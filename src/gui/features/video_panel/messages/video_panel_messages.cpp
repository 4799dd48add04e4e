// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/video_panel/messages/video_panel_messages.hpp"
