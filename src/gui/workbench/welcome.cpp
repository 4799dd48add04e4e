// What the welcome view reads of the window: discovery's findings, the
// session's cameras, the recent ones, and what is under way, the window's
// own operations and those other clients of the session run alike.
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/discovery/discovery_view.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/jobs/kinds.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

welcome::Model Workbench::welcome_model() const {
  using session::activity::ActivityState;
  features::discovery::WelcomeFacts facts;
  for (const auto& c : snapshot.cameras) facts.session_cameras.push_back(c.info);
  facts.recent = prefs.recent;
  for (auto& camera : features::connect_bar::cameras_connecting(*connect_bar))
    facts.connecting.insert(std::move(camera));
  // A camera another client is connecting cannot be pressed here either.
  for (const auto& r : snapshot.activity)
    if (r.camera && r.actor.id != actor.id && (r.state == ActivityState::queued || r.state == ActivityState::running) &&
        jobs::stands_for({jobs::JobKind::connect}, r))
      facts.connecting.insert(*r.camera);
  facts.moving = !motion(*this).reduce_motion;
  facts.bar = connect_bar_model();
  facts.capabilities = [this](const types::CameraInfo& c) { return capabilities(*this, c); };
  welcome::Model m = features::discovery::welcome_model(*discovery, std::move(facts), now);
  // A search another client runs finds the same cameras: none is started
  // beside it.
  m.searching = m.searching || jobs::other_client_busy(snapshot.activity, {jobs::JobKind::discover}, std::nullopt, actor.id);
  for (const auto& [camera, failure] : connect_bar->card_failures) m.errors[camera] = failure.message;
  const auto sign_ins = sign_in_context(*this);
  for (const auto* list : {&m.session_cameras, &m.discovered})
    for (const auto& c : *list)
      if (auto user = features::sign_in::saved_user(*sign_in, sign_ins, c.address.value_or(c.id))) m.signed_in[c.id] = *user;
  for (const auto& r : m.recent)
    if (auto user = features::sign_in::saved_user(*sign_in, sign_ins, r.target)) m.signed_in[r.target] = *user;
  m.spinner = pieces::spinner_index(now, booted_at, screenshot_run.has_value());
  const std::string simulator = features::connect_bar::simulator_to_try(snapshot);
  m.simulator_connecting = features::connect_bar::connecting(*connect_bar, simulator) || m.connecting.count(simulator) > 0;
  m.slide = welcome::entrance_slide(animated_value(discovery->welcome_anim, now, motion(*this)), motion(*this));
  return m;
}

}  // namespace rudivedava::gui
