#include "gui/features/assistant/assistant.hpp"

#include <fmt/format.h>

#include <utility>

#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant {

namespace {

// A notice for the window's slot, as said.
void say(Update& u, PendingNotice n) {
  events::say(u.events, Notice{std::move(n.text), std::move(n.detail), {}, n.level});
}

// While the panel or a task is on view, the settings follow the file (a
// provider chosen in a terminal's `assistant use` too), and the Quick
// Command shows and sends with what the section loaded.
void follow_transcript(State& s) {
  if (s.services_fixed) return;
  // A loaded section was looked at by its poll, just before.
  if (!s.settings.loaded) s.settings.ensure_loaded();
  // Compared only once the section may have changed them (on every tick
  // the comparison was a fifth of what a resting assistant adds to it),
  // and copied only when they differ.
  if (!s.settings.loaded || s.settings_followed == s.settings.stamp) return;
  s.settings_followed = s.settings.stamp;
  if (s.quick_command.settings != s.settings.settings) s.quick_command.settings = s.settings.settings;
}

}  // namespace

FileDialogs& FileDialogs::operator=(FileDialogs&& other) noexcept {
  if (asker_ && asker_ != other.asker_) asker_->close();
  asker_ = std::move(other.asker_);
  return *this;
}

FileDialogs::~FileDialogs() { close(); }

void FileDialogs::close() {
  if (asker_) asker_->close();
}

Update update(State& state, const MarkKey& message) {
  state.settings.mark_key(message.provider, message.saved);
  state.settings.request_status();
  return {};
}

Update update(State& state, const SettingsInput& message, Instant now) {
  Update out;
  // Quick Command opens only once the section is ready for it.
  if (std::holds_alternative<settings::input::OpenQuickCommand>(message.input)) {
    if (state.settings.ready_for_quick_command()) out.events.push_back(QuickCommandAsked{});
  } else {
    state.settings.update(message.input, now);
  }
  return out;
}

bool task_works_on(const State& s, std::string_view camera) {
  const auto& t = s.task_sheet;
  return t.task_on_view() && t.status.phase != tasks::run::RunPhase::stopping && t.cameras.contains(std::string(camera));
}

bool transcript_due(const State& s) {
  return s.task_sheet_open || s.quick_command.has_work() || s.task_sheet.task_on_view();
}

void close_quick_command(State& s) {
  // Closing forgets the secrets typed into the plan's cards.
  if (s.quick_command.open) (void)s.quick_command.update(quick::input::Open{false}, {});
  s.task_sheet_open = false;
}

Update upkeep(State& state, const Context& context) {
  state.settings.poll(context.now);
  if (transcript_due(state)) follow_transcript(state);
  auto& quick = state.quick_command;
  auto& sheet = state.task_sheet;
  quick.handle_event(context.now);
  sheet.apply_event(context.now);
  if (auto taken = std::exchange(sheet.taken_over, std::nullopt)) {
    if (*taken) {
      state.hand_back = std::move(**taken);
    } else {
      state.hand_back = tasks::CameraDataset{};
    }
  }
  // Looked up in the set only when the sheet's actor changed: a live task
  // keeps its actor on every tick.
  if (const auto& actor = sheet.status.actor_id; !actor.empty() && actor != state.noted_actor) {
    state.own_agent_actors.insert(actor);
    state.noted_actor = actor;
  }
  Update u;
  const auto key_marked = std::exchange(state.settings.key_changed, std::nullopt);
  auto ask_files = state.file_dialogs.take();
  if (auto n = std::exchange(sheet.notice, std::nullopt)) say(u, {std::move(n->text), std::move(n->detail), n->level});
  // How a plan run ended, in the window's notice slot.
  if (auto n = std::exchange(quick.notice, std::nullopt))
    say(u, {std::move(n->title), std::move(n->detail),
            n->tone == quick::NoticeTone::failure ? notice::Level::error : notice::Level::info});
  std::optional<std::string> approval_focus;
  // Compared in place: a resting approval is looked at on every tick.
  const auto& waiting = sheet.approval;
  const auto& announced = state.approval_announced;
  if (!waiting) {
    state.approval_announced.reset();
  } else if (!announced || announced->number != waiting->request_id || announced->request_id != waiting->run_id) {
    state.approval_announced = tasks::Approval{waiting->run_id, waiting->request_id};
    if (!state.task_sheet_open)
      say(u, {"AI agent needs approval", std::string("Open Quick Command to review this action."),
              notice::Level::warning});
    else if (sheet.mode != tasks::TaskMode::PlanFirst)
      approval_focus =
          std::string(sheet.approval->needs_typed_value ? tasks::kApprovalSecretWidget : tasks::kApprovalNoteWidget);
  }
  // After the notices, in the order the window acts on them.
  for (auto& asked : ask_files) u.events.push_back(SaveDialog{std::move(asked)});
  if (key_marked) u.events.push_back(KeyMarked{key_marked->first, key_marked->second});
  if (approval_focus) u.events.push_back(ApprovalFocus{std::move(*approval_focus)});
  return u;
}

Update take_hand_back(State& state, const Context& context) {
  Update u;
  auto back = std::exchange(state.hand_back, std::nullopt);
  if (back && std::holds_alternative<tasks::CameraDataset>(*back)) {
    close_quick_command(state);
    say(u, {"You have control of the camera dataset. The assistant stopped.", std::nullopt, notice::Level::info});
    u.events.push_back(DatasetControl{});
    return u;
  }
  if (back) {
    std::string camera = std::get<std::string>(std::move(*back));
    std::string label = camera;
    for (const auto& c : context.cameras)
      if (c.info.id == camera) {
        if (!c.info.model.empty()) label = c.info.model;
        break;
      }
    label = tools::redact::for_output_text(label);
    close_quick_command(state);
    say(u, {fmt::format("You have control of {}. The assistant stopped.", label), std::nullopt, notice::Level::info});
    u.events.push_back(CameraControl{std::move(camera)});
    return u;
  }
  const auto follow = std::exchange(state.link, std::nullopt);
  if (follow == Link::settings) state.settings.update(settings::input::Open{true}, context.now);
  if (follow) u.events.push_back(Follow{*follow});
  return u;
}

}  // namespace rudivedava::gui::features::assistant
