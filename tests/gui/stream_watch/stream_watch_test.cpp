// The stream watch: frame-rate histories and liveness records kept from
// snapshots, the stall threshold, the stream's health, the camera name hint
// and the status strip's width plan.
#include "gui/stream_watch/stream_watch.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::stream_watch {
namespace {

using namespace std::chrono_literals;

// The tests pass times counted from this fixed instant instead of reading a clock, so ages and
// gaps come out exact.
const Instant t0{std::chrono::seconds(1000)};

// Builds a streaming camera. The model is the same for each id, so two of these cameras share a
// model unless a test changes it.
session::CameraSnapshot cam(std::string id, double fps, std::uint64_t frames = 0, std::uint64_t lost = 0) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.info.model = "Pattern";
  c.streaming = true;
  c.fps = fps;
  c.frames = frames;
  c.lost = lost;
  return c;
}

TEST(RateHistory, SamplesEvery250msMarkingLossesOnly) {
  std::map<std::string, RateHistory> rates;
  update_rates(rates, {cam("a", 0)}, t0);
  EXPECT_FALSE(rates.contains("a")) << "no history until a frame rate above 0";
  update_rates(rates, {cam("a", 30, 0, 5)}, t0);
  // The spacing counts from the last sample, not from a fixed grid: at 0.1 and 0.2 s less than 250
  // ms have passed, 0.3 s is taken, and the next ones follow at 0.6 and 0.9 s. The tick at 1 s
  // comes only 100 ms after the fourth sample.
  for (int i = 1; i <= 10; ++i) update_rates(rates, {cam("a", 30, 0, 5)}, t0 + i * 100ms);
  EXPECT_EQ(rates.at("a").history.samples.size(), 4u) << "ticks every 100 ms sample at 0, 0.3, 0.6 and 0.9 s";
  // The lost count rises from 5 to 7, so the sample is marked although its rate is unusable.
  update_rates(rates, {cam("a", NAN, 0, 7)}, t0 + 2s);
  const auto& last = rates.at("a").history.samples.back().second;
  EXPECT_TRUE(lost_mark(last));
  EXPECT_EQ(last.value, 0.0f) << "a rate that is not a number counts as 0";
  EXPECT_FALSE(lost_mark(rates.at("a").history.samples.front().second)) << "the first sample has nothing to compare";
  update_rates(rates, {cam("a", 30, 0, 2)}, t0 + 3s);
  EXPECT_FALSE(lost_mark(rates.at("a").history.samples.back().second)) << "counters that restart are no loss";
  // A camera that stops streaming loses its whole history, so a later start does not continue the
  // old line.
  auto stopped = cam("a", 30);
  stopped.streaming = false;
  update_rates(rates, {stopped}, t0 + 4s);
  EXPECT_TRUE(rates.empty());
}

TEST(RateHistory, SparklineThresholdSummaryAndPlaceholder) {
  sparkline::History h;
  h.samples = {{t0, {24.8f, 0}}, {t0 + 1s, {30, 1}}, {t0 + 1700ms, {29, 0}}};
  // The samples span 1.7 s, which is too short to draw. Moving the last one to 1.75 s is enough.
  EXPECT_FALSE(shows_sparkline(h));
  h.samples.back().first = t0 + 1750ms;
  EXPECT_TRUE(shows_sparkline(h));
  // The span of 1.75 s is cut to whole seconds. The two rates are the lowest and the highest
  // sample, not the first and the last, which is 29.
  EXPECT_EQ(rate_summary(h), "Frame rate, last 1 s: 24.8 fps to 30.0 fps\nMarked: lost frames (1)");
  // A sample that is not a number stretches the span to 12 s but leaves the range of rates alone.
  h.samples.emplace_back(t0 + 12s, sparkline::Sample{NAN, 0});
  EXPECT_EQ(rate_summary(h), "Frame rate, last 12 s: 24.8 fps to 30.0 fps\nMarked: lost frames (1)");
  EXPECT_EQ(placeholder_dots(64).size(), 15u);
  // The last of the 15 dots lies 6 short of the width, and a width of 5 gets no dot at all.
  EXPECT_EQ(placeholder_dots(64).back(), 58);
  EXPECT_TRUE(placeholder_dots(5).empty());
}

TEST(Liveness, GapsLossesAndExpectedInterval) {
  std::map<std::string, Liveness> live;
  // The first update only creates the record. Its 10 frames and 4 losses are the starting point
  // that later snapshots are compared with, so they count neither as a new frame nor as a loss.
  update_liveness(live, {cam("a", 0.0001, 10, 4)}, t0);
  ASSERT_TRUE(live.contains("a"));
  EXPECT_FALSE(live.at("a").frame_seen) << "creation does nothing else";
  update_liveness(live, {cam("a", 0.0001, 11, 4)}, t0 + 1s);
  // A rate of 0.0001 fps would mean 10,000 s between frames, which the cap cuts to 3,600 s.
  EXPECT_EQ(live.at("a").expected_interval, Duration(3600s)) << "capped at an hour";
  EXPECT_FALSE(live.at("a").last_gap) << "the first frame has no gap before it";
  update_liveness(live, {cam("a", 10, 12, 4)}, t0 + 1500ms);
  EXPECT_EQ(live.at("a").last_gap, Duration(500ms));
  EXPECT_EQ(live.at("a").expected_interval, Duration(100ms));
  EXPECT_FALSE(live.at("a").last_loss_at);
  // The lost count goes from 4 to 6: a loss at this moment, and 2 since the start.
  update_liveness(live, {cam("a", 10, 13, 6)}, t0 + 2s);
  EXPECT_EQ(live.at("a").last_loss_at, t0 + 2s);
  EXPECT_EQ(live.at("a").lost_since_start, 2u);
  // The count falls from 6 to 1, below the base of 4. The base follows it down so that the losses
  // since the start cannot go below zero, and the fall is not taken for a new loss.
  update_liveness(live, {cam("a", 10, 14, 1)}, t0 + 3s);
  EXPECT_EQ(live.at("a").lost_base, 1u) << "a lower count lowers the base";
  EXPECT_EQ(live.at("a").last_loss_at, t0 + 2s);

  // The screenshot's stalled camera keeps its record as it is.
  update_liveness(live, {cam("a", 10, 99, 1)}, t0 + 4s, std::string("a"));
  // The snapshot said 99 frames, but the camera named in the last argument is passed over, so the
  // count of 14 stays.
  EXPECT_EQ(live.at("a").frames, 14u);
  // A camera that is gone from the snapshots loses its record.
  update_liveness(live, {}, t0 + 5s);
  EXPECT_TRUE(live.empty());
}

TEST(Liveness, AFrameAfterASkippedPreviewMeasuresNoGap) {
  std::map<std::string, Liveness> live;
  // Both counts are running totals, so a skip shows only as a rise from one snapshot to the next.
  auto skipping = [](std::uint64_t frames, std::uint64_t skipped) {
    auto c = cam("a", 10, frames);
    c.preview_skipped = skipped;
    return c;
  };
  update_liveness(live, {skipping(10, 3)}, t0);
  EXPECT_FALSE(live.at("a").preview_skipped) << "the count at the start is no skip";
  update_liveness(live, {skipping(11, 3)}, t0 + 1s);
  // The preview skipped: the tick stops there for the camera.
  update_liveness(live, {skipping(12, 4)}, t0 + 1500ms);
  EXPECT_TRUE(live.at("a").preview_skipped);
  // The snapshot's twelfth frame is not taken over, and the time of the last update stays too.
  EXPECT_EQ(live.at("a").frames, 11u);
  EXPECT_EQ(live.at("a").updated_at, t0 + 1s);
  update_liveness(live, {skipping(13, 4)}, t0 + 2s);
  // The last recorded frame was at 1 s. Measuring from there would count the skipped preview as
  // silence, so this frame only sets a new starting time, and the next one gives 2.3 − 2 = 0.3 s.
  EXPECT_FALSE(live.at("a").last_gap) << "the first frame after the skip";
  EXPECT_EQ(live.at("a").last_frame_at, t0 + 2s);
  update_liveness(live, {skipping(14, 4)}, t0 + 2300ms);
  EXPECT_EQ(live.at("a").last_gap, Duration(300ms));
  // A new worker counts from 0 again: no skip.
  update_liveness(live, {skipping(15, 0)}, t0 + 3s);
  EXPECT_FALSE(live.at("a").preview_skipped);
  EXPECT_EQ(live.at("a").last_gap, Duration(700ms));
}

TEST(Stalls, ThresholdsByIntervalsExposureAndTrigger) {
  // Takes the watch by value, so its address points to a copy that lives through the call, and
  // asks with no operation pending.
  auto age = [](StreamWatch w, Duration after) { return frame_stall_age(&w, t0 + after, false); };
  StreamWatch tenfps{.last_new_frame_at = t0, .reported_interval = Duration(100ms)};
  EXPECT_FALSE(age(tenfps, 5s)) << "5 s exactly is not past the threshold";
  EXPECT_EQ(age(tenfps, 5001ms), Duration(5001ms));
  auto observed = tenfps;
  // An observed interval of 1 s replaces the 5 s threshold with 3 s. The limit itself is still no
  // stall; one millisecond more is.
  observed.observed_interval = Duration(1s);
  EXPECT_FALSE(age(observed, 3s));
  EXPECT_TRUE(age(observed, 3001ms));
  auto exposure = observed;
  // A long exposure raises the threshold: with 4 s it is 8 s, although the observed interval alone
  // would give 3 s.
  exposure.exposure_time = Duration(4s);
  EXPECT_FALSE(age(exposure, 8s));
  EXPECT_TRUE(age(exposure, 8001ms));
  auto period = tenfps;
  // A frame period of 2 s keeps 6 s of silence from counting, past the 5 s that held without it.
  period.frame_period = Duration(2s);
  EXPECT_FALSE(age(period, 6s));

  // With an external trigger the time between frames is not the camera's to keep, so even a minute
  // of silence is no stall.
  auto triggered = tenfps;
  triggered.externally_triggered = true;
  EXPECT_FALSE(age(triggered, 60s));
  EXPECT_FALSE(frame_stall_age(&tenfps, t0 + 60s, true)) << "an operation pending for the camera";
  EXPECT_FALSE(frame_stall_age(nullptr, t0 + 60s, false));
  // A stale watch still gives an age while its last fresh status is recent: 0.9 s ago at 59.9 s
  // counts, exactly 1 s ago at 60 s does not.
  auto stale = tenfps;
  stale.stale = true;
  stale.last_fresh_status_at = t0 + 59s;
  EXPECT_TRUE(age(stale, 59900ms)) << "fresh less than a second ago";
  EXPECT_FALSE(age(stale, 60s));
  // A last frame later than the time asked about would give a negative age, so there is none.
  auto future = tenfps;
  future.last_new_frame_at = t0 + 10s;
  EXPECT_FALSE(age(future, 1s));
}

TEST(Health, RulesInOrder) {
  struct Case {
    HealthFacts facts;
    std::optional<Health> want;
  };
  // The rows pin which rule wins. The phase beats the streaming flag, a camera that does not
  // stream is ready whatever its status text says, and reconnecting beats a stall. The text
  // "Stream lost" alone is not reconnecting, so there the stall of 9 s decides.
  const Case cases[] = {
      {{.camera_selected = false}, std::nullopt},
      {{.camera_selected = true, .has_id = false, .streaming = true}, Health::streaming},
      {{.camera_selected = true, .has_id = true, .streaming = true, .phase = Phase::starting}, Health::starting},
      {{.camera_selected = true, .has_id = true, .streaming = true, .phase = Phase::stopping}, Health::stopping},
      {{.camera_selected = true, .has_id = true, .streaming = false, .stream_status = "Stream lost; reconnecting"},
       Health::ready},
      {{.camera_selected = true, .has_id = true, .streaming = true, .stream_status = "Stream lost; reconnecting",
        .stall_age = Duration(9s)},
       Health::reconnecting},
      {{.camera_selected = true, .has_id = true, .streaming = true, .stream_status = "Stream lost", .stall_age = Duration(9s)},
       Health::waiting_for_frames},
      {{.camera_selected = true, .has_id = true, .streaming = true}, Health::streaming},
  };
  for (const auto& c : cases) {
    const auto h = stream_health(c.facts);
    EXPECT_EQ(h ? std::optional(h->state) : std::nullopt, c.want) << (c.want ? health_label(*c.want) : "none");
  }
  // The state carries the stall's age along, from which the pill's tooltip takes its seconds.
  EXPECT_EQ(stream_health({.camera_selected = true, .has_id = true, .streaming = true, .stall_age = Duration(9s)})->age,
            Duration(9s));
}

TEST(NameHint, OnlyWhenAnotherCameraHasTheModel) {
  auto a = cam("a", 0), b = cam("b", 0);
  a.info.serial = "SN1";
  EXPECT_FALSE(camera_name_hint({a}, &a, std::nullopt));
  // With a second "Pattern" camera the model no longer tells them apart, so the serial number is
  // shown. An address, when given, takes its place.
  EXPECT_EQ(camera_name_hint({a, b}, &a, std::nullopt), "S/N SN1");
  EXPECT_EQ(camera_name_hint({a, b}, &a, std::string("10.0.0.7")), "10.0.0.7");
  b.info.model = "Other";
  EXPECT_FALSE(camera_name_hint({a, b}, &a, std::nullopt));
  EXPECT_FALSE(camera_name_hint({a, b}, nullptr, std::nullopt));
}

TEST(StripPlan, AvailableWidthAndCandidates) {
  StripFacts f{.window_width = 1200, .health_label = "Streaming", .model = "Pattern"};
  auto plan = strip_layout(f);
  EXPECT_FLOAT_EQ(plan.available, 1002) << "1200 − 2 − 20 − (82 + 84) − 10";
  EXPECT_TRUE(plan.long_auto_label && plan.pill_labels && plan.rate_meter && plan.rate_text);

  // Lays out a copy of the facts with both side panels fully open, so that only the width and full
  // screen differ between the checks.
  auto at = [&](float width, bool full_screen) {
    StripFacts g = f;
    g.window_width = width;
    g.full_screen = full_screen;
    g.sidebar_open = g.inspector_open = 1;
    g.sidebar_target_open = true;
    return strip_layout(g).available;
  };
  EXPECT_FLOAT_EQ(at(1080, false), 1080 - 570 - 20 - (44 + 84) - 10) << "docked panels at 1080";
  // Just below 1080 the panels no longer take their 570 from the strip, so the narrower window
  // leaves more room: 883.5 against 352.
  EXPECT_FLOAT_EQ(at(1079.5f, false), 1079.5f - 20 - (82 + 84) - 10) << "no room kept for window buttons";
  EXPECT_FLOAT_EQ(at(1079.5f, true), 1079.5f - 20 - (82 + 84) - 10);

  // Room runs short: the long auto label goes first, then the badge labels,
  // the meter, the rate text and the hint.
  f.badge_labels = {"Recording"};
  f.hint = "S/N 12345";
  f.model = std::string(40, 'a');  // 40 × 0.55 × 15 = 330
  using gui::text_width;
  const float fixed_parts = text_width("Streaming", 12) + 32 + text_width("Recording", 12) + 40 +
                            text_width("S/N 12345", 13) + 10 + 330;
  // The sum holds the strip's fixed costs, the widths of its parts and 1 to spare. A change to a
  // part's font size or padding in the plan must be matched here, or another candidate gets
  // chosen.
  f.window_width = 2 + 20 + 166 + 10 + fixed_parts + 128 + 52.08f + 1;  // fits candidate 2 only
  plan = strip_layout(f);
  EXPECT_FALSE(plan.long_auto_label);
  EXPECT_TRUE(plan.pill_labels && plan.rate_meter && plan.camera_hint);
  f.window_width = 300;
  plan = strip_layout(f);
  // Only 300 − 198 = 102 is available, so the optional parts go and the title gets no room. The
  // available width is copied from the plan itself, so this comparison checks the other fields.
  EXPECT_EQ(plan, (StripLayout{.available = plan.available, .title_limit = 0}));
}

}  // namespace
}  // namespace rudivedava::gui::stream_watch
