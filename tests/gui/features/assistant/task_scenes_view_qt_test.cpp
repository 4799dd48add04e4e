// The task sheet of each task scene word as the window draws it (offscreen
// Qt), against golden images in both palettes.
#include "gui/features/assistant/task_scenes.hpp"
#include "gui/features/assistant/tasks_view/task_sheet.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

class TaskSheetGoldens : public ::testing::TestWithParam<const char*> {};

TEST_P(TaskSheetGoldens, TheSceneWordsSheet) {
  const std::string word = GetParam();
  features::assistant::State state;
  ASSERT_TRUE(features::assistant::task_scenes::demo_task(state, {}, word));
  Scene scene;
  scene.build = [&](const Palette& p) {
    return ui::map(features::assistant::tasks::sheet_view(state.task_sheet, p, 0, 1088), assistant_msg);
  };
  std::string name = word;
  std::replace(name.begin(), name.end(), '-', '_');
  check(name, {752, 1120}, scene);
}

INSTANTIATE_TEST_SUITE_P(Words, TaskSheetGoldens,
                         ::testing::Values("quick-command-task-setup", "quick-command-task-running",
                                           "quick-command-task-approval", "quick-command-task-paused-human",
                                           "quick-command-task-done", "quick-command-task-limit",
                                           "quick-command-task-short"));

}  // namespace
}  // namespace rudivedava::gui
