// The camera sign-in sheet as the window hosts it: its context, and what
// its messages ask the window to do (a notice, a connect with the typed
// sign-in, the connects a cancel leaves without a sheet).
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::sign_in::Context Workbench::sign_in_context() const {
  features::sign_in::Context c{.families = families.get(), .known = features::discovery::found(discovery), .snapshot = snapshot};
  c.store = sign_ins ? &*sign_ins : nullptr;
  c.workers = workers.get();
  return c;
}

Task Workbench::sign_in_said(features::sign_in::Update u) {
  auto& said = u.said;
  Task out = std::move(u.task).map(sign_in_msg);
  if (said.notice) show_notice(std::move(said.notice->text), std::move(said.notice->detail), said.notice->level);
  if (said.dismissed) {
    const auto context = sign_in_context();
    features::connect_bar::dismiss_sign_in(connect_bar, [&](const std::string& camera) {
      return features::sign_in::login_key(context, camera) == *said.dismissed;
    });
  }
  if (said.connect) {
    const std::string address = said.connect->address;
    out.join(connect_to(address, std::move(said.connect->login), said.connect->remember));
    // A connect that could not be sent leaves the sheet for another try.
    if (!features::connect_bar::connecting(connect_bar, address)) features::sign_in::connect_not_sent(sign_in);
  }
  return out;
}

Task Workbench::sign_in_message(const features::sign_in::Msg& m) {
  return sign_in_said(features::sign_in::update(sign_in, m, sign_in_context()));
}

}  // namespace rudivedava::gui
