// The camera sign-in sheet as the window hosts it: its context and its
// messages.
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::sign_in::Context sign_in_context(const Workbench& w) {
  features::sign_in::Context c{
      .families = w.families.get(), .known = features::discovery::found(*w.discovery), .snapshot = w.snapshot};
  c.store = w.sign_ins ? &*w.sign_ins : nullptr;
  c.workers = w.workers.get();
  return c;
}

Task Workbench::sign_in_message(const features::sign_in::Msg& m) {
  return deliver<msg::SignIn>(features::sign_in::update(*sign_in, m, sign_in_context(*this)));
}

}  // namespace rudivedava::gui
