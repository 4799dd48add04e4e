// The resource safeguards on the window's tick: the ten-second loss window
// read from the cameras' counters, the preview hints and one-shot notices
// that pressure and loss raise, the camera-buffer fill and the status line.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "efficiency/efficiency.hpp"
#include "gui/features/resources/resources.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::resources {
namespace {

using namespace std::chrono_literals;

// Runs the safeguards against a clock, camera records and samples that are all set by hand, so
// every age and increase is exact. The loss tests work by ticking: a tick compares the cameras'
// running totals with the last reading, appends the difference to the loss window and may raise a
// notice. The pressure tests hand a finished sample to update and look at the hints and the notice
// that follow. Both go through Stage, which keeps one State across calls, so the order of ticks
// and samples within a test matters. Buffer fill and the status line are computed straight from
// values, without a tick.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const Instant t0{std::chrono::seconds(1000)};

// `lost` and `skipped` are running totals, as a worker reports them, not increases. A test that
// wants a loss of 4 must pass two totals 4 apart under the same `pid`; a changed `pid` stands for
// a restarted worker.
session::CameraSnapshot camera(std::string id, std::uint64_t lost, std::uint64_t skipped, std::uint32_t pid = 1) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  c.streaming = true;
  c.lost = lost;
  c.preview_skipped = skipped;
  c.worker_pid = pid;
  return c;
}

// Works on its own copy of the camera, so calls can be nested around camera(). The `stream` id
// decides how the totals are read: the same id as last time counts the increase, a new one counts
// the totals whole.
session::CameraSnapshot forwarding(session::CameraSnapshot c, std::string stream, std::uint64_t dropped,
                                   std::uint64_t late, bool stalled = false) {
  c.forwarding = "rtsp://example/line";
  c.forwarding_progress =
      media::ForwardingProgress{.id = std::move(stream), .dropped = dropped, .late = late, .stalled = stalled};
  return c;
}

// The stage with no threads: nothing is sampled, only read and aged.
struct Stage {
  Monitor monitor;
  efficiency::HostFacts facts{.cpu_cores = 8};
  // The lambda keeps `this` and hands out a reference to `facts`, so a Stage has to stay where it
  // was built; a copy's hints would still read the first one's facts.
  efficiency::State hints{{{}, [this]() -> const efficiency::HostFacts& { return facts; }}};
  State state;
  Instant now = t0;
  std::vector<session::CameraSnapshot> cameras;
  bool blocked = false;
  // Built anew for each call, so a change of `now`, `cameras` or `blocked` takes effect at the
  // next tick or sample without further setup.
  Context context() {
    return {.monitor = monitor, .now = now, .cameras = cameras, .efficiency = &hints, .notice_blocked = blocked};
  }
  // Copies the notice out, because the callers pass a temporary Update that is gone once the
  // statement ends.
  static std::optional<events::Notice> said(const Update& u) {
    if (const auto* n = events::find<events::Notice>(u.events)) return *n;
    return std::nullopt;
  }
  // The free function has to be named with its namespace: inside Stage, the member `tick` hides
  // it.
  std::optional<events::Notice> tick() { return said(resources::tick(state, context())); }
  // Stamps the sample with the state's present generation so that it is accepted. A test of an
  // outdated sample has to call update itself.
  std::optional<events::Notice> take(Sample s) {
    s.generation = state.generation;
    return said(update(state, Sampled{std::move(s)}, context()));
  }
  // Takes a copy of the reasons first, so that begin and end belong to the same container.
  bool hinted(std::string_view name) {
    const auto r = hints.current().reasons;
    return std::find(r.begin(), r.end(), name) != r.end();
  }
};

TEST(LossWindow, KeepsTenSecondsExactlyAndAgesOutInOrder) {
  Stage s;
  // The camera_lost values 1 to 4 serve as names for the entries. At t0 the first is 10 s and 1 ns
  // old and goes, the second is exactly 10 s old and stays, and the last lies a second ahead and
  // stays too.
  s.state.losses = {{t0 - 10s - 1ns, 1, 0, 0, 0}, {t0 - 10s, 2, 0, 0, 0}, {t0 - 3s, 3, 0, 0, 0}, {t0 + 1s, 4, 0, 0, 0}};
  s.tick();
  std::vector<std::uint64_t> kept;
  for (const auto& l : s.state.losses) kept.push_back(l.camera_lost);
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{2, 3, 4})) << "10.000 s stays, a later time counts as no age";
  // One nanosecond more makes entry 2 older than ten seconds, so entry 3 becomes the oldest one
  // left.
  s.now += 1ns;
  s.tick();
  EXPECT_EQ(s.state.losses.front().camera_lost, 3u);
}

TEST(LossWindow, ReadsTheCountersOnceASecondWithinOneGeneration) {
  struct Step {
    const char* what;
    std::chrono::nanoseconds after;
    std::vector<session::CameraSnapshot> cameras;
    // Empty when the step must append nothing. The time is left out here and compared with the
    // clock separately.
    std::optional<LossSample> appended;  // its four counts
  };
  const auto counts = [](std::uint64_t lost, std::uint64_t skipped, std::uint64_t dropped, std::uint64_t late) {
    return LossSample{{}, lost, skipped, dropped, late};
  };
  // Had this record been read, its 90 lost frames would show as an increase of 76 over the 14 read
  // before. The flag alone keeps it out.
  auto carried = camera("a", 90, 90);
  carried.carried_over = true;
  // The steps build on each other and cannot be reordered. The 20 at half a second is never read,
  // so the third step counts 14 - 10 = 4 lost and 7 - 5 = 2 skipped from the baseline. Later the
  // same recording goes from 3 to 7 dropped, which counts 4.
  const Step steps[] = {
      {"a first reading is a baseline", 0s, {camera("a", 10, 5)}, std::nullopt},
      {"within the second nothing is read", 500ms, {camera("a", 20, 5)}, std::nullopt},
      {"the increases of one generation", 500ms, {camera("a", 14, 7)}, counts(4, 2, 0, 0)},
      {"a stale record is skipped", 1s, {carried}, std::nullopt},
      {"a restarted worker counts nothing, even going down", 1s, {camera("a", 1, 0, 2)}, std::nullopt},
      {"a recording's first reading counts it whole",
       1s,
       {forwarding(camera("a", 1, 0, 2), "rec-1", 3, 1)},
       counts(0, 0, 3, 1)},
      {"the same recording counts its increase",
       1s,
       {forwarding(camera("a", 1, 0, 2), "rec-1", 7, 2)},
       counts(0, 0, 4, 1)},
      {"a new stream id counts whole again", 1s, {forwarding(camera("a", 1, 0, 2), "rec-2", 2, 0)}, counts(0, 0, 2, 0)},
      {"sums saturate", 1s, {camera("a", kMax, 0, 2), camera("b", 0, 0)}, counts(kMax - 1, 0, 0, 0)},
  };
  Stage s;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    s.now += step.after;
    s.cameras = step.cameras;
    // Comparing sizes works only while nothing ages out: the steps cover seven seconds in all,
    // less than the window's ten.
    const std::size_t before = s.state.losses.size();
    s.tick();
    if (!step.appended) {
      EXPECT_EQ(s.state.losses.size(), before);
      continue;
    }
    ASSERT_EQ(s.state.losses.size(), before + 1);
    const LossSample& l = s.state.losses.back();
    EXPECT_EQ(l.at, s.now);
    EXPECT_EQ(std::tie(l.camera_lost, l.preview_skipped, l.stream_dropped, l.stream_late),
              std::tie(step.appended->camera_lost, step.appended->preview_skipped, step.appended->stream_dropped,
                       step.appended->stream_late));
  }
  EXPECT_TRUE(s.state.loss_baseline);
  // The window already holds 4 lost frames from the third step. Adding kMax - 1 would wrap round
  // to 2 in plain 64-bit arithmetic.
  EXPECT_EQ(loss_sums(s.state).lost, kMax) << "the window's sum saturates too";
  // Only "b" is left, so the reading kept for "a" must go.
  s.cameras = {camera("b", 0, 0)};
  s.now += 1s;
  s.tick();
  EXPECT_FALSE(s.state.counters.contains("a")) << "a camera that left takes its reading with it";
}

TEST(LossNotices, EachEpisodeOnceAndNotLostBehindAnError) {
  Stage s;
  s.cameras = {camera("a", 0, 0)};
  s.tick();
  // The tick before this set the baseline at 0, so a total of 2 is now a loss of two frames.
  s.cameras = {camera("a", 2, 0)};
  s.now += 1s;
  s.blocked = true;
  EXPECT_FALSE(s.tick()) << "an error on screen: not shown";
  EXPECT_FALSE(s.state.loss_notice_shown) << "and so not counted as announced";
  s.blocked = false;
  // Too soon for another reading of the counters. The notice comes from the loss still held in the
  // window, which shows that a blocked notice is put off and not dropped.
  s.now += 100ms;
  const auto shown = s.tick();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Camera frames were lost");
  EXPECT_EQ(shown->level, notice::Level::warning);
  EXPECT_TRUE(shown->routine) << "said of the window's own accord";
  EXPECT_EQ(shown->detail,
            "Open Resources for frame delivery and resource headroom. Camera loss, encoder drops and skipped previews "
            "are reported separately.");
  s.now += 1s;
  EXPECT_FALSE(s.tick()) << "once per episode";
  // The loss was recorded at t0 + 1 s and the clock now stands at t0 + 12.1 s, so it is 11.1 s old
  // and out of the window.
  s.now += 10s;
  EXPECT_FALSE(s.tick());
  EXPECT_FALSE(s.state.loss_notice_shown) << "the window cleared: the episode is over";

  // The encoder's notices: waiting, then frames behind.
  s.cameras = {forwarding(camera("a", 2, 0), "rec-1", 0, 0, true)};
  // The camera's total is still 2 and the recording's counts are 0, so no new loss is recorded and
  // the stalled encoder is the one thing left to report.
  s.now += 1s;
  auto waiting = s.tick();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->text, "Recording or stream is waiting for frames");
  EXPECT_TRUE(s.state.encoder_waiting);
  // Ends the episode by hand; otherwise the notice just shown would hold back the next one.
  s.state.loss_notice_shown = false;
  s.cameras = {forwarding(camera("a", 2, 0), "rec-1", 3, 0)};
  s.now += 1s;
  auto behind = s.tick();
  ASSERT_TRUE(behind);
  EXPECT_EQ(behind->text, "Recording or stream frames fell behind");
}

// The CPU counts as busy from 85 %: 84.9 is not enough, 85.0 is. Memory counts as low at 1 of 16
// GiB, but not at 8. Raised pressure with neither figure to explain it gives the milder safeguards
// hint and no notice, and a CPU figure that is not a number explains nothing.
TEST(PressureRules, HintsAndTheBusyNoticeFollowTheSample) {
  struct Case {
    const char* what;
    limits::Pressure pressure;
    std::optional<std::uint64_t> available;
    std::optional<float> cpu;
    bool pressure_hint, safeguards_hint, notice;
  } cases[] = {
      {"calm host", limits::Pressure::normal, 8 * GiB, 20.0f, false, false, false},
      {"elevated, nothing current", limits::Pressure::busy, 8 * GiB, 84.9f, false, true, false},
      {"busy CPU", limits::Pressure::busy, 8 * GiB, 85.0f, true, false, true},
      {"low memory", limits::Pressure::critical, 1 * GiB, 10.0f, true, false, true},
      {"CPU not a number", limits::Pressure::busy, 8 * GiB, std::numeric_limits<float>::quiet_NaN(), false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Stage for each case, since a notice already given would silence the next case.
    Stage s;
    Sample sample;
    sample.host.memory_total = 16 * GiB;
    sample.host.memory_available = c.available;
    sample.host.cpu_percent = c.cpu;
    sample.host.pressure = c.pressure;
    const auto notice = s.take(sample);
    EXPECT_EQ(s.hinted("device CPU or memory pressure"), c.pressure_hint);
    EXPECT_EQ(s.hinted("conservative resource safeguards"), c.safeguards_hint);
    EXPECT_EQ(notice.has_value(), c.notice);
    if (notice) {
      EXPECT_EQ(notice->text, "Computer resources are busy");
      EXPECT_EQ(notice->level, notice::Level::warning);
      EXPECT_TRUE(notice->routine);
      EXPECT_EQ(s.take(sample), std::nullopt) << "once an episode";
    }
    // The sample's age is counted from the moment the sheet receives it, by the window's clock.
    EXPECT_EQ(s.state.sampled_at, s.now);
  }

  // The episode ends only when the pressure level is back to 0; a notice
  // the slot would drop is asked for again.
  Stage s;
  Sample busy;
  busy.host.cpu_percent = 99.0f;
  busy.host.pressure = limits::Pressure::busy;
  s.blocked = true;
  EXPECT_FALSE(s.take(busy));
  s.blocked = false;
  EXPECT_TRUE(s.take(busy));
  // The CPU stays at 99 % here and only the pressure level drops, so it is the level that ends the
  // episode and not the figure.
  Sample calm = busy;
  calm.host.pressure = limits::Pressure::normal;
  s.take(calm);
  EXPECT_FALSE(s.hinted("device CPU or memory pressure"));
  EXPECT_TRUE(s.take(busy)) << "a new episode";

  // An answer to a request made before an apply is dropped.
  const auto before = s.state.sample->host.cpu_percent;
  Sample stale = calm;
  stale.generation = s.state.generation + 1;
  stale.host.cpu_percent = 1.0f;
  // Goes past take(), which would overwrite the generation and make the sample acceptable.
  update(s.state, Sampled{stale}, s.context());
  EXPECT_EQ(s.state.sample->host.cpu_percent, before);
}

// The fill is the larger of used / budget and used / (used + headroom). With 1 GiB used, a 4 GiB
// budget and 1 GiB of headroom these are 0.25 and 0.5, so the answer is 0.5. A budget of 0 gives
// no answer, and the kMax row would overflow if used and headroom were simply added.
TEST(BufferFill, TheLargerOfBudgetAndDeviceShares) {
  struct Case {
    std::uint64_t used, budget, headroom;
    std::optional<float> fill;
  } cases[] = {
      {0, 0, 0, std::nullopt},
      {1, 0, 5, std::nullopt},
      {2 * GiB, 2 * GiB, 0, 1.0f},
      {0, 2 * GiB, 2 * GiB, 0.0f},
      {1 * GiB, 4 * GiB, 3 * GiB, 0.25f},
      {1 * GiB, 4 * GiB, 1 * GiB, 0.5f},  // the device allows less than the budget
      {kMax, kMax, 1, 1.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(buffer_fill(c.used, c.budget, c.headroom), c.fill) << c.used << " " << c.budget;
}

// A sample where everything is known and calm.
Sample known() {
  Sample s;
  s.saved = limits::Policy{};
  s.host.memory_total = 16 * GiB;
  s.host.memory_available = 9 * GiB;
  s.host.cpu_percent = 24.0f;
  s.host.cpu_cores = 8;
  // 384 MiB of the 2 GiB budget is under 19 %, well below the 80 % at which the buffers are
  // reported.
  s.buffers = BufferUsage{384 * MiB, 2};
  s.buffer_budget = 2 * GiB;
  return s;
}

TEST(StatusLine, FirstMatchWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(State&, Sample&)> change;
    StorageLevel storage;
    Status want;
  } cases[] = {
      {"all known", [](State&, Sample&) {}, 0, {Level::Ok, "Within resource limits"}},
      {"camera loss first",
       [](State& st, Sample&) {
         // Camera loss, encoder drops and storage at level 2 all hold at once here; the camera
         // loss has to win.
         st.losses.push_back({t0, 1, 0, 5, 0});
       },
       2,
       {Level::Warning, "Camera frames lost"}},
      {"encoder waiting",
       [](State& st, Sample&) { st.encoder_waiting = true; },
       0,
       {Level::Warning, "Encoder is waiting for frames"}},
      {"late frames alone",
       [](State& st, Sample&) {
         // One late frame with none counted as dropped is enough for this text.
         st.losses.push_back({t0, 0, 0, 0, 1});
       },
       0,
       {Level::Warning, "Recording or stream frames dropped"}},
      {"no sample", [](State& st, Sample&) { st.sample.reset(); }, 0, {Level::Undetermined, "Checking resource use"}},
      {"5.000 s is fresh",
       [](State& st, Sample&) { st.sampled_at = t0 - 5s; },
       0,
       {Level::Ok, "Within resource limits"}},
      {"older is stale",
       [](State& st, Sample&) { st.sampled_at = t0 - 5s - 1ns; },
       0,
       {Level::Undetermined, "Checking resource use"}},
      {"fixed figures never go stale",
       [](State& st, Sample&) {
         // An hour is far beyond the five seconds a sample stays fresh, so only `frozen` keeps it
         // current.
         st.sampled_at = t0 - 1h;
         st.frozen = true;
       },
       0,
       {Level::Ok, "Within resource limits"}},
      {"elevated with room",
       [](State&, Sample& s) { s.host.pressure = limits::Pressure::busy; },
       0,
       {Level::Ok, "Giving capture extra headroom"}},
      {"critical CPU",
       [](State&, Sample& s) {
         s.host.pressure = limits::Pressure::critical;
         s.host.cpu_percent = 90.0f;
       },
       0,
       {Level::Critical, "CPU is busy"}},
      {"elevated CPU",
       [](State&, Sample& s) {
         s.host.pressure = limits::Pressure::busy;
         s.host.cpu_percent = 90.0f;
       },
       0,
       {Level::Warning, "CPU is busy"}},
      {"low memory",
       [](State&, Sample& s) {
         s.host.pressure = limits::Pressure::busy;
         s.host.memory_available = 1 * GiB;
       },
       0,
       {Level::Warning, "Available memory is low"}},
      {"CPU not a number at rest",
       [nan](State&, Sample& s) { s.host.cpu_percent = nan; },
       0,
       {Level::Undetermined, "Some usage is unavailable"}},
      {"CPU not a number under pressure, buffers full",
       [nan](State&, Sample& s) {
         // The unknown CPU figure alone would read as unavailable usage. Buffers at 2 of 2 GiB are
         // a definite finding and go before it.
         s.host.cpu_percent = nan;
         s.host.pressure = limits::Pressure::busy;
         s.buffers = BufferUsage{2 * GiB, 1};
       },
       0,
       {Level::Critical, "Camera buffers are nearly full"}},
      {"buffers at 80 %",
       [](State&, Sample& s) {
         // This is 1638.5 MiB, just over 80 % of 2048 MiB, which is 1638.4 MiB.
         s.buffers = BufferUsage{1638 * MiB + 512 * 1024, 1};
       },
       0,
       {Level::Warning, "Camera buffers are nearly full"}},
      {"budget room but the device below its reserve",
       [](State&, Sample& s) { s.host.memory_available = 700 * MiB; },
       0,
       {Level::Critical, "Camera buffers are nearly full"}},
      {"storage filling", [](State&, Sample&) {}, 1, {Level::Warning, "Capture storage is filling up"}},
      {"storage nearly full", [](State&, Sample&) {}, 2, {Level::Critical, "Capture storage is nearly full"}},
      {"storage at a limit", [](State&, Sample&) {}, 3, {Level::Critical, "Capture storage is full"}},
      {"storage unknown", [](State&, Sample&) {}, std::nullopt, {Level::Undetermined, "Some usage is unavailable"}},
      {"saved limits unread",
       [](State&, Sample& s) { s.saved = std::string("damaged"); },
       0,
       {Level::Undetermined, "Some usage is unavailable"}},
      {"buffer usage unread",
       [](State&, Sample& s) { s.buffers = std::string("no lock"); },
       0,
       {Level::Undetermined, "Some usage is unavailable"}},
  };
  for (const Case& c : cases) {
    State state;
    state.sample = known();
    state.sampled_at = t0;
    // The second argument refers into the first. The case that resets the sample leaves that
    // reference dangling, so a change must not use it after a reset.
    c.change(state, *state.sample);
    EXPECT_EQ(status_text(state, t0, c.storage), c.want) << c.what;
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::resources
