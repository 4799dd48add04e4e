/*
 * Names the message a `Msg` holds by visiting it and reading that alternative's own `name`.
 */
#include "gui/features/measurements/messages/measurements_messages.hpp"

namespace rudivedava::gui::features::measurements {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::measurements
