// The features' own scene words as this window takes them, from the
// capture panel to the setups sheet, after those of scene_features.cpp and
// the assistant's (scene_assistant.cpp).
#include <chrono>
#include <cstdio>
#include <utility>

#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

void Workbench::add_later_scene_words(scene::Table<Workbench>& t) {
  using scene::Moment;
  using W = Workbench;
  namespace f = features;
  t.add(
      f::capture_panel::scene_words(), [](W & w) -> auto& { return *w.capture_panel; });
  t.add(
      f::destinations::scene_words(), [](W & w) -> auto& { return *w.pickers; });
  t.add(
      f::sign_in::scene_words(), [](W & w) -> auto& { return *w.sign_in; });
  t.add(f::stage::scene_words(), [](W& w) {
    return f::stage::ScenePart{*w.stage, w.efficiency.get(), w.snapshot.cameras};
  });
  t.add(f::sheets::scene_words(), [](W& w) { return f::sheets::ScenePart{*w.sheets, w.window}; });
  t.add(f::copied_and_dismissed::scene_words(), [](W& w) {
    return f::copied_and_dismissed::ScenePart{*w.copied_and_dismissed, sidebar::session_command(w.session_name)};
  });
  t.add(
      f::notices::scene_words(), [](W & w) -> auto& { return *w.notices; });
  t.add(W::resources_scene_words());
  t.add(f::update_checks::scene_words(), [](W& w) {
    return f::update_checks::ScenePart{*w.update_checks, !w.guide_sheet->open && !w.settings->shown};
  });
  t.add(f::setups::scene_words(), [](W& w) {
    return f::setups::ScenePart{*w.setups, w.snapshot.cameras, w.families.get()};
  });
  // The setups sheet opens once the cameras stream: its backdrop is shown
  // at rest, as a sheet opened at start-up has it by the first picture.
  static const std::vector<scene::Entry<W>> backdrop = [] {
    std::vector<scene::Entry<W>> v;
    for (const auto& e : f::setups::scene_words())
      v.push_back({e.word, e.phase, [](W& w, const Moment&) { w.sheets->fade.jump(1); }});
    return v;
  }();
  t.add(std::span<const scene::Entry<W>>(backdrop));
}

}  // namespace rudivedava::gui
