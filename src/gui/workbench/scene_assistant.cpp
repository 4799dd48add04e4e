// The assistant's scene words as this window takes them, between those of
// scene_features.cpp and scene_later.cpp: its header alone is much of what
// a window file may take to compile.
#include "gui/features/assistant/task_scenes.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

void Workbench::add_assistant_scene_words(scene::Table<Workbench>& t) {
  using W = Workbench;
  namespace f = features;
  t.add(
      f::assistant::scene_words(), [](W & w) -> auto& { return *w.assistant; });
  t.add(f::assistant::task_scenes::scene_words(), [](W& w) {
    return f::assistant::task_scenes::ScenePart{*w.assistant, w.snapshot};
  });
}

}  // namespace rudivedava::gui
