// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/analytics_sheet/messages/analytics_sheet_messages.hpp"
