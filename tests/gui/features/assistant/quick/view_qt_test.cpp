// The Quick Command sheet of each screenshot scene word as the window draws
// it (offscreen Qt), against golden images in both palettes.
#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/quick/scenes.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
namespace cards = features::assistant::cards;

// The parameter is the scene word itself, so a new word needs only a new entry in the list of
// values below.
class QuickCommandGoldens : public ::testing::TestWithParam<const char*> {};

TEST_P(QuickCommandGoldens, TheSceneWordsSheet) {
  const std::string word = GetParam();
  const auto state = features::assistant::scenes::quick_command_scene(word, session::SessionSnapshot{});
  std::optional<cards::ExportPreview> preview;
  // The preview is passed only for a state that has an export path. The other words are drawn
  // without one.
  if (state.export_path)
    preview = cards::ExportPreview{
        "(cd /tmp/rudivedava-scene/captures && /usr/bin/rudivedava tools apply "
        "/tmp/rudivedava-scene/captures/reviewed-plan.json --dry-run)",
        "/tmp/rudivedava-scene/captures", "bash or zsh"};
  Scene scene;
  // The sheet is built anew from the palette handed in, so one state serves both palettes. The
  // lambda holds the state and the preview by reference, so both must live until the check
  // returns.
  scene.build = [&](const Palette& p) {
    return ui::map(
        cards::view(state, p, 3,
                    std::make_unique<ui::Space<features::assistant::Msg>>(ui::Length::shrink(), ui::Length::fixed(0)),
                    preview, 1900),
        assistant_msg);
  };
  // Golden names use underscores: "quick-command-setup" becomes "quick_command_setup".
  std::string name = word;
  std::replace(name.begin(), name.end(), '-', '_');
  // The picture is 1932 high while the view is told 1900.
  check(name, {752, 1932}, scene);
}

INSTANTIATE_TEST_SUITE_P(Words, QuickCommandGoldens,
                         ::testing::Values("quick-command", "quick-command-setup", "quick-command-data-consent",
                                           "quick-command-exported", "quick-command-setup-restore",
                                           "quick-command-thinking", "quick-command-error", "quick-command-plan",
                                           "quick-command-invalid", "quick-command-running", "quick-command-done"));

}  // namespace
}  // namespace rudivedava::gui
