// The assistant in the window: its context, and the routing of its
// sheets' inputs with what concerns the whole window.
#include <algorithm>

// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/sheets/sheets.hpp"

namespace rudivedava::gui {

namespace fa = features::assistant;
namespace qi = fa::quick::input;
namespace ti = fa::tasks::input;

features::assistant::Context Workbench::assistant_context() const {
  // The camera this window shows, not the session's default: beside other
  // windows that is another window's camera.
  return {now, selection, snapshot.cameras};
}

Task Workbench::assistant_input(const features::assistant::Msg& m) {
  return match::match(
      m,
      [&](const fa::QuickInput& q) -> Task {
        if (!q.input) return {};
        return assistant_quick(*q.input);
      },
      [&](const fa::TaskInput& t) -> Task {
        if (!t.input) return {};
        return assistant_focus(*t.input);
      },
      [&](const fa::ShowPanel& s) -> Task { return assistant_quick(fa::quick::InputBox(qi::Open{s.open})); },
      [&](const fa::MarkKey& k) -> Task { return deliver<msg::Assistant>(features::assistant::update(*assistant, k)); },
      [&](const fa::SettingsInput& i) -> Task {
        return deliver<msg::Assistant>(features::assistant::update(*assistant, i, now));
      });
}

bool Workbench::assistant_panel_blocked() const {
  return sheet_covers(*this, {features::sheets::id_of<window_sheets::AgentBriefingSheet>}) ||
         features::sheets::prompting(*sheets) || closing != host::Closing::no;
}

Task Workbench::assistant_quick(fa::quick::InputBox box) {
  auto& input = box.input;
  auto& a = assistant;
  if (std::holds_alternative<qi::NewConversation>(input)) {
    // A running task keeps its conversation.
    if (a->task_sheet.task_on_view()) return {};
    (void)a->task_sheet.update(fa::tasks::InputBox(ti::NewTask{}));
  }
  if (const auto* m = std::get_if<qi::ChooseMode>(&input)) {
    if (m->mode > static_cast<std::uint8_t>(fa::tasks::TaskMode::RunOnItsOwn)) return {};
    return assistant_focus(fa::tasks::InputBox(ti::Mode{static_cast<fa::tasks::TaskMode>(m->mode)}));
  }
  // The services first: the sheet, once shown, asks them for a task that
  // did not finish, and before them it would find none.
  assistant_transcript();
  Task out;
  if (const auto* o = std::get_if<qi::Open>(&input)) {
    if (o->open) {
      if (features::guide_sheet::page(*guide_sheet) == features::guide_sheet::Page::agent_briefing)
        out.join(guide_sheet_message(features::guide_sheet::ShowGuide{false}));
      if (!a->task_sheet_open && assistant_panel_blocked()) return out;
      // The provider's status is known by the time the panel shows it.
      if (!a->services_fixed) a->settings.ensure_loaded();
      (void)a->task_sheet.update(fa::tasks::InputBox(ti::Shown{true}));
    } else {
      (void)a->task_sheet.update(fa::tasks::InputBox(ti::Shown{false}));
    }
  }
  auto outcome = a->quick_command.update(std::move(box), now);
  a->task_sheet_open = a->quick_command.open;
  out.join(quick_command_dispatch(std::move(outcome)));
  return out;
}

}  // namespace rudivedava::gui
