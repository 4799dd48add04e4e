/*
 * Builds the connect bar's model from the bar's state, the window's context and its facts,
 * changing none of them. The typed text and its failure come first, then whether a network scan is
 * worth offering, then the access fixes. Later fields read earlier ones, so the order of the
 * assignments matters.
 */
#include "gui/features/connect_bar/connect_bar_view.hpp"

#include <algorithm>

#include "gui/actions/actions.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/connect_bar/field/plan.hpp"
#include "hint/unicode.hpp"
#include "transport/gige/family.hpp"

namespace rudivedava::gui::features::connect_bar {

sidebar::BarModel model(const State& state, const Context& context, const ViewFacts& facts) {
  // Failures and shakes are kept under the address without white space at its ends, so " cam " is
  // looked up as "cam" while the field keeps the text as typed.
  const std::string bare(hint::trim_white_space(state.address));
  sidebar::BarModel m;
  m.address = state.address;
  m.status = status(state, context);
  if (!facts.efficient)
    m.shake = sidebar::shake_offset(fade_level(FadeMarks{state.shakes, kShakeTime}, bare, context.now));
  if (auto it = state.failures.find(bare); it != state.failures.end()) m.failure = it->second.message;
  // The network scan helps where GigE Vision cameras are, or were tried.
  const auto gige = [&](const types::CameraInfo& c) { return context.families.describe(c).capabilities.network_scan; };
  bool gige_tried = false;
  for (const auto& [address, failure] : state.failures) {
    // No file check is made for these plans. The prefix compared below must follow the wording of
    // connect_plan_text, or an address known as GigE Vision only by its plan stops counting.
    const auto plan = connect_plan_text(address, context.known, FileState::not_probed, context.families);
    gige_tried = gige_tried || transport::gige::is_selector(address) || (plan && plan->starts_with("Will try GigE Vision")) ||
                 std::any_of(context.known.begin(), context.known.end(), [&](const types::CameraInfo& c) {
                   return gige(c) && (c.id == address || c.serial == address);
                 });
  }
  m.waiting = waiting_line(state);
  if (state.waiting) m.waiting_detail = state.waiting->said;
  m.scanning = facts.scanning;
  m.report = context.snapshot.network_scan.has_value();
  const bool gige_recent =
      std::any_of(facts.recent_transports.begin(), facts.recent_transports.end(), [&](const auto& transport) {
        if (!transport) return false;
        // A recent entry gives only its transport, so a camera with nothing else filled in is
        // described in its place.
        types::CameraInfo c;
        c.transport = *transport;
        return gige(c);
      });
  // Reads m.report and m.scanning, which must be set before this.
  m.network_scan = std::any_of(context.known.begin(), context.known.end(), gige) ||
                   std::any_of(context.snapshot.cameras.begin(), context.snapshot.cameras.end(),
                               [&](const session::CameraSnapshot& c) { return gige(c.info); }) ||
                   gige_recent || gige_tried || m.report || m.scanning || facts.report_open;
  m.session_name = facts.session_name;
  // The function may be empty, and calling an empty std::function throws; without one nothing
  // counts as copied.
  const auto copied = [&](std::string_view text) { return facts.copied_recently && facts.copied_recently(text); };
  m.session_copied = copied(sidebar::session_command(facts.session_name));
  if (!state.failures.empty()) {
    m.camera_access_denied = sidebar::camera_access_denied(state.failures);
    m.camera_fix_copied = m.camera_access_denied && copied(sidebar::camera_access_fix());
    m.camera_settings = m.camera_access_denied && context.opener && context.opener->has_camera_privacy();
    m.usb_fix = sidebar::usb_access_fix(state.failures, context.known);
    m.usb_fix_copied = m.usb_fix && copied(*m.usb_fix);
  }
  return m;
}

}  // namespace rudivedava::gui::features::connect_bar
