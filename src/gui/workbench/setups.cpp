// The window's share of the setups sheet: what it reads of the window (the
// camera list, the session's activity, what else is changing a camera), its
// messages with the notices they ask for, the tick's freshness check and
// the sheet's card.
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/setups/setups_view.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::setups::Context Workbench::setups_context() const {
  using menus::OperationKind;
  features::setups::Context c{.sender = sender(), .now = now, .selection = selection};
  c.cameras = snapshot.cameras;
  c.activity = snapshot.activity;
  c.actor = actor.id;
  c.other_sheet = sheet_covers(*this) && !setups->sheet.open;
  std::vector<menus::Pending> awaited;
  menus_window(awaited);
  // A balance change holds back the save form's opener, not a restore.
  for (const auto& p : awaited) {
    if (p.kind == OperationKind::exposure) c.busy.balance = true;
    else if (menus::changes_camera(p.kind)) c.busy.camera_changes = true;
  }
  c.busy.undo = !features_column->history.idle() || features_column->replay.has_value();
  c.busy.edits_awaiting = !features_column->writes.empty();
  // busy.editor_saving stays clear: no Save-to destination editor of this
  // window saves anything yet.
  return c;
}

Task Workbench::setups_message(const features::setups::Msg& m) {
  // Opening over the Settings shown in the window closes them first, then
  // opens on the next message.
  if (const auto* o = std::get_if<features::setups::Open>(&m);
      o && o->mode && !setups->sheet.open && settings->shown && !settings_window) {
    Task t = settings_message(features::settings_window::ShowSettings{false});
    t.join(Task::message(setups_msg(m)));
    return t;
  }
  return deliver<msg::Setups>(features::setups::update(*setups, m, setups_context()));
}

features::sheets::Front Workbench::setups_card(const Palette& palette) const {
  const auto context = setups_context();
  const auto wall = wall_clock();
  const features::setups::ViewModel m{.state = *setups,
                                      .context = context,
                                      .window_width = layout->window_size.width,
                                      .height = features::sheets::sheet_height_bound(layout->window_size.height),
                                      .spinner = pieces::spinner_index(now, booted_at, screenshot_run.has_value()),
                                      .today = wall.utc,
                                      .utc_offset = wall.offset};
  return {lifted<msg::Setups>(features::setups::sheet_view(m, palette)), setups_msg(features::setups::Open{})};
}

}  // namespace rudivedava::gui
