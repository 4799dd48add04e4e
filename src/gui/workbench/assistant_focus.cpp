// The assistant's task sheet inputs as this window routes them
// (assistant.cpp routes the rest of its inputs, quick_outcomes.cpp what the
// quick command's outcomes ask of the window).
#include <algorithm>

// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/workbench/scrolling.hpp"

namespace rudivedava::gui {

namespace fa = features::assistant;
namespace qi = fa::quick::input;
namespace ti = fa::tasks::input;

namespace {

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

Task Workbench::assistant_focus(fa::tasks::InputBox box) {
  auto& input = box.input;
  auto& a = assistant;
  auto& sheet = a->task_sheet;
  if (const auto* s = std::get_if<ti::Shown>(&input)) return assistant_quick(fa::quick::InputBox(qi::Open{s->shown}));
  if (std::holds_alternative<ti::OpenSettings>(input)) {
    Task out = assistant_quick(fa::quick::InputBox(qi::Open{false}));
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
  const auto result = sheet.update(std::move(box));
  if (!result) return {};
  if (new_task) {
    (void)a->quick_command.update(fa::quick::InputBox(qi::NewConversation{}), now);
    return scrolling::focus(fa::quick::kPromptWidget, window);
  }
  if (!mode) return {};
  return scrolling::focus(
      *result == fa::tasks::TaskMode::PlanFirst ? fa::quick::kPromptWidget : std::string_view("assistant-task-goal"),
      window);
}

}  // namespace rudivedava::gui
