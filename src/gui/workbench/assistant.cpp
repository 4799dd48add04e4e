// The assistant in the window: its stage of the tick on the window's
// context, what it says acted on (its notices, control of the camera
// dataset or a camera given back, a Quick Command link followed), and the
// routing of its sheets' inputs with what concerns the whole window.
#include <algorithm>

#include "gui/accessibility/scroll.hpp"
#include "gui/actions/actions.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/tasks_view/task_sheet.hpp"
#include "gui/toolkit/records/operation.hpp"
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

// Whether a text field holds the keyboard: a field announces itself just
// before its focusable state.
class FindTyping final : public Operation {
 public:
  explicit FindTyping(std::shared_ptr<bool> typing) : typing_(std::move(typing)) {}
  void text_input(std::optional<WidgetId>, const Rect&) override { field_ = true; }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (field_ && f.is_focused()) *typing_ = true;
    field_ = false;
  }

 private:
  std::shared_ptr<bool> typing_;
  bool field_ = false;
};

// The keyboard to the widget unless the walk before found someone typing.
class FocusUnlessTyping final : public Operation {
 public:
  FocusUnlessTyping(WidgetId id, std::shared_ptr<bool> typing) : id_(id), typing_(std::move(typing)) {}
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (*typing_) return;
    if (id == id_) f.focus();
    else f.unfocus();
  }

 private:
  WidgetId id_;
  std::shared_ptr<bool> typing_;
};

// An approval arrived on the task sheet: its card scrolled into view (its
// buttons with it), then the keyboard to its field, one Tab before them,
// unless the person is typing in another field, whose text must not go
// into the card.
Task show_approval(std::string field, WindowId window) {
  namespace scroll = accessibility::scroll;
  Task t = Task::operation([card = ui::named_id(fa::tasks::kApprovalCardWidget)] {
    return std::make_unique<scroll::Locate<Message>>(scroll::Target{scroll::ByWidget{card}});
  });
  auto typing = std::make_shared<bool>(false);
  t.join(Task::operation([typing] {
    *typing = false;
    return std::make_unique<FindTyping>(typing);
  }));
  t.join(Task::operation([id = ui::named_id(field), typing] { return std::make_unique<FocusUnlessTyping>(id, typing); }));
  t.join(scroll::locate_task<Message>(window));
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
  const auto said = [this](features::assistant::Update u) {
    Task out = assistant_said(std::move(u.said));
    out.join(std::move(u.task).map(assistant_msg));
    return out;
  };
  return match::match(
      m,
      [&](const fa::QuickInput& q) -> Task {
        if (!q.input) return {};
        return assistant_quick(fa::quick::copy_input(q.input->input));
      },
      [&](const fa::TaskInput& t) -> Task {
        if (!t.input) return {};
        return assistant_focus(t.input->input);
      },
      [&](const fa::ShowPanel& s) -> Task { return assistant_quick(qi::Open{s.open}); },
      [&](const fa::MarkKey& k) -> Task { return said(features::assistant::update(assistant, k)); },
      [&](const fa::SettingsInput& i) -> Task { return said(features::assistant::update(assistant, i, now)); });
}

Task Workbench::assistant_said(features::assistant::Said said) {
  for (auto& n : said.notices) show_notice(std::move(n.text), std::move(n.detail), n.level);
  Task out;
  // A review thread waits for the path: the dialog shows over this window.
  for (auto& asked : said.ask_files)
    out.join(Task::step([parent = window, asked = std::move(asked)](platform::Shell& shell, const Task::Publish&) {
      shell.dialogs().ask_file(parent, asked.dialog, asked.answer);
    }));
  // A key the prompt-measurement card shares: it reads its status again.
  if (said.key_marked && said.key_marked->first.index() <= 2)
    out.join(Task::message(settings_msg(features::settings_window::RefreshKeyStatus{})));
  if (said.approval_focus) out.join(show_approval(std::move(*said.approval_focus), window));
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
  // Settings give way to the panel, which opens as its own input.
  if (said.open_quick_command) {
    route_next(settings_msg(features::settings_window::ShowSettings{false}));
    out.join(Task::message(assistant_msg(fa::ShowPanel{true})));
  }
  if (said.follow == features::assistant::Link::settings)
    out.join(Task::message(settings_msg(features::settings_window::ShowSettings{true})));
  else if (said.follow == features::assistant::Link::destination_editor)
    out.join(Task::message(capture_panel_msg(features::capture_panel::OpenEditor{})));
  return out;
}

bool Workbench::assistant_panel_blocked() const {
  return sheet_covers({"agent-briefing"}) || features::sheets::prompting(sheets) || closing != host::Closing::no;
}

Task Workbench::assistant_quick(fa::quick::Input input) {
  auto& a = assistant;
  if (std::holds_alternative<qi::NewConversation>(input)) {
    // A running task keeps its conversation.
    if (a.task_sheet.task_on_view()) return {};
    (void)a.task_sheet.update(ti::NewTask{});
  }
  if (const auto* m = std::get_if<qi::ChooseMode>(&input)) {
    if (m->mode > static_cast<std::uint8_t>(fa::tasks::TaskMode::RunOnItsOwn)) return {};
    return assistant_focus(ti::Mode{static_cast<fa::tasks::TaskMode>(m->mode)});
  }
  if (const auto* t = std::get_if<qi::TaskSheet>(&input)) {
    if (!t->input) return {};
    return assistant_focus(t->input->input);
  }
  Task out;
  if (const auto* o = std::get_if<qi::Open>(&input)) {
    if (o->open) {
      if (features::guide_sheet::page(guide_sheet) == features::guide_sheet::Page::agent_briefing)
        out.join(guide_sheet_message(features::guide_sheet::ShowGuide{false}));
      if (!a.task_sheet_open && assistant_panel_blocked()) return out;
      // The provider's status is known by the time the panel shows it.
      if (!a.services_fixed) a.settings.ensure_loaded();
      (void)a.task_sheet.update(ti::Shown{true});
    } else {
      (void)a.task_sheet.update(ti::Shown{false});
    }
  }
  assistant_transcript();
  auto outcome = a.quick_command.update(std::move(input), now);
  a.task_sheet_open = a.quick_command.open;
  out.join(quick_command_dispatch(std::move(outcome)));
  return out;
}

Task Workbench::assistant_focus(fa::tasks::Input input) {
  auto& a = assistant;
  auto& sheet = a.task_sheet;
  if (const auto* s = std::get_if<ti::Shown>(&input)) return assistant_quick(qi::Open{s->shown});
  if (std::holds_alternative<ti::OpenSettings>(input)) {
    Task out = assistant_quick(qi::Open{false});
    a.link = fa::Link::settings;
    return out;
  }
  if (std::holds_alternative<ti::StopAndQuit>(input)) {
    // Only the quit question's answer acts, once.
    if (!sheets.quit_prompt) return {};
    return sheets_message(features::sheets::StopAssistantAndQuit{});
  }
  if (std::holds_alternative<ti::KeepRunning>(input)) return sheets_message(features::sheets::KeepAssistantRunning{});
  const auto* mode = std::get_if<ti::Mode>(&input);
  // Offered only as the panel's mode buttons are: a choice they did not
  // offer does nothing.
  if (mode && !a.quick_command.can_choose_mode()) return {};
  assistant_transcript();
  // A request typed in Plan first carries over into the task.
  if (mode && mode->mode != fa::tasks::TaskMode::PlanFirst && blank(sheet.goal)) sheet.goal = a.quick_command.prompt;
  if (a.quick_command.context) sheet.queue_event(*a.quick_command.context, assistant_context().camera_in_view);
  const bool new_task = std::holds_alternative<ti::NewTask>(input);
  const auto result = sheet.update(std::move(input));
  if (!result) return {};
  if (new_task) {
    (void)a.quick_command.update(qi::NewConversation{}, now);
    return focus_widget(std::string(fa::quick::kPromptWidget), window);
  }
  if (!mode) return {};
  return focus_widget(*result == fa::tasks::TaskMode::PlanFirst ? std::string(fa::quick::kPromptWidget)
                                                               : std::string("assistant-task-goal"),
                      window);
}

void Workbench::assistant_transcript() {
  auto& a = assistant;
  if (a.services_fixed) return;
  const session::SessionActor agent = fa::runner::assistant_actor(actor.id);
  a.own_agent_actors.insert(agent.id);
  const auto& settings = a.settings.loaded ? a.settings.settings : a.quick_command.settings;
  if (a.settings.loaded) a.quick_command.settings = a.settings.settings;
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
  a.quick_command.services = std::make_shared<fa::runner::NativeServices>(std::move(parts), *workers,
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
  config.ask_file = a.file_dialogs.ask_file();  // shown by the tick on this thread
  a.task_sheet.attach_worker(settings, std::make_shared<fa::tasks_worker::NativeServices>(std::move(config)));
}

Task Workbench::quick_command_dispatch(fa::quick::Outcome outcome) {
  namespace oc = fa::quick::outcome;
  return std::visit(
      [&](auto& o) -> Task {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, oc::FocusPrompt>) {
          return focus_widget(std::string(fa::quick::kPromptWidget), window);
        } else if constexpr (std::is_same_v<O, oc::FocusStep>) {
          return focus_widget(fa::step_focus_id(assistant.quick_command, o.step), window);
        } else if constexpr (std::is_same_v<O, oc::FocusWidget>) {
          return focus_widget(std::move(o.id), window);
        } else if constexpr (std::is_same_v<O, oc::OpenSettings> || std::is_same_v<O, oc::NewDestination>) {
          // The sheet closed itself; the tick opens what it asked for.
          Task out = assistant_quick(qi::Open{false});
          assistant.link = std::is_same_v<O, oc::OpenSettings> ? fa::Link::settings : fa::Link::destination_editor;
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

namespace {

Message quick_lift(fa::quick::Input input) { return assistant_msg(fa::quick_input(std::move(input))); }
Message task_lift(fa::tasks::Input input) { return assistant_msg(fa::task_input(std::move(input))); }

}  // namespace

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

features::sheets::Front Workbench::assistant_card(const Palette& palette) const {
  const auto& a = assistant;
  const std::uint8_t phase = capture::spinner_index(now, booted_at, screenshot_run.has_value());
  const float height = features::sheets::sheet_height_bound(layout.window_size.height);
  const Message close = assistant_msg(fa::ShowPanel{false});
  if (a.task_sheet.mode != fa::tasks::TaskMode::PlanFirst)
    return {fa::tasks::sheet_view(a.task_sheet, palette, phase, height, task_lift), close};
  // Above the conversation: the task that did not finish and the task log,
  // whose inputs travel as the Quick Command's.
  const fa::tasks::Lift wrapped = [](fa::tasks::Input i) { return quick_lift(fa::quick::wrap_task_input(std::move(i))); };
  auto banner = fa::tasks::stack(8);
  if (auto unfinished = fa::tasks::unfinished_view(a.task_sheet, palette, wrapped)) banner->push(std::move(*unfinished));
  if (a.task_sheet.log_text) banner->push(fa::tasks::log_view(a.task_sheet.log_text, palette, wrapped));
  const auto preview =
      export_preview(a.quick_command.export_path, storage::capture_root(), guide_sheet.agent_context, session_name);
  return {fa::cards::view(a.quick_command, palette, phase, std::move(banner), preview, height, quick_lift), close};
}

}  // namespace rudivedava::gui
