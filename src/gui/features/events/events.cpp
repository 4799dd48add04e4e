// The events are header-only; this unit checks that the header stands on
// its own.
#include "gui/features/events/events.hpp"

#include <type_traits>

namespace rudivedava::gui::features::events {
static_assert(std::is_default_constructible_v<Notice> && std::is_default_constructible_v<Focus>);
}  // namespace rudivedava::gui::features::events
