/*
 * Finds a message's name by visiting the held alternative and reading its type's static name.
 */
#include "gui/features/resources/messages/resources_messages.hpp"

namespace rudivedava::gui::features::resources {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::resources
