#include "gui/features/analytics_sheet/messages/analytics_sheet_messages.hpp"

namespace rudivedava::gui::features::analytics_sheet {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::name; }, m);
}

}  // namespace rudivedava::gui::features::analytics_sheet
