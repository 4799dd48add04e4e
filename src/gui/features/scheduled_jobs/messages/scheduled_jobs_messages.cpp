// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/scheduled_jobs/messages/scheduled_jobs_messages.hpp"
