// The wrappers are templates over the view's message type; this unit keeps
// the headers compiling on their own.
#include "gui/widgets/default_action.hpp"
#include "gui/widgets/radio_group.hpp"
