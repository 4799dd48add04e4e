// The acquisition tab on its own state: a fresh snapshot at most every 5 s
// while it shows, charts drawn for an old layout dropped and the kept
// snapshot drawn again without a new query, failures kept beside the last
// charts, and the texts of its totals and data-volume rows.
#include "gui/features/analytics_sheet/analytics_sheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "error/error.hpp"
#include "../laid.hpp"
#include "../insets.hpp"
#include "gui/controls/controls.hpp"
#include "gui/features/analytics_sheet/analytics_sheet_view.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/analytics.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::gui::features::analytics_sheet {
namespace {

using namespace std::chrono_literals;
namespace an = rudivedava::analytics;

// The session's analytics: counted snapshot reads and an optional failure.
struct Store final : session::SessionAnalytics {
  std::mutex lock;
  int reads = 0;
  std::vector<std::thread::id> readers;  // the thread of each read
  std::optional<std::string> failure;
  std::uint64_t report_ms = 1'700'000'060'000;
  double fps = 30;

  void observe(const session::SessionSnapshot&) override {}
  void observe_final(const session::SessionSnapshot&) override {}
  an::AnalyticsSnapshot snapshot() override {
    std::lock_guard l(lock);
    ++reads;
    readers.push_back(std::this_thread::get_id());
    if (failure) throw Error(Category::unavailable, *failure);
    an::AnalyticsSnapshot s;
    s.started_at_ms = 1'700'000'000'000;
    s.collected_at_ms = report_ms;
    for (int i = 0; i < 3; ++i) {
      an::AnalyticsPoint p;
      p.timestamp_ms = s.started_at_ms + 1000 * i;
      p.fps = fps;
      s.points.push_back(p);
    }
    s.totals.frames = 90;
    return s;
  }
  an::AnalyticsHealth health() override { return {}; }
  std::string metrics(const session::SessionSnapshot&) override { return {}; }
  std::string svg() override { return {}; }
  void record_measurements(std::span<const MeasurementSample>) override {}
  std::vector<MeasurementSample> measurement_history() override { return {}; }
  std::string measurement_svg() override { return {}; }
  int read_count() {
    std::lock_guard l(lock);
    return reads;
  }
  void fail(std::optional<std::string> text) {
    std::lock_guard l(lock);
    failure = std::move(text);
  }
};

struct Session final : session::Client {
  std::shared_ptr<Store> store = std::make_shared<Store>();
  bool gone = false;
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::shared_ptr<session::SessionAnalytics> analytics() override { return gone ? nullptr : store; }
};

struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

// A picture of the requested size whose first byte counts the calls.
std::optional<Image> fake_raster(std::string_view svg, std::uint32_t w, std::uint32_t h) {
  if (!svg.starts_with("<svg")) return std::nullopt;
  Image i;
  i.width = w;
  i.height = h;
  i.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{w} * h * 4, 0xFF);
  return i;
}

struct Tab {
  std::shared_ptr<Session> client = std::make_shared<Session>();
  runtime::Threads threads;
  platform::fake::Shell shell;
  Loop loop;
  State state;
  Instant now{std::chrono::seconds(100)};
  float width = 1100;
  bool open = true, acquisition = true;

  ~Tab() { threads.stop(); }
  Store& store() { return *client->store; }
  Context context() {
    return {open, acquisition, analytics::chart::layout(width, false, false), now, &threads, client, &fake_raster};
  }
  // Runs the task and feeds what it publishes back, until nothing more comes.
  // An answer that changes nothing publishes nothing: a tick takes it, as
  // the window's next one does.
  void settle(BasicTask<Msg> task) {
    auto sink = std::make_shared<std::vector<Msg>>();
    task.run(shell, [sink](Msg m) { sink->push_back(std::move(m)); });
    for (int i = 0; i < 3000 && state.pending; ++i) {
      shell.pump(loop);
      if (unchanged_answer_waits(state))
        tick(state, context()).run(shell, [sink](Msg next) { sink->push_back(std::move(next)); });
      for (auto& m : std::exchange(*sink, {})) {
        auto u = update(state, m, context());
        u.task.run(shell, [sink](Msg next) { sink->push_back(std::move(next)); });
      }
      if (state.pending) std::this_thread::sleep_for(1ms);
    }
    shell.pump(loop);
  }
  void open_sheet() { settle(update(state, ShowAnalytics{true}, context()).task); }
};

TEST(AcquisitionTab, OpeningLoadsAndDrawsTheCharts) {
  Tab t;
  t.open_sheet();
  ASSERT_TRUE(t.state.latest);
  ASSERT_TRUE(t.state.charts);
  EXPECT_EQ(t.state.chart_snapshot, t.state.latest);
  EXPECT_EQ(t.state.chart_layout, t.context().layout);
  for (const Chart& c : *t.state.charts) {
    EXPECT_TRUE(c.svg->starts_with("<svg width=\"494\" height=\"260\""));
    EXPECT_EQ(c.picture.width, 494u);
    EXPECT_EQ(c.picture.height, 260u);
  }
  EXPECT_EQ(t.store().read_count(), 1);
  EXPECT_FALSE(t.state.error);
}

TEST(AcquisitionTab, AFreshSnapshotAtMostEveryFiveSeconds) {
  Tab t;
  t.open_sheet();
  const Instant first = *t.state.requested_at;
  struct Case {
    std::chrono::milliseconds after;
    int reads;
  };
  // A clock before the last request never counts as due.
  for (const auto& [after, reads] : {Case{-1000ms, 1}, Case{4900ms, 1}, Case{5000ms, 2}}) {
    t.now = first + after;
    // The window asks whether the tick is due before it makes the context.
    const bool due = tick_due(t.state, t.now, t.context().layout);
    auto task = tick(t.state, t.context());
    EXPECT_EQ(!task.empty(), due) << after.count();
    t.settle(std::move(task));
    EXPECT_EQ(t.store().read_count(), reads) << after.count();
  }
  // Closed, or on the other tab, nothing loads.
  t.now += 10s;
  t.open = false;
  EXPECT_TRUE(tick(t.state, t.context()).empty());
  t.open = true;
  t.acquisition = false;
  EXPECT_TRUE(tick(t.state, t.context()).empty());
}

// Every load runs on the one thread the first started, which waits for the
// next while the window's threads run, ends at once when they stop, and is
// not started again on a set that is stopping.
TEST(AcquisitionTab, LoadsShareOneThreadThatEndsWithTheWindowsThreads) {
  Tab t;
  t.open_sheet();
  t.now += 5s;
  t.settle(tick(t.state, t.context()));
  ASSERT_EQ(t.store().read_count(), 2);
  EXPECT_EQ(t.threads.running(), 1u);
  {
    std::lock_guard l(t.store().lock);
    EXPECT_EQ(t.store().readers[0], t.store().readers[1]);
    EXPECT_NE(t.store().readers[0], std::this_thread::get_id());
  }
  EXPECT_TRUE(t.threads.stop().empty());
  EXPECT_EQ(t.threads.running(), 0u);

  t.now += 5s;
  EXPECT_TRUE(tick(t.state, t.context()).empty());
  EXPECT_FALSE(t.state.pending);
  EXPECT_TRUE(t.state.error && t.state.error->starts_with("Could not load analytics: ")) << t.state.error.value_or("");
  EXPECT_EQ(t.store().read_count(), 2);
}

// The tab's texts as the view shows them.
std::vector<std::string> shown_texts(const State& state, const Layout& layout) {
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx(shaper, theme);
  ui::Tree tree;
  auto root = view(state, layout, Palette::from(theme));
  ui::Node node = ui::layout_root(*root, tree, {1100, 4000}, ctx);
  struct Texts final : Operation {
    std::vector<std::string> seen;
    void text(std::optional<WidgetId>, const Rect&, std::string_view t) override { seen.emplace_back(t); }
  } texts;
  root->operate(tree, node, texts, ctx);
  return texts.seen;
}

// The measurement lines are kept between view passes, and a reload with
// other figures shows its own.
TEST(AcquisitionTab, MeasurementLinesFollowTheShownSnapshot) {
  Tab t;
  t.open_sheet();
  const auto frame_rate = [&] {
    for (const auto& text : shown_texts(t.state, t.context().layout))
      if (text.starts_with("Frame rate: ")) return text;
    return std::string();
  };
  EXPECT_TRUE(frame_rate().starts_with("Frame rate: first 30.00 → last 30.00 ")) << frame_rate();
  EXPECT_EQ(frame_rate(), frame_rate());
  t.store().fps = 12;
  t.store().report_ms += 5000;
  t.now += 5s;
  t.settle(tick(t.state, t.context()));
  EXPECT_EQ(t.store().read_count(), 2);
  EXPECT_TRUE(frame_rate().starts_with("Frame rate: first 12.00 → last 12.00 ")) << frame_rate();
}

// The lines come with the snapshot from the tab's thread, which read its
// points; they are taken only for the snapshot the charts show.
TEST(AcquisitionTab, TheShownSnapshotsLinesComeFromTheTabsThread) {
  Tab t;
  t.open_sheet();
  ASSERT_TRUE(t.state.chart_snapshot);
  EXPECT_EQ(t.state.described.of, t.state.chart_snapshot) << "made before any view asked";
  EXPECT_EQ(t.state.described.lines, analytics::history::measurement_lines(*t.state.chart_snapshot));

  const auto shown = t.state.chart_snapshot;
  const auto answer = [&](analytics::chart::Layout layout, std::vector<std::string> lines) {
    auto next = std::make_shared<const analytics::history::Snapshot>(*shown);
    t.state.pending = true;
    update(t.state, ChartsRendered{Drawn{next, *t.state.charts, layout, std::move(lines)}}, t.context());
    return next;
  };
  const auto taken = answer(t.context().layout, {"lines from the tab's thread"});
  EXPECT_EQ(measurement_lines(t.state), (std::vector<std::string>{"lines from the tab's thread"}));
  // Drawn for another width: the charts and their lines stay those shown.
  answer(analytics::chart::layout(800, false, false), {"lines of charts not shown"});
  EXPECT_EQ(t.state.chart_snapshot, taken);
  EXPECT_EQ(measurement_lines(t.state), (std::vector<std::string>{"lines from the tab's thread"}));
  // An answer without lines has them made when they show.
  answer(t.context().layout, {});
  EXPECT_EQ(measurement_lines(t.state), analytics::history::measurement_lines(*shown));
}

TEST(AcquisitionTab, AResizeDrawsTheKeptSnapshotAgain) {
  Tab t;
  t.open_sheet();
  const auto kept = t.state.latest;
  EXPECT_FALSE(tick_due(t.state, t.now, t.context().layout)) << "drawn for this width";
  t.width = 800;  // narrow: one chart a row, 704 wide
  EXPECT_TRUE(tick_due(t.state, t.now, t.context().layout)) << "the kept snapshot, for the new width";
  t.settle(tick(t.state, t.context()));
  EXPECT_EQ(t.store().read_count(), 1) << "no new query for a new width";
  EXPECT_EQ(t.state.latest, kept);
  EXPECT_EQ(t.state.chart_layout->chart_width, 704u);
  EXPECT_EQ((*t.state.charts)[0].picture.width, 704u);

  // A result drawn for a width the window no longer has is dropped, and the
  // same message starts the drawing for the new width.
  t.now += 5s;
  auto load = tick(t.state, t.context());
  t.width = 1100;
  t.settle(std::move(load));
  EXPECT_EQ(t.store().read_count(), 2);
  EXPECT_EQ(t.state.chart_layout->chart_width, 494u);
  EXPECT_EQ(t.state.chart_snapshot, t.state.latest);
}

// A fresh snapshot equal to the one the charts show publishes nothing: the
// next tick takes it and what shows stays; another one is published.
TEST(AcquisitionTab, AnAnswerThatChangesNothingIsTakenByTheTickWithoutAMessage) {
  Tab t;
  t.open_sheet();
  const auto shown = t.state.chart_snapshot;
  const auto svg = (*t.state.charts)[0].svg;
  auto published = std::make_shared<std::vector<Msg>>();
  const auto reload = [&] {
    t.now += 5s;
    tick(t.state, t.context()).run(t.shell, [published](Msg m) { published->push_back(std::move(m)); });
    for (int i = 0; i < 3000 && published->empty() && !unchanged_answer_waits(t.state); ++i) {
      t.shell.pump(t.loop);
      std::this_thread::sleep_for(1ms);
    }
    t.shell.pump(t.loop);
  };

  reload();
  EXPECT_TRUE(unchanged_answer_waits(t.state));
  EXPECT_TRUE(published->empty());
  EXPECT_TRUE(tick(t.state, t.context()).empty()) << "taken, and no load due";
  EXPECT_FALSE(t.state.pending);
  EXPECT_EQ(t.store().read_count(), 2);
  EXPECT_EQ(t.state.chart_snapshot, shown);
  EXPECT_EQ(t.state.latest, shown);
  EXPECT_EQ((*t.state.charts)[0].svg, svg);

  {
    std::lock_guard l(t.store().lock);
    t.store().fps = 20;
  }
  reload();
  EXPECT_FALSE(unchanged_answer_waits(t.state));
  ASSERT_EQ(published->size(), 1u);
  update(t.state, published->front(), t.context());
  EXPECT_FALSE(t.state.pending);
  ASSERT_TRUE(t.state.chart_snapshot);
  EXPECT_NE(t.state.chart_snapshot, shown);
  EXPECT_EQ(t.state.chart_snapshot->points[0].fps, 20);
  EXPECT_NE(*(*t.state.charts)[0].svg, *svg);
}

TEST(AcquisitionTab, AFailedLoadKeepsTheCharts) {
  Tab t;
  t.open_sheet();
  const auto charts = (*t.state.charts)[0].svg;
  struct Case {
    const char* what;
    std::function<void(Tab&)> fail;
    std::string error;
  } cases[] = {
      {"store unreadable", [](Tab& tab) { tab.store().fail("analytics database is unavailable: closed"); },
       "analytics database is unavailable: closed"},
      {"session gone mid-load", [](Tab& tab) { tab.client->gone = true; },
       "analytics are unavailable: this window's session keeps none"},
  };
  for (auto& c : cases) {
    c.fail(t);
    t.now += 5s;
    t.settle(tick(t.state, t.context()));
    EXPECT_EQ(t.state.error, c.error) << c.what;
    ASSERT_TRUE(t.state.charts) << c.what;
    EXPECT_EQ((*t.state.charts)[0].svg, charts) << c.what;
  }
  // The next success clears the error.
  t.store().fail(std::nullopt);
  t.client->gone = false;
  t.now += 5s;
  t.settle(tick(t.state, t.context()));
  EXPECT_FALSE(t.state.error);
}

TEST(AcquisitionTab, AWorkerThatEndsWithoutAnswerIsReported) {
  Tab t;
  t.open = false;  // no fresh load follows
  t.state.pending = true;
  t.settle(update(t.state, ChartsRendered{std::string(kWorkerStopped)}, t.context()).task);
  EXPECT_EQ(t.state.error, std::string(kWorkerStopped));
  t.threads.stop();
  State fresh;
  Context none = t.context();
  none.threads = nullptr;
  none.open = true;
  update(fresh, ShowAnalytics{true}, none);
  EXPECT_TRUE(fresh.error && fresh.error->starts_with("Could not load analytics: ")) << fresh.error.value_or("");
  EXPECT_FALSE(fresh.pending);
}

TEST(AcquisitionTab, AResultAfterClosingIsKeptAndHistoryWaits) {
  Tab t;
  auto load = update(t.state, ShowAnalytics{true}, t.context()).task;
  t.open = false;
  t.settle(std::move(load));
  EXPECT_TRUE(t.state.latest) << "taken while closed";
  EXPECT_TRUE(update(t.state, AnalyticsHistory{{analytics::history::Input::Kind::toggle}}, t.context()).task.empty());
  EXPECT_FALSE(t.state.history.snapshot);

  // Reopened: the history is reset and a fresh load starts while the old charts show.
  t.open = true;
  t.state.history.snapshot = t.state.latest;
  auto reopen = update(t.state, ShowAnalytics{true}, t.context());
  EXPECT_FALSE(t.state.history.snapshot);
  EXPECT_TRUE(t.state.pending);
  EXPECT_TRUE(t.state.charts);
  t.settle(std::move(reopen.task));
}

// The key the tab's content is kept by holds while nothing the view reads
// changed, and changes with each thing it reads; a snapshot or picture
// replaced by an equal one still counts as changed.
TEST(AcquisitionTab, TheContentKeyHoldsOnlyWhileWhatItShowsIsTheSame) {
  Tab t;
  t.open_sheet();
  ASSERT_TRUE(t.state.charts);
  t.state.history.snapshot = t.state.latest;
  const Palette& palette = palettes()[4];
  const Surroundings around{.palette = &palette, .window = {1280, 840}, .layout = t.context().layout};
  const std::uint64_t key = content_key(t.state, around);
  EXPECT_EQ(content_key(t.state, around), key);

  const auto copy = [](const SharedSnapshot& s) { return std::make_shared<const analytics::history::Snapshot>(*s); };
  struct Case {
    const char* what;
    std::function<void(State&, Surroundings&)> change;
  } cases[] = {
      {"an error", [](State& s, Surroundings&) { s.error = "closed"; }},
      {"an equal latest snapshot", [&](State& s, Surroundings&) { s.latest = copy(s.latest); }},
      {"an equal charts snapshot", [&](State& s, Surroundings&) { s.chart_snapshot = copy(s.chart_snapshot); }},
      {"a picture drawn again", [](State& s, Surroundings&) { (*s.charts)[1].picture = *fake_raster("<svg", 494, 260); }},
      {"an SVG written again",
       [](State& s, Surroundings&) { (*s.charts)[2].svg = std::make_shared<const std::string>(*(*s.charts)[2].svg); }},
      {"no charts", [](State& s, Surroundings&) { s.charts.reset(); }},
      {"charts of another layout", [](State& s, Surroundings&) { s.chart_layout->chart_width = 704; }},
      {"other chart ids", [](State& s, Surroundings&) { s.chart_ids[0] += 100; }},
      {"the history hidden", [](State& s, Surroundings&) { s.history.snapshot.reset(); }},
      {"another history page", [](State& s, Surroundings&) { s.history.page = 1; }},
      {"another history state", [](State& s, Surroundings&) { s.history = {}; }},
      {"the window taller", [](State&, Surroundings& a) { a.window.height += 1; }},
      {"the window narrower", [](State&, Surroundings& a) { a.window.width -= 1; }},
      {"the dark layout",
       [](State&, Surroundings& a) { a.layout = analytics::chart::layout(a.layout.width, true, false); }},
      {"another palette", [](State&, Surroundings& a) { a.palette = &palettes()[5]; }},
      {"the body scrolled: the rule under the title", [](State& s, Surroundings&) { s.sheet_flag = true; }},
  };
  for (auto& c : cases) {
    State s = t.state;
    Surroundings a = around;
    c.change(s, a);
    const std::uint64_t changed = content_key(s, a);
    EXPECT_NE(changed, key) << c.what;
    EXPECT_EQ(content_key(s, a), changed) << c.what << ": and holds after";
  }

  // What the view does not read leaves it.
  State quiet = t.state;
  quiet.pending = true;
  quiet.requested_at = t.now + 1s;
  EXPECT_EQ(content_key(quiet, around), key);

  // A palette the view was handed from elsewhere is never taken for the same.
  const Palette local = palette;
  Surroundings foreign = around;
  foreign.palette = &local;
  const std::uint64_t once = content_key(t.state, foreign);
  EXPECT_NE(content_key(t.state, foreign), once);
}

TEST(AcquisitionTabText, DataVolumeRows) {
  struct Case {
    std::uint64_t bytes, total;
    std::size_t shown;
    std::string_view text;
  };
  const Case cases[] = {
      {3'145'728, 4'194'304, 2, "3.0 MiB · 75% of shown · 3,145,728 bytes"},
      {1'048'576, 4'194'304, 2, "1.0 MiB · 25% of shown · 1,048,576 bytes"},
      {500, 1'073'742'324, 2, "0.5 KiB · <1% of shown · 500 bytes"},
      {1'073'741'824, 1'073'742'324, 2, "1.00 GiB · >99% of shown · 1,073,741,824 bytes"},
      {0, 0, 2, "0.0 KiB · 0 bytes"},
      {3'145'728, 3'145'728, 1, "3.0 MiB · 3,145,728 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_text(c.bytes, c.total, c.shown), c.text) << c.bytes;
}

TEST(AcquisitionTabText, TotalsAndCameraLines) {
  an::AnalyticsSnapshot s;
  s.started_at_ms = 1'000'000;
  s.collected_at_ms = s.started_at_ms + (100 * 3600 + 2 * 60 + 3) * 1000;
  EXPECT_EQ(missed_line(s), "0 missed frames (0.00%) · session 100:02:03");
  s.totals.frames = 1'234'567;
  s.totals.lost = 1'234;
  s.totals.bytes = 3 * 1'048'576;
  EXPECT_EQ(totals_line(s), "1,234,567 frames acquired · 3.0 MiB payload");
  s.totals.bytes = 22'330'891'469;  // 21,296.4 MiB
  EXPECT_EQ(totals_line(s), "1,234,567 frames acquired · 20.80 GiB payload");
  s.totals.bytes = 3 * 1'048'576;
  EXPECT_EQ(missed_line(s), "1,234 missed frames (0.10%) · session 100:02:03");
  s.collected_at_ms = 0;
  s.totals.frames = UINT64_MAX;
  EXPECT_TRUE(missed_line(s).ends_with("· session 00:00:00")) << "a report before the start reads zero";

  an::CameraAnalytics c{.id = "sim:0", .name = "Simulator", .fps = 29.97, .bytes_per_second = 2 * 1'048'576.0};
  c.lost_percent = 0.5;
  c.streaming = true;
  EXPECT_EQ(camera_status(c), "Simulator (sim:0) · 30.0 fps · 2.00 MiB/s · 0.50% missed · streaming");
  c.stale = true;
  EXPECT_TRUE(camera_status(c).ends_with(" · waiting for worker"));
  c.stale = c.streaming = false;
  EXPECT_TRUE(camera_status(c).ends_with(" · idle"));
}

Message to_root(Msg m) { return msg::AnalyticsCharts{std::move(m)}; }

// A tab with a report of two cameras and its charts drawn for `drawn`.
State drawn_for(const Layout& drawn) {
  State state;
  auto snapshot = std::make_shared<an::AnalyticsSnapshot>();
  snapshot->started_at_ms = 1'700'000'000'000;
  snapshot->collected_at_ms = snapshot->started_at_ms + 20'000;
  for (std::uint64_t i = 0; i < 17; ++i) {
    snapshot->points.push_back({});
    snapshot->points.back().timestamp_ms = snapshot->started_at_ms + 1000 * i;
  }
  snapshot->cameras = {an::CameraAnalytics{.id = "sim:0", .name = "Simulator", .bytes = 3 * 1'048'576},
                       an::CameraAnalytics{.id = "sim:1", .name = "", .bytes = 1'048'576}};
  state.latest = snapshot;
  state.chart_snapshot = snapshot;
  state.chart_layout = drawn;
  Charts charts;
  for (auto& c : charts) c.picture = *fake_raster("<svg/>", drawn.chart_width, analytics::chart::kChartHeight);
  state.charts = charts;
  return state;
}

TEST(AcquisitionTabView, EachChartCellTellsWhatItShows) {
  const Layout now = analytics::chart::layout(1100, false, false);
  Layout older = analytics::chart::layout(700, false, false);
  ASSERT_NE(older.chart_width, now.chart_width);
  for (const auto& [drawn, description] : {std::pair{now, kChartDescription}, {older, kPlaceholderDescription}}) {
    SCOPED_TRACE(description);
    const State state = drawn_for(drawn);
    gui::testing::ControlReader reader([&](const Palette& p) { return ui::map(view(state, now, p), to_root); },
                                       {1200, 3000});
    for (const auto title : analytics::chart::kTitles) {
      const auto cell = reader.find(title, platform::Role::image);
      ASSERT_TRUE(cell) << title;
      EXPECT_EQ(cell->description, description) << title;
    }
  }
}

TEST(AcquisitionTabView, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  const Layout now = analytics::chart::layout(1100, false, false);
  State state = drawn_for(now);
  {
    SCOPED_TRACE("history closed");
    gui::testing::ControlReader reader([&](const Palette& p) { return ui::map(view(state, now, p), to_root); },
                                       {1200, 3000});
    gui::testing::expect_controls(
        reader, std::vector<Control>{{"Show history data", Role::disclosure, true, "AnalyticsCharts.AnalyticsHistory"}});
  }
  {
    SCOPED_TRACE("history held on its first page, a newer report in");
    state.history.snapshot = state.latest;
    auto newer = std::make_shared<an::AnalyticsSnapshot>(*state.latest);
    newer->collected_at_ms += 5'000;
    state.latest = newer;
    state.chart_snapshot = newer;
    gui::testing::ControlReader reader([&](const Palette& p) { return ui::map(view(state, now, p), to_root); },
                                       {1200, 4000});
    gui::testing::expect_controls(reader,
                                  std::vector<Control>{
                                      {"Hide history data", Role::disclosure, true, "AnalyticsCharts.AnalyticsHistory"},
                                      {"Update history", Role::button, true, "AnalyticsCharts.AnalyticsHistory"},
                                      {"Previous history page", Role::button, false, ""},
                                      {"Next history page", Role::button, true, "AnalyticsCharts.AnalyticsHistory"},
                                  });
  }
}

// The tab's failure as its warning line, the history rows' titles in 12-point
// medium text and the history buttons with 5 above and below and 10 at each
// side, in both palettes.
TEST(AcquisitionTabView, TheWarningLineHistoryTitlesAndButtonsAsTheTabDrawsThem) {
  const Layout now = analytics::chart::layout(1100, false, false);
  State state = drawn_for(now);
  state.error = "analytics database is unavailable: locked";
  state.history.snapshot = state.latest;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    const auto tab = view(state, now, p);
    const fixtures::Laid laid(*tab, {1200, 4000}, theme);
    fixtures::expect_danger_notice(laid, "Analytics unavailable: analytics database is unavailable: locked", p);
    for (std::size_t i : {std::size_t{0}, std::size_t{7}}) {
      const std::string title = analytics::history::row_texts(*state.latest, i).title;
      const auto drawn = std::find_if(laid.drawn.texts.begin(), laid.drawn.texts.end(),
                                      [&](const auto& t) { return !t.text.empty() && title.starts_with(t.text); });
      ASSERT_NE(drawn, laid.drawn.texts.end()) << title;
      EXPECT_EQ(drawn->font.size, 12) << title;
      EXPECT_EQ(drawn->font.weight, platform::FontWeight::medium) << title;
      EXPECT_EQ(drawn->color, p.text) << title;
    }
    for (const char* label : {"Hide history data", "Update history", "Previous history page", "Next history page"})
      fixtures::expect_button_room(*tab, label, fixtures::inset(5, 10));
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::analytics_sheet
