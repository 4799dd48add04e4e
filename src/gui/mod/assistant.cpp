// The assistant's share of the tick: its settings worker and rested
// provider edits, the conversation and task sheet, their notices and the
// approval status line; later in the same tick, control handed back by a
// task (the camera dataset or a camera) or a Quick Command link's request.
#include <fmt/format.h>

#include "gui/destinations/destinations.hpp"
#include "gui/mod/workbench.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui {

bool Workbench::transcript_due() const {
  return task_sheet_open || quick_command.has_work() || task_sheet.active || task_sheet.run_live();
}

// The conversation's transcript belongs to the Quick Command, which is not
// part of this build: no reply arrives to append.
void Workbench::assistant_transcript() {}

void Workbench::close_quick_command() { task_sheet_open = false; }

void Workbench::assistant_upkeep() {
  auto& s = assistant_settings;
  s.pass_rested_edits(now);
  s.take_replies();
  if (s.loaded) assistant::settings::worker::start(s);
  if (transcript_due()) assistant_transcript();
  quick_command.handle_event(now);
  if (quick_command.plan_step)
    task_sheet.queue_event(*quick_command.plan_step, snapshot.active_camera ? snapshot.active_camera : selection);
  task_sheet.apply_event(now);
  if (task_sheet.hand_back) hand_back = std::exchange(task_sheet.hand_back, std::nullopt);
  if (!task_sheet.agent_actor.empty()) own_agent_actors.insert(task_sheet.agent_actor);
  for (auto* pending : {&quick_command.notice, &task_sheet.notice})
    if (auto n = std::exchange(*pending, std::nullopt)) show_notice(std::move(n->text), std::move(n->detail), n->level);
  if (!task_sheet.approval) {
    approval_announced.reset();
  } else if (approval_announced != task_sheet.approval) {
    approval_announced = task_sheet.approval;
    if (!task_sheet_open)
      set_status("AI agent needs approval", std::string("Open Quick Command to review this action."),
                 notice::Level::warning);
  }
}

Task Workbench::hand_back_upkeep() {
  auto back = std::exchange(hand_back, std::nullopt);
  if (back && std::holds_alternative<assistant::tasks::CameraDataset>(*back)) {
    close_quick_command();
    set_status("You have control of the camera dataset. The assistant stopped.", std::nullopt, notice::Level::info);
    prefs.tab = prefs::Tab::capture;
    prefs.sidebar_open = true;
    sidebar_open_narrow = true;
    sidebar_forced = true;
    panel_sections.dataset_open = true;
    return {};
  }
  if (back) {
    const std::string camera = std::get<std::string>(std::move(*back));
    std::string label = camera;
    for (const auto& c : snapshot.cameras)
      if (c.info.id == camera) {
        if (!c.info.model.empty()) label = c.info.model;
        break;
      }
    label = tools::redact::for_output_text(label);
    close_quick_command();
    show_inspector();
    animate_to(features_anim, now, 1, motion());
    show_notice(fmt::format("You have control of {}. The assistant stopped.", label), std::nullopt,
                notice::Level::info);
    return Task::message(msg::RevealCamera{camera});
  }
  const std::uint8_t link = std::exchange(assistant_link, 2);
  if (link == 1) {
    assistant_settings.update(assistant::settings::Shown{true}, now);
    return Task::message(settings_msg(features::settings_window::ShowSettings{true}));
  }
  if (link == 0)
    return Task::message(
        msg::CaptureDestinations{DestinationsInput(destinations::Input(destinations::OpenEditor{}))});
  return {};
}

}  // namespace rudivedava::gui
