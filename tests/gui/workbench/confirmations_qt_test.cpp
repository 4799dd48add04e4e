// The questions asked before something is lost, and the dataset section, as
// the window draws them (offscreen Qt), against golden images in both
// palettes: the assistant quit dialog at 360 wide, the storage panel's
// question before it deletes files, and the dataset card with a dataset open.
#include "gui/features/dataset_cards/dataset_cards_view.hpp"
#include "gui/features/storage_limits/panel.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/workbench/all_features.hpp"
#include "gui/workbench/window_layer.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

TEST(ConfirmationGoldens, AssistantQuitDialogAt360) {
  Scene scene;
  scene.padding = 0;
  scene.build = [](const Palette&) {
    return window_layer::quit_assistant_dialog(label("Your capture workbench", 22, FontWeight::semibold), 360);
  };
  check("quit_assistant_360", {360, 420}, scene);
}

TEST(ConfirmationGoldens, StorageQuestionBeforeDeleting) {
  Scene scene;
  scene.build = [](const Palette& palette) {
    features::storage_limits::PanelModel m;
    m.open = true;
    m.limits.on_full = "stop";
    m.question = features::storage_limits::DeletingQuestion{
        {"When saving at capacity, permanently deletes the oldest Rudivedava managed files across output locations."},
        "Use Delete oldest"};
    return ui::map(features::storage_limits::panel_view(m, palette),
                   [](features::storage_limits::Msg msg) { return limits_message(std::move(msg)); });
  };
  check("storage_deleting_question", {300, 560}, scene);
}

TEST(ConfirmationGoldens, DatasetSectionWithADatasetOpen) {
  Scene scene;
  scene.build = [](const Palette& palette) {
    capture::CardsModel m;
    m.dataset_open = true;
    m.dataset = capture::SessionDataset{.path = "/home/ada/Pictures/Rudivedava/dataset-20261220.duckdb",
                                        .captures = 128,
                                        .recordings = 3,
                                        .last_saved = "/home/ada/Pictures/Rudivedava/line3-0128.png"};
    m.auto_catalog = true;
    m.auto_file = "/home/ada/Pictures/Rudivedava/rudivedava.duckdb";
    m.export_images = true;
    m.can_reveal = true;
    return ui::map(features::dataset_cards::dataset_card(m, palette), cards_message);
  };
  check("dataset_section_open", {300, 520}, scene);
}

}  // namespace
}  // namespace rudivedava::gui
