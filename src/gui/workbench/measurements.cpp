// The analytics sheet in the window: its update on the window's context,
// the panel's credential requests run on the launch's store, and the keys
// it saves or removes marked in the assistant's settings.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace {

namespace measurements = features::measurements;

// The store's answer in the panel's form: what a save or removal changed.
measurements::CredentialReply panel_reply(CredentialAnswer answer, measurements::KeyChange wanted) {
  if (answer.failure) return std::move(*answer.failure);
  return measurements::CredentialStatus{std::move(answer.status), std::move(answer.confirmation), wanted};
}

KeyRequest request_for(measurements::KeyChange wanted) {
  switch (wanted) {
    case measurements::KeyChange::saved: return KeyRequest::save;
    case measurements::KeyChange::removed: return KeyRequest::remove;
    case measurements::KeyChange::unchanged: break;
  }
  return KeyRequest::status;
}

}  // namespace

measurements::Context Workbench::measurements_context() const {
  measurements::CredentialWork keys;
  if (key_store)
    keys = [store = key_store](ai::Provider provider, measurements::KeyChange wanted, const sys::SecretBuffer* key) {
      return panel_reply(run_credentials(*store, provider, request_for(wanted), key), wanted);
    };
  const auto* camera = selected_camera();
  return {measurements::chart_look(layout.window_size.width, dark(), display_flags().increase_contrast),
          now,
          workers.get(),
          session,
          std::move(keys),
          prefs.video_analytics,
          camera ? std::optional<std::string>(camera->info.id) : std::nullopt,
          measurement_analyzer,
          svg_rasterise};
}

Task Workbench::measurements_message(const measurements::Msg& m) {
  const auto page = this->measurements.sheet.page;
  auto u = measurements::update(this->measurements, m, measurements_context());
  Task out = std::move(u.task).map(measurements_msg);
  // Back on the charts: they load afresh at once.
  if (page != this->measurements.sheet.page && this->measurements.sheet.page == analytics::Page::charts)
    out.join(analytics_message(features::analytics_sheet::AcquisitionShown{true}));
  if (const auto& marked = u.said.key_marked)
    out.join(assistant_input(features::assistant::MarkKey{marked->first, marked->second}));
  // Edits persist with the window's preferences, without a save of their own.
  if (const auto& p = u.said.preferences) measurements::write_preferences(prefs.video_analytics, *p);
  if (const auto provider = u.said.manage_keys) {
    out.join(settings_message(features::settings_window::ShowKeys{*provider}));
    out.join(settings_message(features::settings_window::ShowSettings{true}));
  }
  return out;
}

}  // namespace rudivedava::gui
