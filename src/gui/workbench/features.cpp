// The Features column of the workbench: what it reads of the window, its
// updates, and its view in the body.
#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/jobs/kinds.hpp"
#include "gui/network/health.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::features_column::Context Workbench::features_column_context(const session::CameraSnapshot* c) const {
  features::features_column::Context context{.selected = c, .selection = selection, .auto_balance = auto_balance};
  context.scanning = discovery->scanning;
  context.cameras = snapshot.cameras;
  context.now = now;
  context.motion = motion(*this);
  return context;
}

Task Workbench::features_column_message(const features::features_column::Msg& m) {
  // Undo and Redo are the window's, whatever kind of entry they take back.
  if (std::holds_alternative<features::features_column::Undo>(m)) return undo_redo(true);
  if (std::holds_alternative<features::features_column::Redo>(m)) return undo_redo(false);
  if (!history().idle()) return column_history_message(m);
  return deliver<msg::FeaturesColumn>(
      features::features_column::update(*features_column, m, features_column_context(), sender()));
}

void Workbench::follow_feature_texts(const session::CameraSnapshot* c) {
  if (!features::features_column::follow_texts(*features_column, c)) return;
  // What belonged to the camera before goes with it.
  features::stage::forget_preview_error(*stage);
  picture_tools_message(
      features::picture_tools::CameraShown{c ? std::optional<std::string>(c->info.id) : std::nullopt,
                                           c && c->info.profile.kind == camera_profile::CameraKind::microscope});
}

}  // namespace rudivedava::gui

namespace rudivedava::gui {

ui::Element<Message> Workbench::features_column_view(const Palette& palette) const {
  // Built only while it shows: a long feature list costs a pass nothing when hidden.
  const auto a = layout_animations(*this);
  if (!selected_camera() || !stage::panel_visible(a.features, a.features_opening)) return nullptr;
  const auto* c = selected_camera();
  const features::features_column::ViewFacts facts{
      .tools = features::picture_tools::offered(tools_context()),
      .histogram_shown = features::picture_tools::histogram_shown(*picture_tools),
      .focus_shown = features::picture_tools::focus_shown(*picture_tools),
      .spinner_origin = video_panel->spinner_origin,
      // A scanner's "Scan & save" sends only what the capture panel's would.
      .can_capture = c->info.profile.kind != camera_profile::CameraKind::document_scanner ||
                     capture::button_state(capture_model()).enabled(),
      .connection =
          gui::network::connection_hint({c->info.id, c->info.address, capabilities(*this, c->info).network_scan},
                                        snapshot.network_scan, snapshot.cameras, stalled(*this, *c)),
      .save_setup_ready = !features::setups::camera_change_in_flight(*setups, setups_context()),
      .assistant = assistant_banner(c->info.id),
      .others_starting = jobs::other_client_busy(snapshot.activity, {jobs::JobKind::start}, c->info.id, actor.id),
      .others_stopping = jobs::other_client_busy(snapshot.activity, {jobs::JobKind::stop}, c->info.id, actor.id)};
  return lifted<msg::FeaturesColumn>(
      features::features_column::view(*features_column, features_column_context(), facts, palette));
}

features::features_column::Context Workbench::features_column_context() const {
  return features_column_context(selected_camera());
}

}  // namespace rudivedava::gui
