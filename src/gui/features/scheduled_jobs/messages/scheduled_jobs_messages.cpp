#include "gui/features/scheduled_jobs/messages/scheduled_jobs_messages.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

std::string_view name_of(const Msg& m) {
  return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::name; }, m);
}

}  // namespace rudivedava::gui::features::scheduled_jobs
