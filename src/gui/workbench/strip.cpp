// What the status strip reads of the window.
#include <algorithm>

#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/format/format.hpp"
#include "gui/jobs/kinds.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

// Fills the part of the strip's context that tells how the selected camera fares; strip_context
// starts from it and adds the rest. has_selection comes from selection itself and not from camera,
// so the two can differ while a selected id is no longer in the snapshot.
features::status_strip::ViewContext Workbench::health_context() const {
  const auto* camera = selected_camera();
  features::status_strip::ViewContext c{.snapshot = snapshot, .selected = camera};
  c.has_selection = selection.has_value();
  c.now = now;
  c.starting = features::features_column::starting(*features_column, selection);
  c.stopping = features::features_column::stopping(*features_column, selection);
  if (camera) {
    // What other clients of the session do to the camera shows as the
    // window's own would; the window's own start or stop decides.
    const auto& id = camera->info.id;
    const auto others = [&](jobs::JobKind kind) { return jobs::other_client_busy(snapshot.activity, {kind}, id, actor.id); };
    // Other clients are asked only when the window has neither a start nor a stop of its own. A
    // stop wins over a start: with both under way elsewhere, stopping is true and starting stays
    // false, so the two are not both set from here.
    if (!c.starting && !c.stopping) {
      c.stopping = others(jobs::JobKind::stop);
      c.starting = !c.stopping && others(jobs::JobKind::start);
    }
    c.camera_busy = camera_busy(*this, id);
    c.problem = features::copied_and_dismissed::camera_problem(*copied_and_dismissed, snapshot.cameras, camera->info.id);
  }
  return c;
}

features::status_strip::ViewContext Workbench::strip_context() const {
  const auto* camera = selected_camera();
  const auto a = layout_animations(*this);
  features::status_strip::ViewContext c = health_context();
  c.capturing = features::capture_panel::capturing(*capture_panel, selection);
  // A reading of the features or a balance change is no switch of auto mode.
  c.switching_auto = selection && features::features_column::auto_sent_for(*features_column, *selection, false);
  // The last argument parts the two kinds of sent request: false asks for a switch of auto mode,
  // true for a balance update. Both need a selection, as it is dereferenced.
  c.updating_balance = selection && features::features_column::auto_sent_for(*features_column, *selection, true);
  c.alert = animated_value(status_strip->status_alert_fade, now, motion(*this));
  if (camera) {
    const auto& id = camera->info.id;
    const auto others = [&](jobs::JobKind kind) { return jobs::other_client_busy(snapshot.activity, {kind}, id, actor.id); };
    // Added to the window's own answer rather than replacing it: another client's change to auto
    // or to manual counts as a switch too.
    c.switching_auto = c.switching_auto || others(jobs::JobKind::auto_control) || others(jobs::JobKind::manual);
    if (camera->info.address) c.address = address_label(*camera->info.address);
    c.document_scanner = capabilities(*this, camera->info).document_scanner;
    // Only a scanner's strip has the capture button that a problem holds back.
    c.capture_blocked = c.document_scanner && capture::command_problem(capture_model()).has_value();
    // Label and note become one text, so a label "A" with a note "B" reads "A. B". Without a rate
    // the field keeps its default.
    if (auto rate = features::stage::preview_rate(*stage, stage_context(camera))) c.preview_behind = rate->label + ". " + rate->note;
  }
  c.wide = wide(*this);
  c.sidebar_visible = sidebar_visible(*this);
  c.sidebar_forced = layout->sidebar_forced;
  c.features_open = a.features;
  c.sidebar_open = a.sidebar;
  c.window_width = layout->window_size.width;
  c.spinner_origin = video_panel->spinner_origin;
  c.screenshot = screenshot_run.has_value();
  c.picture = stage->picture.stage_frame.has_value();
  c.image_only = layout->image_only;
  c.inspector_shown = features::layout::inspector_set(*layout, layout_panels(*this));
  return c;
}

// Keeps one label, for the last address asked about, and works it out again only when the address
// or the families table differs. The table is compared by pointer, not by content. The returned
// reference points into that single entry, so a call with another address replaces the text behind
// it.
const std::string& Workbench::address_label(const std::string& address) const {
  const camera::SourceFamilies* by = &families.get();
  if (!address_label_ || address_label_->families != by || address_label_->address != address)
    address_label_ = AddressLabel{by, address, format::camera_label(*by, address)};
  return address_label_->label;
}

// The window's own requests are asked first, panel by panel, and the other clients' jobs last; the
// first yes ends the search. Both health_context and stalled rely on this one answer.
bool camera_busy(const Workbench& w, const std::string& id) {
  return features::video_panel::sent_for(*w.video_panel, id) ||
         features::capture_panel::sent_for(*w.capture_panel, id) ||
         features::features_column::in_flight(*w.features_column, id) ||
         jobs::other_client_on(w.snapshot.activity, id, w.actor.id);
}

// The busy state goes into the stall check along with the clock, and a camera counts as stalled
// exactly when that check gives an age.
bool stalled(const Workbench& w, const session::CameraSnapshot& camera) {
  return features::status_strip::stall_age(*w.status_strip, camera, w.now, camera_busy(w, camera.info.id)).has_value();
}

}  // namespace rudivedava::gui
