// What the window does with what the keyboard and menus ask of it: a panel,
// a view, the history, a camera, a capture, a sheet, Escape, a close and
// full screen.
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include <fmt/format.h>

namespace rudivedava::gui {

namespace {

namespace fc = features::commands;

// Only builds the message and touches no window state; the PanelAsked handler routes it. The
// switch has no default, so a compiler that warns about unhandled enumerators can point out a
// Panel added without a case.
Message panel_message(fc::Panel panel) {
  namespace l = features::layout;
  switch (panel) {
    case fc::Panel::close_panels: return layout_msg(l::ClosePanels{});
    case fc::Panel::connect_field: return layout_msg(l::FocusConnect{});
    case fc::Panel::feature_search: return layout_msg(l::OpenInspector{});
    case fc::Panel::camera_features: return layout_msg(l::ShowCameraFeatures{});
    // The panels are told apart by number here: 0 is the capture tab and 1 the video tab, so the
    // two must stay in step with what the layout feature expects.
    case fc::Panel::capture_tab: return layout_msg(l::OpenPanel{0});
    case fc::Panel::video_tab: return layout_msg(l::OpenPanel{1});
    case fc::Panel::activity_log: return layout_msg(l::ToggleActivity{});
    case fc::Panel::inspector: return layout_msg(l::ShowInspector{});
    case fc::Panel::sidebar: return layout_msg(l::ShowSidebar{});
    case fc::Panel::image_only: return layout_msg(l::ToggleImageOnly{});
  }
  // Reaching this is undefined behaviour, not an error that gets reported: a new enumerator needs
  // its case above before anything sends it.
  std::unreachable();
}

Message view_message(fc::View view) {
  namespace s = features::stage;
  namespace p = features::picture_tools;
  switch (view) {
    // The two zoom factors are reciprocals, 1.25 * 0.8 = 1, so one step in and one step out give
    // back the same scale; change them together.
    case fc::View::zoom_in: return stage_msg(s::ZoomBy{1.25f});
    case fc::View::zoom_out: return stage_msg(s::ZoomBy{0.8f});
    case fc::View::zoom_to_fit: return stage_msg(s::ZoomToFit{});
    case fc::View::actual_pixels: return stage_msg(s::ActualPixels{});
    case fc::View::histogram: return picture_tools_msg(p::ToggleHistogram{});
    case fc::View::focus_region: return picture_tools_msg(p::ToggleFocusRegion{});
  }
  std::unreachable();
}

// Which fields of the event count depends on the request: e.on is read for the three automatic and
// all-camera switches, e.camera for disconnect alone, and the rest ignore both.
Message camera_message(const fc::CameraAsked& e) {
  namespace col = features::features_column;
  switch (e.request) {
    case fc::CameraRequest::toggle_streaming: return features_column_msg(col::ToggleStreaming{});
    case fc::CameraRequest::automatic: return features_column_msg(col::SetAuto{e.on});
    case fc::CameraRequest::all_streaming: return features_column_msg(col::AllStreaming{e.on});
    case fc::CameraRequest::all_automatic: return features_column_msg(col::AllAuto{e.on});
    case fc::CameraRequest::refresh_features: return features_column_msg(col::RefreshFeatures{});
    case fc::CameraRequest::discover: return discovery_msg(features::discovery::DiscoverCameras{});
    case fc::CameraRequest::disconnect: return connect_bar_msg(features::connect_bar::DisconnectCamera{e.camera});
    // A message of the window's root type, not wrapped for a feature as the others are; the
    // CameraAsked handler sends it by another path.
    case fc::CameraRequest::connect_another: return msg::ConnectCamera{};
  }
  std::unreachable();
}

// Toggling and stopping a recording go to the video panel, while recording on all cameras goes to
// the capture panel, beside capture_all and the schedule.
Message capture_message(const fc::CaptureAsked& e) {
  namespace cp = features::capture_panel;
  namespace vp = features::video_panel;
  switch (e.request) {
    case fc::CaptureRequest::capture_and_save: return capture_panel_msg(cp::CaptureAndSave{});
    case fc::CaptureRequest::capture_all: return capture_panel_msg(cp::CaptureAll{});
    case fc::CaptureRequest::toggle_recording: return video_panel_msg(vp::ToggleRecording{});
    case fc::CaptureRequest::record_all: return capture_panel_msg(cp::RecordAll{e.on});
    case fc::CaptureRequest::stop_recording: return video_panel_msg(vp::StopRecording{});
    case fc::CaptureRequest::schedule: return capture_panel_msg(cp::ScheduleEnabled{e.on});
  }
  std::unreachable();
}

// The first five sheets pass e.open on, so the same request can show or hide them. The remaining
// four messages take no such flag, and e.open makes no difference to them.
Message sheet_message(const fc::SheetAsked& e) {
  namespace g = features::guide_sheet;
  using features::setups::Mode;
  switch (e.sheet) {
    case fc::Sheet::settings: return settings_msg(features::settings_window::ShowSettings{e.open});
    case fc::Sheet::quick_command: return assistant_msg(features::assistant::ShowPanel{e.open});
    case fc::Sheet::guide: return guide_message(g::ShowGuide{e.open});
    case fc::Sheet::agent_briefing: return guide_message(g::ShowAgentSheet{e.open});
    case fc::Sheet::about: return guide_message(g::ShowAbout{e.open});
    // Saving and restoring share one setups sheet, opened in a different mode.
    case fc::Sheet::save_setup: return setups_msg(features::setups::Open{Mode::Save});
    case fc::Sheet::restore_setup: return setups_msg(features::setups::Open{Mode::List});
    case fc::Sheet::software_update: return update_checks_msg(features::update_checks::Open{});
    case fc::Sheet::capture_destinations: return capture_destinations_msg(::rudivedava::gui::destinations::Manage{});
  }
  std::unreachable();
}

}  // namespace

Task Workbench::on(fc::PanelAsked e) {
  route_next(panel_message(e.panel));
  return {};
}

Task Workbench::on(fc::ViewAsked e) {
  route_next(view_message(e.view));
  return {};
}

Task Workbench::on(fc::HistoryAsked e) {
  namespace col = features::features_column;
  // The Features column gets both directions, since the window's undo and redo lists are kept in
  // its history.
  route_next(e.undo ? features_column_msg(col::Undo{}) : features_column_msg(col::Redo{}));
  return {};
}

// Another camera's window is the host's to find or open: asked after this
// update.
Task Workbench::on(fc::CameraAsked e) {
  // Tested before route_next, because this one request must leave as a task while the others are
  // routed within this window.
  if (e.request == fc::CameraRequest::connect_another) return Task::message(camera_message(e));
  route_next(camera_message(e));
  return {};
}

Task Workbench::on(fc::CaptureAsked e) {
  route_next(capture_message(e));
  return {};
}

Task Workbench::on(fc::SheetAsked e) {
  route_next(sheet_message(e));
  return {};
}

Task Workbench::on(fc::EscapeSheet) {
  // Nothing happens when no sheet is in front or when the front one answers Escape with no
  // message. The sheet chooses the message itself, which lets the destinations sheet cancel its
  // open editor first and close only on a later Escape.
  if (const auto* sheet = front_sheet())
    if (auto escape = features::sheets::escape(*sheet, *this)) route_next(std::move(*escape));
  return {};
}

// The window to close is asked after this update.
Task Workbench::on(fc::CloseAsked e) {
  switch (e.what) {
    case fc::Closing::cancel_close: route_next(sheets_msg(features::sheets::CancelClose{})); break;
    case fc::Closing::quit: route_next(sheets_msg(features::sheets::RequestQuit{})); break;
    // Returns at once with the task, unlike the two cases above, which route and fall to the empty
    // return. The window comes from the event, not from this window's own id.
    case fc::Closing::window: return Task::message(msg::CloseRequested{e.window});
  }
  return {};
}

// Full screen on and off; the window's new mode comes back as its
// WindowModeChanged.
Task Workbench::on(fc::FullScreen) {
  // The step captures the window's id by value and not the Workbench, so it needs nothing from
  // this object when it runs with the shell.
  return Task::step([window = window](platform::Shell& shell, const Task::Publish& publish) {
    using platform::WindowMode;
    // When the shell gives no mode for the window it counts as windowed, so the toggle then asks
    // for full screen.
    const WindowMode before = shell.mode(window).value_or(WindowMode::windowed);
    // Every mode but full screen leads to full screen. Leaving it leads to windowed, whatever mode
    // the window had before it entered.
    const WindowMode after = before == WindowMode::full_screen ? WindowMode::windowed : WindowMode::full_screen;
    shell.set_mode(window, after);
    // Carries the mode just asked for; it is not read back from the shell after set_mode.
    publish(msg::WindowModeChanged{static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after),
                                   static_cast<std::uint8_t>(after), 0});
  });
}

}  // namespace rudivedava::gui
