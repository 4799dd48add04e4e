// What the window does with the layout's and the guide sheet's events: the
// panels shown, the log copied, what the guide's links ask of the window.
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include <fmt/format.h>

namespace rudivedava::gui {

// ---- layout ----

Task Workbench::on(features::layout::SidebarOpen e) {
  prefs.sidebar_open = e.open;
  return {};
}

Task Workbench::on(features::layout::InspectorOpen e) {
  prefs.inspector_open = e.open;
  return {};
}

Task Workbench::on(features::layout::TabChosen e) {
  prefs.tab = e.tab == 1 ? prefs::Tab::forward : prefs::Tab::capture;
  return {};
}

Task Workbench::on(features::layout::LogCopyAsked) {
  route_next(copied_and_dismissed_msg(features::copied_and_dismissed::CopyActivityLog{}));
  return {};
}

// ---- guide_sheet ----

Task Workbench::on(features::guide_sheet::Backdrop e) {
  return sheets_message(features::sheets::BackdropAt{e.strength});
}

// What the guide's buttons offer, handled next as the message of the part
// of the window that does it.
Task Workbench::on(features::guide_sheet::Follow e) {
  using features::guide_sheet::Offer;
  switch (e.offer) {
    case Offer::view_release: route_next(update_checks_msg(features::update_checks::ViewFromGuide{})); break;
    case Offer::enter_address: route_next(layout_msg(features::layout::FocusConnect{})); break;
    case Offer::try_simulator: route_next(connect_bar_msg(features::connect_bar::TrySimulator{})); break;
    case Offer::start_stream: route_next(features_column_msg(features::features_column::ToggleStreaming{})); break;
    case Offer::capture: route_next(capture_panel_msg(features::capture_panel::CaptureAndSave{})); break;
    case Offer::set_frame_count: route_next(layout_msg(features::layout::FocusFrameCount{})); break;
    case Offer::check_network: route_next(discovery_msg(features::discovery::ScanNetwork{})); break;
    case Offer::open_quick_command: route_next(assistant_msg(features::assistant::ShowPanel{true})); break;
  }
  return {};
}

Task Workbench::on(features::guide_sheet::RevealCapture e) {
  route_next(capture_panel_msg(features::capture_panel::RevealFile{std::move(e.path)}));
  return {};
}

Task Workbench::on(features::guide_sheet::CopyText e) {
  route_next(copied_and_dismissed_msg(features::copied_and_dismissed::CopyText{std::move(e.text)}));
  return {};
}

}  // namespace rudivedava::gui
