// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/connect_bar/messages/connect_bar_messages.hpp"
