// The sheet layer as the window hosts it: what its messages ask the window
// to do (the final save among them), its view, and the guide sheet's part
// (sheet_table.cpp holds the table of its sheets).
#include <algorithm>

#include <fmt/format.h>

#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/window_layer.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace fs = features::sheets;

using ui::Length;



// Null when no sheet is open, which sheets_view tests before asking for a card.
const features::sheets::Row<Workbench>* Workbench::front_sheet() const { return fs::front(sheet_table(), *this); }

// Goes through the same table as front_sheet; sheets named in except are left out, so a caller can
// ask whether anything other than its own sheet is in the way.
bool sheet_covers(const Workbench& w, std::initializer_list<features::sheets::SheetId> except) {
  return fs::covered(sheet_table(), w, except);
}

features::sheets::Context Workbench::sheets_context() const {
  // Null without a selected camera; recording_to_file then comes out false, as it also does when
  // the camera forwards without a recording path.
  const auto* c = selected_camera();
  return {.covered = sheet_covers(*this),
          .window = window,
          .settings_window = settings_window,
          .closing = closing != host::Closing::no,
          .only_window = only_window,
          .recording_to_file = c && c->forwarding && c->recording_path};
}

Task Workbench::sheets_message(const features::sheets::Msg& m) {
  // With an assistant task on view the keep-running question comes before
  // any close dialog.
  if (assistant_running() && !features::sheets::prompting(*sheets) && closing == host::Closing::no) {
    // The request goes no further while the assistant runs: the keep-running question takes the
    // focus instead, and the sheet layer's update does not see the quit.
    if (std::holds_alternative<features::sheets::RequestQuit>(m)) return focus_keep_running(true);
    const auto* c = std::get_if<features::sheets::CloseRequested>(&m);
    // Only this window's close is turned into a question; a close of the settings window falls
    // through to the update below. The call back into this method goes one level deep, because
    // AskQuitAssistant is neither of the two messages tested here.
    if (c && c->window == window) return sheets_message(features::sheets::AskQuitAssistant{false});
  }
  // The context is gathered anew for each message, so the update judges by the window as it is
  // now.
  return deliver<msg::Sheets>(features::sheets::update(*sheets, m, sheets_context()));
}

scene::GuideModel Workbench::guide_model() const {
  scene::GuideModel m;
  m.platform = keys::linux_platform;
  // In a demo the field keeps its default, so the guide announces no version from the settings.
  if (!update_checks->demo) m.announced_version = update_checks->settings.announce();
  m.connected = snapshot.cameras.size();
  m.streaming = std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                            [](const session::CameraSnapshot& c) { return c.streaming; });
  if (const auto* camera = selected_camera()) {
    m.camera_selected = true;
    // The scanner capability outranks the kind in the profile: a camera with it counts as a
    // document scanner even if its profile says otherwise.
    m.kind = capabilities(*this, camera->info).document_scanner ? camera_profile::CameraKind::document_scanner
                                                         : camera->info.profile.kind;
  }
  if (const auto& last = capture_panel->last_capture) m.last_saved = scene::LastSaved{last->path, last->files};
  m.series_saved = capture_panel->series_saved;
  m.can_reveal = opener != nullptr;
  // Kept in a local because it is searched twice, here for being empty and below for a simulated
  // camera.
  const auto found = features::discovery::found(*discovery);
  m.discovered_any = !found.empty();
  // A simulated camera among the discovered or the recent ones, as its
  // family tells.
  const auto simulated = [this](const std::string& id) { return families.get().describe(id, {}).simulated; };
  m.simulator_known =
      std::any_of(found.begin(), found.end(),
                  [&](const types::CameraInfo& c) { return capabilities(*this, c).simulated || simulated(c.id); }) ||
      std::any_of(prefs.recent.begin(), prefs.recent.end(), [&](const prefs::Recent& r) { return simulated(r.target); });
  // A capture of a simulated camera is under way.
  m.simulator_pending = std::any_of(capture_panel->capturing.begin(), capture_panel->capturing.end(), simulated);
  // Either reason blocks a capture: one already running for the selection, or a problem the
  // capture model reports.
  m.capture_blocked = features::capture_panel::capturing(*capture_panel, selection) ||
                      capture::command_problem(capture_model()).has_value();
  m.session_command = sidebar::session_command(session_name);
  m.version_line = about_line();
  m.copied = copied_and_dismissed->copied;
  m.now = now;
  m.max_height = features::sheets::sheet_height_bound(layout->window_size.height);
  // The facts gathered above are moved on to the feature, which adds its own state last; m must
  // not be read after this.
  return features::guide_sheet::guide_model(*guide_sheet, std::move(m), now, motion(*this));
}

ui::Element<Message> Workbench::sheets_view(ui::Element<Message> content, const Palette& palette) const {
  std::optional<features::sheets::Front> front;
  // The card is built before content is handed over. With no sheet open, front stays empty and the
  // layer still gets the content to show.
  if (const auto* sheet = front_sheet()) front = sheet->card(*this, palette);
  auto model = features::sheets::model(*sheets, sheet_covers(*this), window, now, motion(*this), efficient(*this));
  model.width = layout->window_size.width;
  model.height = layout->window_size.height;
  return window_layer::view(model, std::move(content), std::move(front), palette);
}

// The modal state is worked out here because the feature cannot see the other sheets that may
// cover the window.
Task Workbench::guide_sheet_message(const features::guide_sheet::Msg& m) {
  return deliver<msg::GuideSheet>(
      features::guide_sheet::update(*guide_sheet, m, {features::sheets::modal_state(*sheets, sheet_covers(*this))}));
}

}  // namespace rudivedava::gui
