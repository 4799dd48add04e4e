// The screenshot scene words of the analytics sheet and its
// prompt-measurement panel. They only write the feature's state; what shows
// of it is up to the sheet's views.
#include <string_view>

#include "analytics_measurements/chart.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/scene/fixtures.hpp"

namespace rudivedava::gui::features::measurements {

namespace {

using scene::kFixtureUnixMs;

ai::MeasurementDefinition ribbon_definition() {
  return {"ribbon-length", "Ribbon length at the inspection station",
          "Estimate the visible ribbon length using the 10 cm calibration marker beside the conveyor.", "meters"};
}

// Six samples 30 s apart; the third has no value, its marker being hidden.
std::vector<MeasurementSample> measurement_fixture(ai::Provider provider, const std::string& model) {
  std::vector<MeasurementSample> samples;
  for (std::uint64_t i = 0; i < 6; ++i) {
    MeasurementSample s;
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

}  // namespace

void show_charts(State& state) {
  state.sheet.open = true;
  state.sheet.page = analytics::Page::charts;
}

namespace {

// The measurements page, its samples drawn in the live phase.
void show_measurements(State& state) {
  state.sheet.open = true;
  state.sheet.page = analytics::Page::measurements;
}

void show_samples(ScenePart& part, const scene::Moment& moment) {
  show_measurements(part.state);
  if (!moment.live) return;
  const Context& context = part.context;
  Panel& panel = part.state.panel;
  Collection& c = collection(part.state, context);
  c.preferences.measurements.push_back(ribbon_definition());
  const ai::Provider provider = c.preferences.model.provider;
  panel.samples = measurement_fixture(provider, c.preferences.model.model);
  auto svg = rudivedava::analytics::measurements::render_measurement_svg_with_options(panel.samples,
                                                                                      svg_options(context.look));
  if (svg) {
    panel.chart_picture = chart_picture(*svg, context.rasterise);
    panel.chart = SvgImage{std::make_shared<const std::string>(std::move(*svg))};
    panel.chart_look = context.look;
  }
  c.error.reset();
  // Drawn for this look just now: the store is not read over it at once,
  // and a reading already under way is not waited for.
  panel.chart_running = false;
  panel.requested_look = context.look;
  panel.chart_loaded_at = context.now;
  panel.chart_error.reset();
}

constexpr scene::Entry<ScenePart> kWords[] = {
    {"analytics", scene::Phase::start_up, [](ScenePart& p, const scene::Moment&) { show_charts(p.state); }},
    {"analytics-measurements", scene::Phase::start_up,
     [](ScenePart& p, const scene::Moment&) { show_measurements(p.state); }},
    {"analytics-measurements-populated", scene::Phase::both, show_samples},
    {"analytics-invalid", scene::Phase::both,
     [](ScenePart& p, const scene::Moment& m) {
       show_samples(p, m);
       if (m.live) collection(p.state, p.context).interval_text = "2";
     }},
};

}  // namespace

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::measurements
