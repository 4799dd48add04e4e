// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/copied_and_dismissed/messages/copied_and_dismissed_messages.hpp"
