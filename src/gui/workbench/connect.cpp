// The connect bar as the window hosts it: its context, its messages, the
// tick's welcome and connect upkeep.
#include <algorithm>

#include "gui/features/connect_bar/connect_bar_view.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::connect_bar::Context Workbench::connect_bar_context() const {
  features::connect_bar::Context c{
      .snapshot = snapshot, .known = features::discovery::found(*discovery), .families = families.get()};
  c.timeout_ms = prefs.timeout_ms;
  c.now = now;
  c.in_view = closing == host::Closing::no && !features::sheets::prompting(*sheets) && !layout->image_only &&
              !settings_window && !settings->shown && !sheet_covers(*this);
  c.threads = workers.get();
  c.opener = opener.get();
  return c;
}

// "Start the live view when a camera connects": scanners never start on
// their own, and a camera the session already streams is left as it is.
Task Workbench::start_connected(const types::CameraInfo& camera) {
  if (!prefs.auto_start || capabilities(*this, camera).document_scanner) return {};
  const auto it = std::find_if(snapshot.cameras.begin(), snapshot.cameras.end(),
                               [&](const session::CameraSnapshot& c) { return c.info.id == camera.id; });
  if (it != snapshot.cameras.end() && it->streaming) return {};
  return deliver<msg::FeaturesColumn>(
      features::features_column::start_connected(*features_column, features_column_context(), camera.id, sender()));
}

Task Workbench::connect_bar_message(const features::connect_bar::Msg& m) {
  return deliver<msg::ConnectBar>(features::connect_bar::update(*connect_bar, m, connect_bar_context(), sender()));
}

Task Workbench::connect_to(const std::string& address, std::optional<logins::Login> login, bool remember) {
  return deliver<msg::ConnectBar>(features::connect_bar::connect(*connect_bar, connect_bar_context(), address,
                                                                 std::move(login), remember, sender()));
}

Task Workbench::connect_upkeep() {
  const bool found_changed = features::discovery::welcome_upkeep(*discovery, now, snapshot.active_camera.has_value());
  // Most ticks leave the bar as it is: its context is made only for upkeep
  // that may change something.
  if (!features::connect_bar::upkeep_due(*connect_bar, found_changed)) return {};
  return deliver<msg::ConnectBar>(features::connect_bar::upkeep(*connect_bar, connect_bar_context(), found_changed));
}

sidebar::BarModel Workbench::connect_bar_model() const {
  features::connect_bar::ViewFacts facts;
  facts.efficient = efficient(*this);
  facts.scanning = discovery->scanning;
  facts.report_open = discovery->network_open;
  for (const auto& r : prefs.recent) facts.recent_transports.push_back(r.transport);
  facts.session_name = session_name;
  facts.copied_recently = [this](std::string_view text) {
    return features::copied_and_dismissed::copied_recently(*copied_and_dismissed, text, now);
  };
  sidebar::BarModel m = features::connect_bar::model(*connect_bar, connect_bar_context(), facts);
  m.spinner = pieces::spinner_index(now, booted_at, screenshot_run.has_value());
  return m;
}

}  // namespace rudivedava::gui
