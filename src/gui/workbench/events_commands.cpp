// What the window does with the events of client activity, the sheet layer,
// the Save-to pickers and the keys and menu commands (events.cpp holds the
// shared events, events_asked.cpp what the keyboard and menus ask).
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/client_activity/client_activity.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

// ---- client activity ----

// Another client's set, command or capture, applied as the window applies
// its own answer.
Task Workbench::on(features::client_activity::Finished f) {
  using jobs::JobKind;
  std::optional<std::string> failure;
  if (!f.succeeded) failure = f.error;
  if (f.job.kind == JobKind::set || f.job.kind == JobKind::execute) {
    if (failure) failure = format::window_words(*failure);
    features::features_column::other_client_wrote(*features_column, features_column_context(), f.camera, f.job.feature,
                                                  f.job.kind == JobKind::execute, failure);
  } else if (f.job.kind == JobKind::capture && !f.succeeded) {
    features::capture_panel::note_failed(*capture_panel, f.camera, *failure, pickers->capture.selected);
  } else if (f.job.kind == JobKind::capture) {
    // A capture without a camera counts for the selected one.
    if (const auto camera = f.camera ? f.camera : selection) {
      replies::CaptureReply reply;
      reply.files = f.files;
      features::capture_panel::note_saved(*capture_panel, *camera, reply, capture_panel_context());
      if (!reply.files.empty()) picture_tools_message(features::picture_tools::CaptureSaved{*camera});
    }
    // The record lists only some of the files it saved.
    features::capture_panel::count_all_saved(*capture_panel, f.file_count);
  }
  return {};
}

Task Workbench::on(features::client_activity::JobsCounted e) {
  for (const auto& [camera, files] : e.files) capture_panel->captures_by_camera[camera] += files;
  features::capture_panel::keep_counts_of(*capture_panel, snapshot.cameras);
  return {};
}

Task Workbench::on(features::client_activity::CaptureEvent e) {
  picture_tools_message(features::picture_tools::CaptureSaved{e.camera});
  features::capture_panel::note_job_files(*capture_panel, e.camera, std::move(e.path), e.files, now);
  return {};
}

// "Start the live view when a camera connects" holds for a camera
// connected from a terminal too, once this window shows it.
Task Workbench::on(features::client_activity::Connected e) {
  Task starting;
  if (selection != e.camera) return starting;
  for (const auto& c : snapshot.cameras)
    if (c.info.id == e.camera) starting.join(start_connected(c.info));
  return starting;
}

// ---- the sheet layer ----

Task Workbench::on(features::sheets::CloseSettings) {
  return settings_message(features::settings_window::ShowSettings{false});
}

// As Escape closes the sheet in front.
Task Workbench::on(features::sheets::CloseSheet) {
  return commands_message(features::commands::Press{keys::Chord{keys::code::Escape}});
}

Task Workbench::on(features::sheets::QuitAll) { return Task::message(msg::QuitAll{}); }

Task Workbench::on(features::sheets::Finish e) { return save_and_close(e.quit); }

// ---- the Save-to pickers ----

Task Workbench::on(features::destinations::PatternChanged e) {
  (e.recording ? prefs.forward_output : prefs.output) = std::move(e.pattern);
  return {};
}

Task Workbench::on(features::destinations::ListChanged e) {
  std::string label = e.change.description;
  const Instant at = e.change.at;
  history().record({std::move(label), std::nullopt, local_history::Destination{std::move(e.change), e.recording}, at});
  return {};
}

Task Workbench::on(features::destinations::RevertEnded e) {
  auto& h = history();
  if (!h.in_flight || !std::holds_alternative<local_history::Destination>(h.in_flight->first.edit)) return {};
  const std::string label = h.in_flight->first.label;
  const bool undoing = h.in_flight->second;
  finish_history(e.made);
  if (!e.made)
    show_notice(fmt::format("Could not {} {}", undoing ? "undo" : "redo", label), picker(e.recording).status,
                notice::Level::error);
  return {};
}

namespace {

// What picker_focus_task reads of a picker after its update or tick.
struct FocusAsked {
  std::optional<std::string> pending_focus;
  bool sheet_open = false;
  bool scroll_to_top = false;
  bool editor = false;
};

}  // namespace

Task Workbench::on(features::destinations::SheetFocus e) {
  const auto& p = picker(e.recording);
  FocusAsked asked{.sheet_open = p.manager_open, .scroll_to_top = e.scroll_to_top, .editor = p.editor.has_value()};
  if (e.focus) asked.pending_focus = std::string(*e.focus);
  return picker_focus_task(asked, !e.opened);
}

// ---- keys and menu commands ----
// What a key or menu command asked, handled next as the message of the
// feature that does it.

Task Workbench::on(features::commands::CaptureOptionsOpen) {
  panel_sections.capture_options_open = true;
  return {};
}

Task Workbench::on(features::commands::Copied e) {
  if (e.replaces_notice && selection && !layout->image_only) notices_message(features::notices::Withdraw{});
  return copied_and_dismissed_message(features::copied_and_dismissed::Copied{std::move(e.text)});
}

Task Workbench::on(features::commands::Browse e) {
  open_in_browser(e.address);
  return {};
}

}  // namespace rudivedava::gui
