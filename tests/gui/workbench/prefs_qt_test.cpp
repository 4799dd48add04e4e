// The warning about a damaged preferences file as the window draws it
// (offscreen Qt), against golden images in both palettes.
#include "gui/features/notices/notices_view.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

// Draws the damaged preferences warning in its two outcomes and compares each with its own golden
// image. The helper builds the notice from fixed details, and the test maps its view into a scene.
Notice damaged(bool moved) {
  const std::vector<std::string> fell_back{"count", "recent"};
  // The title and detail are both made from this one record; only the optional path of the moved
  // file differs between the cases.
  const notice::DamagedPrefs d{"/home/ada/.local/state/rudivedava/gui.prefs.json", "count: not an unsigned integer",
                               fell_back,
                               moved ? std::optional<std::string_view>(
                                           "/home/ada/.local/state/rudivedava/gui.prefs.json.damaged-20261231-141500")
                                     : std::nullopt,
                               "Permission denied"};
  return {notice::damaged_prefs_title(d), notice::damaged_prefs_detail(d), {}, notice::Level::warning};
}

TEST(PrefsGoldens, TheDamagedFileWarning) {
  for (bool moved : {true, false}) {
    Scene scene;
    // Captures moved by value and rebuilds the notice on each call, so the scene depends only on
    // the palette it is given.
    scene.build = [moved](const Palette& palette) {
      return ui::map(features::notices::view(damaged(moved), 900, palette), [](features::notices::Msg m) -> Message {
        return msg::Notices{std::move(m)};
      });
    };
    check(moved ? "prefs_damaged_moved" : "prefs_damaged_stuck", {900, 160}, scene);
  }
}

}  // namespace
}  // namespace rudivedava::gui
