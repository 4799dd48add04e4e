// What the quick command's outcomes ask of the window: the keyboard to a
// field, a copy, a save dialog, or what the closed sheet asked to open.
// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/workbench/scrolling.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui {

namespace fa = features::assistant;
namespace qi = fa::quick::input;

Task Workbench::quick_command_dispatch(fa::quick::OutcomeBox box) {
  auto& outcome = box.outcome;
  namespace oc = fa::quick::outcome;
  return std::visit(
      [&](auto& o) -> Task {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, oc::FocusPrompt>) {
          return scrolling::focus(fa::quick::kPromptWidget, window);
        } else if constexpr (std::is_same_v<O, oc::FocusStep>) {
          return scrolling::focus(fa::step_focus_id(assistant->quick_command, o.step), window);
        } else if constexpr (std::is_same_v<O, oc::FocusWidget>) {
          return scrolling::focus(o.id, window);
        } else if constexpr (std::is_same_v<O, oc::OpenSettings> || std::is_same_v<O, oc::NewDestination>) {
          // The sheet closed itself; the tick opens what it asked for.
          Task out = assistant_quick(fa::quick::InputBox(qi::Open{false}));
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
