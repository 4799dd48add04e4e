// The screenshot scene words of the analytics sheet, the prompt-measurement
// panel, the Quick Command sheet and the assistant settings section. They
// only write the window's state; what shows of it is up to those views.

#include <algorithm>
#include <array>

#include "analytics_measurements/chart.hpp"
#include "gui/mod/workbench.hpp"

namespace rudivedava::gui {

namespace {

using scene::kFixtureUnixMs;

// The analytics charts' figures as a scene shows them: an hour of the
// simulated camera at its 30 frames a second, one point every five minutes.
gui::analytics::Snapshot charts_fixture() {
  gui::analytics::Snapshot s;
  for (const double fps : {29.8, 30.0, 30.0, 29.9, 30.0, 29.7, 30.0, 30.0, 29.9, 30.0, 30.0, 29.9})
    s.points.push_back({fps});
  return s;
}

ai::MeasurementDefinition ribbon_definition() {
  return {"ribbon-length", "Ribbon length at the inspection station",
          "Estimate the visible ribbon length using the 10 cm calibration marker beside the conveyor.", "meters"};
}

// The model the panel asks: the one the preferences name for its provider,
// else that provider's default.
std::string panel_model(const json::Value& prefs, ai::Provider provider) {
  if (prefs.is_object() && prefs.contains("model")) {
    const json::Value& m = prefs["model"];
    if (m.is_object() && m.value("provider", "") == ai::provider_word(provider)) {
      const std::string model = m.value("model", "");
      if (ai::valid_model(model)) return model;
    }
  }
  return std::string(ai::default_model(provider));
}

// Six samples 30 s apart; the third has no value, its marker being hidden.
std::vector<video_analytics::MeasurementSample> measurement_fixture(ai::Provider provider,
                                                                           const std::string& model) {
  std::vector<video_analytics::MeasurementSample> samples;
  for (std::uint64_t i = 0; i < 6; ++i) {
    video_analytics::MeasurementSample s;
    s.timestamp_ms = kFixtureUnixMs + 30'000 * i;
    s.frame_id = i;
    s.camera_id = "sim:0 / laboratory acquisition camera";
    s.definition = ribbon_definition();
    s.provider = provider;
    s.model = model;
    s.result.id = "ribbon-length";
    if (i == 2) {
      s.result.note = "The calibration marker is obscured; the image does not support a measurement.";
    } else {
      s.result.value = 0.45 + 0.03 * static_cast<double>(i);
      s.result.confidence = 0.92;
      s.result.note =
          "Estimated from the visible calibration marker. The ribbon curves slightly near the edge of the frame.";
    }
    samples.push_back(std::move(s));
  }
  return samples;
}

// Placeholder key texts: 24 characters in the assistant settings.
const char* const kAssistantPlaceholderKey = "example-assistant-key-01";
// An OpenAI-compatible service on a reserved example domain (29 characters).
const char* const kCustomBaseUrl = "http://gateway.example.com/v1";

bool quick_command_word(const std::string& w) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "quick-command",          "quick-command-plan",     "quick-command-done",        "quick-command-setup",
      "quick-command-error",    "quick-command-invalid",  "quick-command-running",     "quick-command-thinking",
      "quick-command-exported", "quick-command-data-consent", "quick-command-setup-restore"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

}  // namespace

void Workbench::show_analytics_charts() {
  analytics_sheet.open = true;
  analytics_sheet.page = gui::analytics::Page::charts;
  if (!analytics_sheet.snapshot) analytics_sheet.snapshot = charts_fixture();
}

bool Workbench::analytics_scene(const std::string& w, bool live) {
  if (w == "analytics-measurements") {
    analytics_sheet.open = true;
    analytics_sheet.page = gui::analytics::Page::measurements;
    return true;
  }
  if (w != "analytics-measurements-populated" && w != "analytics-invalid") return false;
  analytics_sheet.open = true;
  analytics_sheet.page = gui::analytics::Page::measurements;
  if (!live) return false;
  auto& panel = measurement_panel;
  const ai::Provider provider = video_analytics::panel_provider(panel.provider).value_or(ai::Provider::openai);
  panel.samples = measurement_fixture(provider, panel_model(prefs.video_analytics, provider));
  const video_analytics::ChartLook look = measurement_look();
  auto svg = rudivedava::analytics::measurements::render_measurement_svg_with_options(panel.samples,
                                                                         video_analytics::svg_options(look));
  if (svg) {
    panel.chart = SvgImage{std::make_shared<const std::string>(std::move(*svg))};
    panel.chart_look = look;
  }
  // Drawn for this look just now: the store is not read over it at once,
  // and a reading already under way is not waited for.
  panel.chart_worker.reset();
  panel.requested_look = look;
  panel.chart_loaded_at = now;
  panel.chart_error.reset();
  return true;
}

bool Workbench::assistant_scene(const std::string& w) {
  if (quick_command_word(w)) {
    // The word's conversation comes with the Quick Command sheet; until
    // then the sheet starts afresh.
    quick_command = assistant::quick::QuickCommand{};
    return true;
  }
  if (w != "settings-assistant" && w != "settings-assistant-success" && w != "settings-assistant-error") return false;
  using assistant::settings::ProviderId;
  using assistant::settings::ProviderSettings;
  const bool failed = w.ends_with("-error");
  features::settings_window::show(settings);
  assistant_settings = assistant::settings::State{};
  auto& s = assistant_settings;
  s.loaded = true;
  const ProviderId provider = ProviderId::from_text(failed ? "custom" : "anthropic").value_or(ProviderId{});
  s.selected = provider;
  ProviderSettings settings;
  if (failed) {
    settings.model = "bad model";
    settings.base_url = kCustomBaseUrl;
  }
  s.providers[provider] = settings;
  s.rows[provider];
  s.set_key_input(provider, sys::SecretBuffer(kAssistantPlaceholderKey));
  if (failed)
    s.test = assistant::settings::TestOutcome{
        false, "The provider rejected the request. Check the model and provider settings."};
  if (w == "settings-assistant-success") {
    // A saved key: the typed one is wiped, nothing waits to be checked.
    s.set_key_input(provider, sys::SecretBuffer());
    s.key_test = false;
    s.test.reset();
  }
  return true;
}

}  // namespace rudivedava::gui
