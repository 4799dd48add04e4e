// The connect bar as the window hosts it: its context, its messages and
// what they ask the window to do, the recent cameras a connect adds to;
// the tick's welcome and connect upkeep.
#include <algorithm>

#include "gui/features/connect_bar/connect_bar_view.hpp"
#include "gui/workbench/workbench.hpp"
#include "logins/store/key.hpp"

namespace rudivedava::gui {

features::connect_bar::Context Workbench::connect_bar_context() const {
  features::connect_bar::Context c{
      .snapshot = snapshot, .known = features::discovery::found(discovery), .families = families.get()};
  c.timeout_ms = prefs.timeout_ms;
  c.now = now;
  c.in_view = closing == host::Closing::no && !features::sheets::prompting(sheets) && !layout.image_only &&
              !settings_window && !settings.shown && !sheet_covers();
  c.threads = workers.get();
  c.opener = opener.get();
  return c;
}

Task Workbench::connect_bar_said(features::connect_bar::Update u) {
  auto& said = u.said;
  if (said.underway || said.answered || said.disconnected) ++window_changes_;
  // Something new is under way: what was said about the last one goes.
  if (said.underway) notices_message(features::notices::Withdraw{});
  Task saving;
  if (said.answered) {
    auto& done = *said.answered;
    if (done.error) {
      features::sign_in::refused(sign_in, sign_in_context(),
                                 {done.camera, done.login_supplied, done.address_user, done.dismissed, done.said},
                                 *done.error);
    } else {
      saving = deliver(features::sign_in::connected(sign_in, sign_in_context(), done.camera, std::move(done.to_save)),
                       sign_in_msg);
      remember_recent(done.camera, done.connected ? &*done.connected : nullptr);
      if (done.connected) saving.join(start_connected(*done.connected));
    }
  }
  if (said.forget_recent) {
    // A saved sign-in of the camera goes with it.
    const auto context = sign_in_context();
    if (features::sign_in::saved_user(sign_in, context, *said.forget_recent))
      if (auto key = logins::try_key(features::sign_in::login_key(context, *said.forget_recent)))
        saving.join(deliver(features::sign_in::forget(sign_in, context, std::move(*key), true), sign_in_msg));
    std::erase_if(prefs.recent, [&](const prefs::Recent& r) { return r.target == *said.forget_recent; });
  }
  if (said.notice) show_notice(std::move(said.notice->text), std::move(said.notice->detail), said.notice->level);
  Task out = std::move(u.task).map(connect_bar_msg);
  out.join(std::move(saving));
  return out;
}

// "Start the live view when a camera connects": scanners never start on
// their own, and a camera the session already streams is left as it is.
Task Workbench::start_connected(const types::CameraInfo& camera) {
  if (!prefs.auto_start || capabilities(camera).document_scanner) return {};
  const auto it = std::find_if(snapshot.cameras.begin(), snapshot.cameras.end(),
                               [&](const session::CameraSnapshot& c) { return c.info.id == camera.id; });
  if (it != snapshot.cameras.end() && it->streaming) return {};
  return features_column_said(
      features::features_column::start_connected(features_column, features_column_context(), camera.id, sender()));
}

Task Workbench::connect_bar_message(const features::connect_bar::Msg& m) {
  return connect_bar_said(features::connect_bar::update(connect_bar, m, connect_bar_context(), sender()));
}

Task Workbench::connect_to(const std::string& address, std::optional<logins::Login> login, bool remember) {
  return connect_bar_said(
      features::connect_bar::connect(connect_bar, connect_bar_context(), address, std::move(login), remember, sender()));
}

Task Workbench::connect_upkeep() {
  const bool found_changed = features::discovery::welcome_upkeep(discovery, now, snapshot.active_camera.has_value());
  // Most ticks leave the bar as it is: its context is made only for upkeep
  // that may change something.
  if (!features::connect_bar::upkeep_due(connect_bar, found_changed)) return {};
  return connect_bar_said(features::connect_bar::upkeep(connect_bar, connect_bar_context(), found_changed));
}

sidebar::BarModel Workbench::connect_bar_model() const {
  features::connect_bar::ViewFacts facts;
  facts.efficient = efficient();
  facts.scanning = discovery.scanning;
  facts.report_open = discovery.network_open;
  for (const auto& r : prefs.recent) facts.recent_transports.push_back(r.transport);
  facts.session_name = session_name;
  facts.copied_recently = [this](std::string_view text) {
    return features::copied_and_dismissed::copied_recently(copied_and_dismissed, text, now);
  };
  return features::connect_bar::model(connect_bar, connect_bar_context(), facts);
}

}  // namespace rudivedava::gui
