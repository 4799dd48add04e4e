// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/sign_in/messages/sign_in_messages.hpp"
