// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/storage_limits/messages/storage_limits_messages.hpp"
