// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/settings_window/messages/settings_window_messages.hpp"
