#include <chrono>
#include <cstdint>

#include "gui/features/features_column/features_column.hpp"
#include "gui/local_history/camera_history.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

void Workbench::sync_camera_history() {
  namespace ch = local_history::camera_history;
  // The session tells its changes in wall-clock time.
  const auto wall =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  const ch::Clocks clocks{.wall_now_us = wall.count() < 0 ? 0 : static_cast<std::uint64_t>(wall.count()),
                          .now = now,
                          .started = booted_at};
  // A change merged from elsewhere ends the typing the next edit could
  // have joined: undo takes them back one at a time.
  if (ch::sync_camera_history(history(), features_column->camera_change_states, snapshot.cameras,
                              features::features_column::camera_waits(*features_column), clocks))
    history().end_merging();
}

}  // namespace rudivedava::gui
