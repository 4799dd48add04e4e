// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/update_checks/messages/update_checks_messages.hpp"
