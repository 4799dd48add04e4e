// The analytics sheet's prompt measurements in the window: their update on
// the window's context.
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace measurements = features::measurements;

// With no camera selected the id is left empty, while the chart look, clock and session are still
// filled in.
measurements::Context Workbench::measurements_context() const {
  const auto* camera = selected_camera();
  return {measurements::chart_look(layout->window_size.width, dark(*this), display_flags().increase_contrast),
          now,
          workers.get(),
          session,
          prefs.video_analytics,
          camera ? std::optional<std::string>(camera->info.id) : std::nullopt,
          measurement_analyzer,
          svg_rasterise};
}

// The name before the colons is the namespace, while this->measurements is the member that holds
// the feature's state and is changed by the update.
Task Workbench::measurements_message(const measurements::Msg& m) {
  return deliver<msg::AnalyticsSheet>(measurements::update(*this->measurements, m, measurements_context()));
}

}  // namespace rudivedava::gui
