// The features' own scene words as this window takes them, from the layout
// to the Settings window: each feature's table with the part of the window it
// acts on (scene.cpp holds the window's own words and the order the table
// is read in; the assistant's and the later features' follow).
#include <chrono>
#include <cstdio>
#include <utility>

#include "gui/features/analytics_sheet/scene.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

void Workbench::add_feature_scene_words(scene::Table<Workbench>& t) {
  using W = Workbench;
  namespace f = features;
  t.add(
      f::layout::scene_words(), [](W & w) -> auto& { return *w.layout; });
  t.add(
      f::picture_tools::scene_words(), [](W & w) -> auto& { return *w.picture_tools; });
  t.add(
      f::discovery::scene_words(), [](W & w) -> auto& { return *w.discovery; });
  t.add(
      f::connect_bar::scene_words(), [](W & w) -> auto& { return *w.connect_bar; });
  t.add(
      f::video_panel::scene_words(), [](W & w) -> auto& { return *w.video_panel; });
  t.add(
      f::features_column::scene_words(), [](W & w) -> auto& { return *w.features_column; });
  t.add(
      f::storage_limits::scene_words(), [](W & w) -> auto& { return *w.storage_limits; });
  t.add(f::measurements::scene_words(), [](W& w) {
    return f::measurements::ScenePart{*w.measurements, w.measurements_context()};
  });
  t.add(f::analytics_sheet::scene_words(), [](W& w) {
    return f::analytics_sheet::ScenePart{*w.analytics_sheet, w.measurements->sheet};
  });
  t.add(
      f::settings_window::scene_words(), [](W & w) -> auto& { return *w.settings; });
}

}  // namespace rudivedava::gui
