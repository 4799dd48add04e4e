// The close dialog as the window draws it (offscreen Qt), against golden
// images in both palettes.
#include "gui/platform/qt/scenes.hpp"
#include "gui/workbench/all_features.hpp"
#include "gui/workbench/window_layer.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

TEST(CloseGoldens, CouldNotSaveSettings) {
  Scene scene;
  scene.padding = 0;
  scene.build = [](const Palette&) {
    features::sheets::ClosePrompt p;
    p.error = "Could not save the preferences to /home/ada/.local/state/rudivedava/gui.prefs.json: Read-only file system";
    return window_layer::close_dialog(label("Your capture workbench", 22, FontWeight::semibold), p, {640, 420});
  };
  check("close_could_not_save", {640, 420}, scene);
}

}  // namespace
}  // namespace rudivedava::gui
