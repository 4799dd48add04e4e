// The assistant in the window: its context, and the routing of its
// sheets' inputs with what concerns the whole window.
#include <algorithm>

#include "gui/accessibility/scroll.hpp"
#include "gui/actions/actions.hpp"
#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/settings/settings_view.hpp"
#include "gui/features/assistant/tasks_view/task_sheet.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/toolbar/toolbar_view.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/workbench/workbench.hpp"
#include "match/match.hpp"
#include "storage/writer.hpp"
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

features::assistant::Context Workbench::assistant_context() const {
  return {now, snapshot.active_camera ? snapshot.active_camera : selection, snapshot.cameras};
}

Task Workbench::assistant_input(const features::assistant::Msg& m) {
  return match::match(
      m,
      [&](const fa::QuickInput& q) -> Task {
        if (!q.input) return {};
        return assistant_quick({fa::quick::copy_input(q.input->input)});
      },
      [&](const fa::TaskInput& t) -> Task {
        if (!t.input) return {};
        return assistant_focus({t.input->input});
      },
      [&](const fa::ShowPanel& s) -> Task { return assistant_quick({qi::Open{s.open}}); },
      [&](const fa::MarkKey& k) -> Task { return deliver(features::assistant::update(*assistant, k), assistant_msg); },
      [&](const fa::SettingsInput& i) -> Task {
        return deliver(features::assistant::update(*assistant, i, now), assistant_msg);
      });
}

bool Workbench::assistant_panel_blocked() const {
  return sheet_covers({"agent-briefing"}) || features::sheets::prompting(*sheets) || closing != host::Closing::no;
}

Task Workbench::assistant_quick(fa::quick::InputBox box) {
  auto& input = box.input;
  auto& a = assistant;
  if (std::holds_alternative<qi::NewConversation>(input)) {
    // A running task keeps its conversation.
    if (a->task_sheet.task_on_view()) return {};
    (void)a->task_sheet.update(ti::NewTask{});
  }
  if (const auto* m = std::get_if<qi::ChooseMode>(&input)) {
    if (m->mode > static_cast<std::uint8_t>(fa::tasks::TaskMode::RunOnItsOwn)) return {};
    return assistant_focus({ti::Mode{static_cast<fa::tasks::TaskMode>(m->mode)}});
  }
  Task out;
  if (const auto* o = std::get_if<qi::Open>(&input)) {
    if (o->open) {
      if (features::guide_sheet::page(*guide_sheet) == features::guide_sheet::Page::agent_briefing)
        out.join(guide_sheet_message(features::guide_sheet::ShowGuide{false}));
      if (!a->task_sheet_open && assistant_panel_blocked()) return out;
      // The provider's status is known by the time the panel shows it.
      if (!a->services_fixed) a->settings.ensure_loaded();
      (void)a->task_sheet.update(ti::Shown{true});
    } else {
      (void)a->task_sheet.update(ti::Shown{false});
    }
  }
  assistant_transcript();
  auto outcome = a->quick_command.update(std::move(input), now);
  a->task_sheet_open = a->quick_command.open;
  out.join(quick_command_dispatch({std::move(outcome)}));
  return out;
}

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

void Workbench::assistant_transcript() {
  auto& a = assistant;
  if (a->services_fixed) return;
  const session::SessionActor agent = fa::runner::assistant_actor(actor.id);
  a->own_agent_actors.insert(agent.id);
  const auto& settings = a->settings.loaded ? a->settings.settings : a->quick_command.settings;
  if (a->settings.loaded) a->quick_command.settings = a->settings.settings;
  // Without a session or the process's parts nothing can be reached: the
  // sheets keep services that say so.
  if (!session || !workers || !assistant_parts.sources || !assistant_parts.tokens) return;
  const storage::StoragePolicy policy = fa::storage_policy(
      {prefs.quota_gib, prefs.quota_files, prefs.retention_enabled, prefs.retention_days, prefs.quota_action});
  const std::filesystem::path root = storage::capture_root();
  fa::runner::NativeParts parts{.storage = policy,
                                .actor = agent,
                                .capture_root = root,
                                .forward_codec = prefs.forward_codec,
                                .forward_bitrate = prefs.forward_bitrate,
                                .forward_fps = prefs.forward_fps,
                                .session = session,
                                .sources = assistant_parts.sources};
  a->quick_command.services = std::make_shared<fa::runner::NativeServices>(std::move(parts), *workers,
                                                                          *assistant_parts.tokens, assistant_parts.vision);
  fa::tasks_worker::NativeConfig config;
  // The task acts as an actor of its own; these services stand for the
  // person at this window, whose approvals the task takes as a person's.
  config.actor = actor;
  config.session = session;
  config.capture_root = root;
  config.policy = policy;
  config.defaults = {prefs.forward_codec, prefs.forward_bitrate, prefs.forward_fps};
  config.sources = assistant_parts.sources;
  config.threads = workers.get();
  config.tokens = assistant_parts.tokens;
  config.vision = assistant_parts.vision;
  config.credential_workers = credential_workers;
  config.ask_file = a->file_dialogs.ask_file();  // shown by the tick on this thread
  a->task_sheet.attach_worker(settings, std::make_shared<fa::tasks_worker::NativeServices>(std::move(config)));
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
          return Task::step([text = tools::redact::for_output_text(o.text)](platform::Shell& shell, const Task::Publish&) {
            shell.clipboard().set_text(text);
          });
        } else if constexpr (std::is_same_v<O, oc::AskExportPath>) {
          const WindowId parent = window;
          return Task::step([dialog = std::move(o.dialog), parent](platform::Shell& shell, const Task::Publish& publish) {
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

namespace rudivedava::gui {

std::optional<features::assistant::cards::ExportPreview> export_preview(const std::optional<std::filesystem::path>& plan,
                                                                         const std::filesystem::path& folder,
                                                                         const agents::CommandContext& context,
                                                                         std::string_view session) {
  if (!plan) return std::nullopt;
  const auto plan_path = agents::absolute_path(plan->string(), context);
  const auto folder_path = agents::absolute_path(folder.string(), context);
  const auto program = agent_command_line(context, session);
  if (!plan_path || !folder_path || !program) return std::nullopt;
  const Quoting quoting = context.shell == 1 ? Quoting::powershell : Quoting::posix;
  const std::string apply = *program + " tools apply " + quote_arg(*plan_path, quoting) + " --dry-run";
  features::assistant::cards::ExportPreview p;
  p.folder = *folder_path;
  if (context.shell == 1) {
    p.shell = "PowerShell";
    p.command = "& { Push-Location -LiteralPath " + quote_arg(*folder_path, quoting) +
                " -ErrorAction Stop; try { " + apply + " } finally { Pop-Location } }";
  } else {
    p.shell = "bash or zsh";
    p.command = "(cd " + quote_arg(*folder_path, quoting) + " && " + apply + ")";
  }
  return p;
}

}  // namespace rudivedava::gui
