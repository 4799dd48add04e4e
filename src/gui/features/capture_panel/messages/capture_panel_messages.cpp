// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/capture_panel/messages/capture_panel_messages.hpp"
