// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks.
#include "gui/features/dataset_cards/messages/dataset_cards_messages.hpp"
