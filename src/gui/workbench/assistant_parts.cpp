// The assistant's parts as the rest of the window reads them: its panel's
// card, its Settings section, the toolbar's progress and the inspector's
// banner, its upkeep, and its parts attached as the window starts and
// stopped as it closes (assistant.cpp routes its sheets' inputs).
#include <algorithm>

// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/assistant/assistant_panel.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/settings/settings_view.hpp"
#include "gui/features/assistant/tasks_view/task_sheet.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/toolbar/toolbar_view.hpp"
#include "gui/toolkit/pieces/pieces.hpp"

namespace rudivedava::gui {

namespace fa = features::assistant;

features::sheets::Front assistant_card(const Workbench& w, const Palette& palette) {
  const auto& a = w.assistant;
  const std::uint8_t phase = pieces::spinner_index(w.now, w.booted_at, w.screenshot_run.has_value());
  // As tall as the window at most, as the Settings and the agent briefing.
  const float height = w.layout->window_size.height;
  const Message close = assistant_msg(fa::ShowPanel{false});
  if (a->task_sheet.mode != fa::tasks::TaskMode::PlanFirst)
    return {lifted<msg::Assistant>(fa::tasks::sheet_view(a->task_sheet, palette, phase, height)), close};
  const auto preview = export_preview(a->quick_command.export_path, storage::capture_root(),
                                      w.guide_sheet->agent_context, w.session_name);
  return {lifted<msg::Assistant>(fa::conversation_view(*a, palette, phase, height, preview)), close};
}

bool Workbench::assistant_running() const { return assistant_task_running || assistant->task_sheet.task_on_view(); }

bool assistant_panel_open(const Workbench& w) { return w.assistant->task_sheet_open; }

Task Workbench::assistant_upkeep() {
  return deliver<msg::Assistant>(features::assistant::upkeep(*assistant, assistant_context()));
}

Task Workbench::assistant_hand_back() {
  return deliver<msg::Assistant>(features::assistant::take_hand_back(*assistant, assistant_context()));
}

// The inspector's banner while a task of this window works on the camera.
std::optional<features::features_column::AssistantBanner> Workbench::assistant_banner(const std::string& camera) const {
  if (!features::assistant::task_works_on(*assistant, camera)) return std::nullopt;
  return features::features_column::AssistantBanner{camera};
}

std::optional<toolbar::AssistantProgress> assistant_progress(const Workbench& w) {
  const auto& sheet = w.assistant->task_sheet;
  if (w.assistant->task_sheet_open || !sheet.task_on_view()) return std::nullopt;
  const auto& used = sheet.status.totals;
  const auto& limits = sheet.limits;
  return toolbar::AssistantProgress{
      .rounds = used.rounds,
      .max_rounds = limits.max_rounds,
      .images = used.images,
      .max_images = limits.max_images,
      .captures = used.captures,
      .max_captures = limits.max_captures,
      .bytes = used.bytes,
      .max_bytes = limits.max_bytes,
      .elapsed_ms =
          sheet.clock.elapsed_ms +
          (sheet.clock.instant && w.now > *sheet.clock.instant
               ? static_cast<std::uint64_t>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(w.now - *sheet.clock.instant).count())
               : 0),
      .status = sheet.status.message,
      .approval = sheet.approval.has_value(),
      .show = assistant_msg(features::assistant::ShowPanel{true}),
      .stop = assistant_msg(features::assistant::task_input(features::assistant::tasks::input::Stop{}))};
}

void close_assistant_dialogs(Workbench& w) { w.assistant->file_dialogs.close(); }

ui::Element<Message> Workbench::assistant_settings_section(const Palette& palette, std::uint8_t phase) const {
  return lifted<msg::Assistant>(features::assistant::settings::section_view(assistant->settings, palette, phase));
}

bool assistant_settings_expanded(const Workbench& w) { return w.assistant->settings.expanded(); }

void Workbench::assistant_settings_shown(bool shown) {
  assistant->settings.set_visible(shown);
  if (!shown) assistant->settings.clear_key();
}

void Workbench::attach_assistant(const Launch& launch) {
  // The assistant section's worker runs on the window's worker threads; a
  // screenshot run reaches no store, so its section never starts one.
  if (launch.screenshot) {
    assistant->settings.detached = true;
  } else if (workers) {
    assistant->settings.threads = workers.get();
    assistant->settings.services = features::assistant::settings::native_services(*workers);
    assistant->task_sheet.threads = workers;
    assistant_parts = launch.assistant;
    credential_workers = std::make_shared<::rudivedava::assistant::run::CredentialWorkers>(*workers);
  }
}

assistant_writer::State Workbench::close_assistant() {
  // No provider request outlives the window.
  features::assistant::stop_for_close(assistant->quick_command);
  // The assistant section's saves go first; its worker answers once they are done.
  auto [flushed, flush_reply] = jobs::OneShot<std::optional<std::string>>::make();
  if (features::assistant::settings::flush_for_close(assistant->settings, std::move(flushed)))
    return assistant_writer::Saving{std::move(flush_reply)};
  return assistant_writer::Idle{!assistant->settings.saving.empty()};
}

}  // namespace rudivedava::gui
