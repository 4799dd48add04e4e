// The Features column of the workbench: what it reads of the window, what
// its updates ask the window to say and do, and its view in the body.
#include "gui/mod/workbench.hpp"
#include "gui/ui/elements.hpp"

namespace rudivedava::gui {

inspector::PanelModel Workbench::features_model() const {
  inspector::PanelModel m;
  const auto* c = selected_camera();
  const auto column = features_column_context(c);
  features::features_column::panel(features_column, column, m);
  m.selected_camera = selection;
  if (c) {
    m.features = *c->features;
    m.kind = c->info.profile.kind;
    m.connected = true;
    m.scanner = m.kind == camera_profile::CameraKind::document_scanner;
    m.streaming = c->streaming;
    m.evidence = c->info.profile.evidence;
    if (c->auto_) m.auto_managed = c->auto_->managed;
    const auto* status = c->auto_ ? &*c->auto_ : nullptr;
    if (inspector::exposure_section_shown(status, true, m.kind, c->info.profile.capabilities)) {
      inspector::ExposureModel e;
      e.status = status;
      features::features_column::exposure_card(features_column, column, e);
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - spinner_origin).count();
      e.spinner_phase = static_cast<std::uint8_t>(since < 0 ? 0 : since / 120 % 8);
      e.features = m.features;
      e.tools = features::picture_tools::offered(tools_context());
      e.histogram_shown = features::picture_tools::histogram_shown(picture_tools);
      e.focus_shown = features::picture_tools::focus_shown(picture_tools);
      m.exposure = e;
    }
  }
  return m;
}

features::features_column::Context Workbench::features_column_context(const session::CameraSnapshot* c) const {
  features::features_column::Context context{.selected = c, .selection = selection, .auto_balance = auto_balance};
  context.scanning = discovery.scanning;
  context.cameras = snapshot.cameras;
  context.now = now;
  context.motion = motion();
  return context;
}

Task Workbench::features_column_message(const features::features_column::Msg& m) {
  return features_column_said(
      features::features_column::update(features_column, m, features_column_context(), sender()));
}

Task Workbench::features_column_said(features::features_column::Update u) {
  // Something new is under way: what was said about the last one goes.
  if (u.said.underway && !notice_pinned) {
    notice.reset();
    notice_fade.jump(0);
  }
  if (u.said.reopen) connect_bar_message(features::connect_bar::ReopenNeeded{*u.said.reopen});
  if (u.said.error) set_status(*u.said.error, std::nullopt, notice::Level::error);
  for (auto& told : u.said.told)
    show_notice(std::move(told.text), std::move(told.detail), told.error ? notice::Level::error : notice::Level::info);
  if (u.said.stream_changed) selected_at = now;
  // Texts an undo or redo put back may be another camera's.
  if (u.said.restored) {
    apply_camera_selection();
    follow_feature_texts(selected_camera());
  }
  Task t = std::move(u.task).map(features_column_msg);
  if (u.said.focus) {
    const WidgetId widget = ui::named_id(*u.said.focus);
    t.join(Task::operation([widget] { return std::make_unique<FocusById>(widget); }));
  }
  return t;
}

Task Workbench::undo_redo(bool undo) {
  return features_column_said(
      features::features_column::undo_redo(features_column, undo, features_column_context(), sender()));
}

void Workbench::follow_feature_texts(const session::CameraSnapshot* c) {
  if (!features::features_column::follow_texts(features_column, c)) return;
  // What belonged to the camera before goes with it.
  picture.preview_error.reset();
  picture_tools_message(
      features::picture_tools::CameraShown{c ? std::optional<std::string>(c->info.id) : std::nullopt,
                                           c && c->info.profile.kind == camera_profile::CameraKind::microscope});
}

}  // namespace rudivedava::gui

namespace rudivedava::gui {

ui::Element<Message> Workbench::features_column_view(const Palette& palette) const {
  // Built only while it shows: a long feature list costs a pass nothing when hidden.
  const auto a = layout_animations();
  if (!selected_camera() || !stage::panel_visible(a.features, a.features_opening)) return nullptr;
  auto column = std::make_unique<ui::Container<Message>>(inspector::features_column(features_model()));
  column->background = palette.surface;
  column->height = ui::Length::fill();
  return column;
}

}  // namespace rudivedava::gui
