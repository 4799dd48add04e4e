// The status strip as the window draws it (offscreen Qt), against golden
// images in both palettes: a streaming camera with its meter, a recording
// and a scheduled job at full width, and the same in a tight window where
// the plan drops the labels and the meter.
#include "gui/workbench/stream_watch/strip_view.hpp"
#include "gui/platform/qt/scenes.hpp"

#include <cmath>

namespace rudivedava::gui {
namespace {

using namespace scenes;
using namespace std::chrono_literals;

const Instant t0{std::chrono::seconds(100)};

stream_watch::StripModel streaming(float width) {
  stream_watch::StripModel m;
  m.model = "Pattern camera";
  m.hint = "S/N SIM0";
  m.health = stream_watch::StreamHealth{stream_watch::Health::streaming};
  m.fps = 29.8;
  m.streaming = true;
  m.auto_applies = true;
  sparkline::History h;
  // Thirty seconds at about 30 fps with a dip and one loss in the middle.
  for (int i = 0; i < 60; ++i) {
    const float rate = i >= 28 && i < 34 ? 22.0f + std::abs(31 - i) : 29.5f + 0.5f * static_cast<float>(i % 3 == 0);
    h.samples.emplace_back(t0 + i * 500ms, sparkline::Sample{rate, i == 31 ? 1.0f : 0.0f});
  }
  m.history = h;
  m.forward_output = "/home/user/Rudivedava/2026-12-28/Pattern-SIM0-0001.mp4";
  m.scheduled = {{3, "{camera}-{seq}.png", 12}};
  m.picture = true;
  m.inspector_shown = true;
  stream_watch::StripFacts f{.window_width = width, .health_label = "Streaming", .picture = true,
                             .badge_labels = badge_labels(m), .hint = m.hint, .model = m.model};
  m.layout = stream_watch::strip_layout(f);
  return m;
}

void show(const std::string& name, float width, const stream_watch::StripModel& m) {
  Scene scene;
  scene.padding = 0;
  scene.build = [&m](const Palette& p) { return stream_watch::status_strip(m, p); };
  check(name, {width, 40}, scene);
}

TEST(StatusStripGoldens, FullWidth) { show("strip_full", 1200, streaming(1200)); }

TEST(StatusStripGoldens, TightWidth) {
  const auto m = streaming(640);
  EXPECT_FALSE(m.layout.pill_labels);
  show("strip_tight", 640, m);
}

}  // namespace
}  // namespace rudivedava::gui
