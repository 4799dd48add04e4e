// The assistant's task sheet inputs as this window routes them, and what
// the quick command's outcomes ask of the window: the keyboard to a field,
// a copy, a save dialog (assistant.cpp routes the rest of its inputs).
#include <algorithm>

#include "gui/accessibility/scroll.hpp"
#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/workbench/workbench.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui {

namespace fa = features::assistant;
namespace qi = fa::quick::input;
namespace ti = fa::tasks::input;

namespace {

// The keyboard to the widget, scrolled into view in the window.
Task focus_widget(std::string id, WindowId window) {
  Task t = Task::operation([id = ui::named_id(id)] { return std::make_unique<FocusById>(id); });
  t.join(accessibility::scroll::locate_task<Message>(window));
  return t;
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

Task Workbench::assistant_focus(fa::tasks::InputBox box) {
  auto& input = box.input;
  auto& a = assistant;
  auto& sheet = a->task_sheet;
  if (const auto* s = std::get_if<ti::Shown>(&input)) return assistant_quick({qi::Open{s->shown}});
  if (std::holds_alternative<ti::OpenSettings>(input)) {
    Task out = assistant_quick({qi::Open{false}});
    a->link = fa::Link::settings;
    return out;
  }
  if (std::holds_alternative<ti::StopAndQuit>(input)) {
    // Only the quit question's answer acts, once.
    if (!sheets->quit_prompt) return {};
    return sheets_message(features::sheets::StopAssistantAndQuit{});
  }
  if (std::holds_alternative<ti::KeepRunning>(input)) return sheets_message(features::sheets::KeepAssistantRunning{});
  const auto* mode = std::get_if<ti::Mode>(&input);
  // Offered only as the panel's mode buttons are: a choice they did not
  // offer does nothing.
  if (mode && !a->quick_command.can_choose_mode()) return {};
  assistant_transcript();
  // A request typed in Plan first carries over into the task.
  if (mode && mode->mode != fa::tasks::TaskMode::PlanFirst && blank(sheet.goal)) sheet.goal = a->quick_command.prompt;
  if (a->quick_command.context) sheet.queue_event(*a->quick_command.context, assistant_context().camera_in_view);
  const bool new_task = std::holds_alternative<ti::NewTask>(input);
  const auto result = sheet.update(std::move(input));
  if (!result) return {};
  if (new_task) {
    (void)a->quick_command.update(qi::NewConversation{}, now);
    return focus_widget(std::string(fa::quick::kPromptWidget), window);
  }
  if (!mode) return {};
  return focus_widget(*result == fa::tasks::TaskMode::PlanFirst ? std::string(fa::quick::kPromptWidget)
                                                                : std::string("assistant-task-goal"),
                      window);
}

Task Workbench::quick_command_dispatch(fa::quick::OutcomeBox box) {
  auto& outcome = box.outcome;
  namespace oc = fa::quick::outcome;
  return std::visit(
      [&](auto& o) -> Task {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, oc::FocusPrompt>) {
          return focus_widget(std::string(fa::quick::kPromptWidget), window);
        } else if constexpr (std::is_same_v<O, oc::FocusStep>) {
          return focus_widget(fa::step_focus_id(assistant->quick_command, o.step), window);
        } else if constexpr (std::is_same_v<O, oc::FocusWidget>) {
          return focus_widget(std::move(o.id), window);
        } else if constexpr (std::is_same_v<O, oc::OpenSettings> || std::is_same_v<O, oc::NewDestination>) {
          // The sheet closed itself; the tick opens what it asked for.
          Task out = assistant_quick({qi::Open{false}});
          assistant->link = std::is_same_v<O, oc::OpenSettings> ? fa::Link::settings : fa::Link::destination_editor;
          return out;
        } else if constexpr (std::is_same_v<O, oc::Copy>) {
          return Task::step([text = tools::redact::for_output_text(o.text)](
                                platform::Shell& shell, const Task::Publish&) { shell.clipboard().set_text(text); });
        } else if constexpr (std::is_same_v<O, oc::AskExportPath>) {
          const WindowId parent = window;
          return Task::step(
              [dialog = std::move(o.dialog), parent](platform::Shell& shell, const Task::Publish& publish) {
                shell.dialogs().ask_file(parent, dialog, [publish](std::optional<std::string> path) {
                  publish(assistant_msg(fa::quick_input(qi::ExportPathChosen{std::move(path)})));
                });
              });
        } else {
          return Task{};
        }
      },
      outcome);
}

}  // namespace rudivedava::gui
