// The holders of the first fourteen feature states (held_more.cpp holds the
// rest, held_assistant.cpp the assistant's), and the idle test over all of
// them, where each state's answer is seen and inlined.
#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/analytics_sheet/analytics_sheet.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/client_activity/client_activity.hpp"
#include "gui/features/commands/commands.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/dataset_cards/dataset_cards.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/scheduled_jobs/scheduled_jobs.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/update_checks/update_checks.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/workbench/feature_names.hpp"
#include "gui/workbench/held_impl.hpp"

RDV_HELD(rudivedava::gui::features::discovery::State)
RDV_HELD(rudivedava::gui::features::stage::State)
RDV_HELD(rudivedava::gui::features::notices::State)
RDV_HELD(rudivedava::gui::features::features_column::State)
RDV_HELD(rudivedava::gui::features::picture_tools::State)
RDV_HELD(rudivedava::gui::features::copied_and_dismissed::State)
RDV_HELD(rudivedava::gui::features::layout::State)
RDV_HELD(rudivedava::gui::features::capture_panel::State)
RDV_HELD(rudivedava::gui::features::status_strip::State)
RDV_HELD(rudivedava::gui::features::video_panel::State)
RDV_HELD(rudivedava::gui::features::connect_bar::State)
RDV_HELD(rudivedava::gui::features::activity_log::State)
RDV_HELD(rudivedava::gui::features::client_activity::State)
RDV_HELD(rudivedava::gui::features::update_checks::State)

namespace rudivedava::gui {

// The assistant's holder is compiled in held_assistant.cpp.
extern template bool busy<features::assistant::State>(const Held<features::assistant::State>&);

bool any_busy(const FeatureStates& states) {
  return std::apply([](const auto&... held) { return (busy(held) || ...); }, states);
}

}  // namespace rudivedava::gui
