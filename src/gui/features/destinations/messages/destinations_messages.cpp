/*
 * Finds an input's name through the static `name` of the alternative the variant currently holds.
 */
#include "gui/features/destinations/messages/destinations_messages.hpp"

namespace rudivedava::gui::destinations {

std::string_view name_of(const Input& input) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, input);
}

}  // namespace rudivedava::gui::destinations
