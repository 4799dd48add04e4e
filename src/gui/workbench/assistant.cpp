// The assistant in the window: its stage of the tick on the window's
// context, and what it says acted on (its notices, control of the camera
// dataset or a camera given back, a Quick Command link followed).
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::assistant::Context Workbench::assistant_context() const {
  return {now, snapshot.active_camera ? snapshot.active_camera : selection, snapshot.cameras};
}

Task Workbench::assistant_message(const features::assistant::Msg& m) {
  auto u = features::assistant::update(assistant, m, now);
  Task out = assistant_said(std::move(u.said));
  out.join(std::move(u.task).map(assistant_msg));
  return out;
}

Task Workbench::assistant_said(features::assistant::Said said) {
  for (auto& n : said.notices) show_notice(std::move(n.text), std::move(n.detail), n.level);
  Task out;
  // A key the prompt-measurement card shares: it reads its status again.
  if (said.key_marked && said.key_marked->first.index() <= 2)
    out.join(Task::message(settings_msg(features::settings_window::RefreshKeyStatus{})));
  if (said.dataset_control) {
    prefs.tab = prefs::Tab::capture;
    layout_message(features::layout::HoldSidebar{});
    panel_sections.dataset_open = true;
  }
  if (said.camera_control) {
    layout_message(features::layout::OpenInspector{.at_once = true});
    out.join(Task::message(msg::RevealCamera{std::move(*said.camera_control)}));
    return out;
  }
  if (said.follow == features::assistant::Link::settings)
    out.join(Task::message(settings_msg(features::settings_window::ShowSettings{true})));
  else if (said.follow == features::assistant::Link::destination_editor)
    out.join(Task::message(capture_panel_msg(features::capture_panel::OpenEditor{})));
  return out;
}

}  // namespace rudivedava::gui
