// The screenshot scene words of the acquisition tab: the sheet open on a
// fixed snapshot, drawn for the window as the tab draws any kept snapshot,
// so that its pictures do not follow the clock.
#include "gui/features/analytics_sheet/scene.hpp"

#include "gui/scene/fixtures.hpp"

namespace rudivedava::gui::features::analytics_sheet {

namespace {

namespace an = rudivedava::analytics;
using scene::kFixtureUnixMs;

// An hour of the simulated camera at its 30 frames a second, a point every
// five minutes, and a second camera that idles.
history::SharedSnapshot hour_fixture() {
  auto s = std::make_shared<an::AnalyticsSnapshot>();
  s->started_at_ms = kFixtureUnixMs - 3'900'000;
  s->collected_at_ms = kFixtureUnixMs;
  constexpr double kFps[] = {29.8, 30.0, 30.0, 29.9, 30.0, 29.7, 30.0, 30.0, 29.9, 30.0, 30.0, 29.9, 30.0};
  for (std::size_t i = 0; i < std::size(kFps); ++i) {
    an::AnalyticsPoint p;
    p.timestamp_ms = kFixtureUnixMs - 3'600'000 + 300'000 * i;
    p.fps = kFps[i];
    p.frames = static_cast<std::uint64_t>(kFps[i] * 300);
    p.bytes_per_second = kFps[i] * 1'228'800;
    p.bytes = static_cast<std::uint64_t>(p.bytes_per_second * 300);
    p.lost = i == 5 ? 27 : 0;
    p.lost_percent = i == 5 ? 0.3 : 0;
    s->points.push_back(p);
  }
  s->totals = {.frames = 108'000, .dropped = 0, .bytes = 132'710'400'000, .lost = 27};
  s->cameras.push_back({.id = "sim:0",
                        .name = "Laboratory acquisition camera",
                        .frames = 108'000,
                        .bytes = 132'710'400'000,
                        .fps = 30.0,
                        .bytes_per_second = 36'864'000,
                        .lost = 27,
                        .lost_percent = 0.03,
                        .streaming = true});
  s->cameras.push_back({.id = "sim:1", .name = "", .frames = 1'200, .bytes = 1'474'560'000});
  return s;
}

history::SharedSnapshot empty_fixture() {
  auto s = std::make_shared<an::AnalyticsSnapshot>();
  s->started_at_ms = kFixtureUnixMs - 5'000;
  s->collected_at_ms = kFixtureUnixMs;
  return s;
}

// The sheet open on its charts with `snapshot` as the latest report; the
// session is not asked over it until the usual 5 s have passed.
void show(ScenePart& part, history::SharedSnapshot snapshot, const scene::Moment& moment) {
  part.sheet.open = true;
  part.sheet.page = analytics::Page::charts;
  part.state.latest = std::move(snapshot);
  part.state.requested_at = moment.now;
}

constexpr scene::Entry<ScenePart> kWords[] = {
    {"analytics-empty", scene::Phase::start_up,
     [](ScenePart& p, const scene::Moment& m) { show(p, empty_fixture(), m); }},
    {"analytics-history", scene::Phase::start_up,
     [](ScenePart& p, const scene::Moment& m) {
       show(p, hour_fixture(), m);
       p.state.history.snapshot = p.state.latest;
       p.state.history.page = 0;
     }},
};

}  // namespace

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::analytics_sheet
