// The analytics sheet in the window: its update on the window's context,
// and what it asks of the window (preferences, the Settings window's key
// card).
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace measurements = features::measurements;

measurements::Context Workbench::measurements_context() const {
  const auto* camera = selected_camera();
  return {measurements::chart_look(layout.window_size.width, dark(), display_flags().increase_contrast),
          now,
          workers.get(),
          session,
          prefs.video_analytics,
          camera ? std::optional<std::string>(camera->info.id) : std::nullopt,
          measurement_analyzer,
          svg_rasterise};
}

Task Workbench::measurements_message(const measurements::Msg& m) {
  const auto page = this->measurements.sheet.page;
  auto u = measurements::update(this->measurements, m, measurements_context());
  Task out = std::move(u.task).map(measurements_msg);
  if (page != this->measurements.sheet.page) {
    // The other tab shows from its start.
    analytics_sheet.sheet_flag = false;
    // Back on the charts: they load afresh at once.
    if (this->measurements.sheet.page == analytics::Page::charts)
      out.join(analytics_message(features::analytics_sheet::AcquisitionShown{true}));
  }
  // Edits persist with the window's preferences, without a save of their own.
  if (const auto& p = u.said.preferences) measurements::write_preferences(prefs.video_analytics, *p);
  if (const auto provider = u.said.manage_keys) {
    out.join(settings_message(features::settings_window::ShowKeys{*provider}));
    out.join(settings_message(features::settings_window::ShowSettings{true}));
  }
  return out;
}

}  // namespace rudivedava::gui
