// What the window does with the events of the Settings window, the layout
// and the guide sheet (events.cpp holds the shared events and the rest).
#include "gui/features/assistant/assistant.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include <fmt/format.h>
#include "gui/accessibility/scroll.hpp"

#include "gui/format/format.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "logins/store/key.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui {

// ---- the Settings window ----

Task Workbench::on(features::settings_window::Opened e) {
  settings_window = e.window;
  sheets_message(features::sheets::InUse{e.window});
  assistant->settings.set_visible(true);
  return {};
}

Task Workbench::on(features::settings_window::Closed e) {
  assistant->settings.set_visible(false);
  assistant->settings.clear_key();
  settings_window.reset();
  sheets_message(features::sheets::InUse{window});
  layout_message(features::layout::WindowClosed{e.window});
  return {};
}

Task Workbench::on(features::settings_window::ReadSignIns) {
  return deliver(features::sign_in::reload(*sign_in, sign_in_context()), sign_in_msg);
}

Task Workbench::on(features::settings_window::AppearanceChosen e) {
  prefs.appearance = e.appearance;
  return {};
}

Task Workbench::on(features::settings_window::InterfaceSizeChosen e) {
  prefs.ui_scale = e.scale;
  stage->zoom.interface_scale = prefs::scale_factor(prefs.ui_scale);
  return {};
}

Task Workbench::on(features::settings_window::PerformanceChosen e) {
  prefs.performance = e.performance;  // the next pass hands it to the process
  return {};
}

Task Workbench::on(features::settings_window::AutoStartChosen e) {
  prefs.auto_start = e.on;
  return {};
}

Task Workbench::on(features::settings_window::KeysCardOpen e) {
  if (!prefs.video_analytics.is_object()) prefs.video_analytics = json::Value::object();
  prefs.video_analytics["keys_open"] = e.open;
  return {};
}

Task Workbench::on(features::settings_window::KeyMarked e) {
  // The assistant's settings share the store's items: they mark the key too.
  if (const auto entry = features::measurements::catalogue_entry(e.provider))
    return assistant_input(features::assistant::MarkKey{*entry, e.saved});
  return {};
}

Task Workbench::on(features::settings_window::SimulatorIncluded e) {
  prefs.include_simulator = e.include;
  return discovery_message(features::discovery::DiscoverCameras{});
}

Task Workbench::on(features::settings_window::SignInForgotten e) {
  // The remembered camera stays; the reply comes back as the sheet's input.
  return deliver(features::sign_in::forget(*sign_in, sign_in_context(), e.key, false), sign_in_msg);
}

// "Open resource usage and limits" opens the resources sheet.
Task Workbench::on(features::settings_window::ResourcesAsked) {
  route_next(resources_msg(features::resources::Open{true}));
  return {};
}

Task Workbench::on(features::settings_window::UpdateChecksAsked e) {
  using features::settings_window::UpdatesAction;
  switch (e.request.action) {
    case UpdatesAction::check_now: return update_checks_message(features::update_checks::CheckAgain{});
    case UpdatesAction::set_automatic:
      return update_checks_message(features::update_checks::SetAutomatic{e.request.flag});
    case UpdatesAction::open_release_notes: return update_checks_message(features::update_checks::ReleaseNotes{});
    case UpdatesAction::show_details: return update_checks_message(features::update_checks::DetailsFromSettings{});
  }
  return {};
}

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
