// What the window does with the events of the Settings window
// (events.cpp holds the shared events, events_layout.cpp the layout's and
// the guide sheet's).
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include <fmt/format.h>

namespace rudivedava::gui {

// ---- the Settings window ----

Task Workbench::on(features::settings_window::Opened e) {
  settings_window = e.window;
  sheets_message(features::sheets::InUse{e.window});
  assistant_settings_shown(true);
  return {};
}

Task Workbench::on(features::settings_window::Closed e) {
  assistant_settings_shown(false);
  settings_window.reset();
  sheets_message(features::sheets::InUse{window});
  layout_message(features::layout::WindowClosed{e.window});
  return {};
}

Task Workbench::on(features::settings_window::ReadSignIns) {
  return deliver<msg::SignIn>(features::sign_in::reload(*sign_in, sign_in_context(*this)));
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
  return deliver<msg::SignIn>(features::sign_in::forget(*sign_in, sign_in_context(*this), e.key, false));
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

}  // namespace rudivedava::gui
