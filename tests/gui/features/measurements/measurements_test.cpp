// The analytics sheet's update on its own state: the chart's look from the
// window, the store read at most every 5 s while the panel shows, redraws
// from the cached samples when only the look changed, and what the panel
// says when work fails.
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/measurements/config.hpp"
#include "gui/features/measurements/measurements_view.hpp"
#include "gui/toolkit/ui/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "error/error.hpp"
#include "../insets.hpp"
#include "../laid.hpp"
#include "gui/controls/controls.hpp"
#include "gui/style/views.hpp"
#include "gui/platform/fake/fake.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/analytics.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::gui::features::measurements {
namespace {

using namespace std::chrono_literals;

// Drives the feature's update, refresh and view from the test thread, while the history is read by
// tasks on the sheet's own threads. A Sheet holds the state and all that a Context is built from,
// so a test changes a field such as width or now and the next call sees it. Tasks publish their
// answers through the fake shell, and settle feeds these back into update until no task is
// outstanding. Time is a plain field, so the five-second rule is tested without waiting. The later
// tests cover the panel's edits and refusals, then its texts, controls and layout.
MeasurementSample sample(std::uint64_t at, double value) {
  MeasurementSample s;
  s.timestamp_ms = at;
  s.camera_id = "sim:0";
  s.frame_id = at / 1000;
  s.definition = {"level", "Fill level", "How full is the tank?", "%"};
  s.provider = ai::Provider::gemini;
  s.model = "gemini-2.5-flash";
  s.result = {"level", value, 0.8, "read from the gauge"};
  return s;
}

// The session's measurement history: counted reads, an optional failure,
// and a gate that holds a read until the test opens it.
struct History final : session::SessionAnalytics {
  // Guards the gate and the counter between the test thread and a reading worker. The tests change
  // samples and failure directly, which they do only while no load is under way.
  std::mutex lock;
  std::condition_variable opened;
  std::vector<MeasurementSample> samples{sample(1'700'000'000'000, 40), sample(1'700'000'060'000, 55)};
  std::optional<std::string> failure;
  bool closed_gate = false;
  int reads = 0;

  void observe(const session::SessionSnapshot&) override {}
  void observe_final(const session::SessionSnapshot&) override {}
  rudivedava::analytics::AnalyticsSnapshot snapshot() override { return {}; }
  rudivedava::analytics::AnalyticsHealth health() override { return {}; }
  std::string metrics(const session::SessionSnapshot&) override { return {}; }
  std::string svg() override { return {}; }
  void record_measurements(std::span<const MeasurementSample>) override {}
  std::string measurement_svg() override { return {}; }
  // The read is counted before it waits, so one held at the gate already shows in read_count.
  // Waiting releases the lock, which is what lets open_gate take it. The failure is looked at
  // after the gate, so a held read fails or succeeds by what is set when it goes on.
  std::vector<MeasurementSample> measurement_history() override {
    std::unique_lock l(lock);
    ++reads;
    opened.wait(l, [this] { return !closed_gate; });
    if (failure) throw Error(*failure);
    return samples;
  }
  void close_gate() {
    std::lock_guard l(lock);
    closed_gate = true;
  }
  void open_gate() {
    {
      // The inner block ends the lock before the notification, so a woken reader does not have to
      // wait for this thread to let go of it.
      std::lock_guard l(lock);
      closed_gate = false;
    }
    opened.notify_all();
  }
  int read_count() {
    std::lock_guard l(lock);
    return reads;
  }
};

// A session that offers its analytics and nothing else. The throw in request is put to use by the
// start test, which looks for its text in the panel's error. With keeps_analytics false it returns
// a null pointer, as a session without a store.
struct WithHistory final : session::Client {
  std::shared_ptr<History> history = std::make_shared<History>();
  bool keeps_analytics = true;
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::shared_ptr<session::SessionAnalytics> analytics() override { return keeps_analytics ? history : nullptr; }
};

// Pumping the shell needs a handler; events and drawing are ignored because these tests wait for
// task messages alone.
struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

// The feature in a window of its own: its threads, the shell its answers
// come through, and the context it reads.
struct Sheet {
  std::shared_ptr<WithHistory> client = std::make_shared<WithHistory>();
  // The same object under its base type for the context, while client keeps the History reachable
  // for the tests.
  std::shared_ptr<session::Client> session = client;
  runtime::Threads threads;
  platform::fake::Shell shell;
  Loop loop;
  State state;
  // Moves only when a test adds to it, so a load's age is exact to the millisecond.
  Instant now{std::chrono::seconds(100)};
  float width = 1200;
  bool dark = false;
  json::Value prefs = json::Value::object();
  std::optional<std::string> camera;
  std::vector<events::Events<Event>> said;

  // A read held at the gate never outlives the test.
  ~Sheet() {
    // The gate comes first: a reader still waiting there could not finish once the threads are
    // told to stop.
    history().open_gate();
    threads.stop();
  }
  History& history() { return *client->history; }
  Panel& panel() { return state.panel; }
  // Built anew for each call, so a change of width, palette, clock or camera takes effect at the
  // next update or refresh. A context stored in a local keeps the look and time it was made with.
  Context context() { return {chart_look(width, dark, false), now, &threads, session, prefs, camera}; }

  // Every message the task publishes, handed back to the update, and the
  // tasks that answers, until nothing more comes (bounded).
  void settle(BasicTask<Msg> task) {
    std::vector<Msg> got;
    // Shared with the callbacks, so a message that arrives after the loop has given up still lands
    // in a living vector.
    auto sink = std::make_shared<std::vector<Msg>>();
    task.run(shell, [sink](Msg m) { sink->push_back(std::move(m)); });
    // Counts the tasks whose answer is still due. A message takes one off and a follow-up task
    // adds one, so this relies on a task publishing a single message. A load answered by a redraw
    // goes 1, 0, 1, 0.
    int waiting = task.empty() ? 0 : 1;
    // An idle round sleeps a millisecond, so a task that never answers holds the test for some two
    // seconds. The loop then ends without a failure of its own, and the caller's checks have to
    // notice.
    for (int i = 0; i < 2000 && waiting > 0; ++i) {
      shell.pump(loop);
      if (sink->empty()) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      // The batch is moved out before it is handled, because a follow-up task run below may append
      // to the sink and would upset a loop over it.
      got = std::exchange(*sink, {});
      for (const auto& m : got) {
        --waiting;
        auto u = update(state, m, context());
        said.push_back(u.events);
        if (u.task.empty()) continue;
        ++waiting;
        u.task.run(shell, [sink](Msg next) { sink->push_back(std::move(next)); });
      }
    }
  }
  // Takes what refresh returns, where an empty optional means that there is nothing to do.
  void settle(std::optional<BasicTask<Msg>> task) {
    if (task) settle(std::move(*task));
  }
  // Returns the task without running it, so a test can look at the state between the request and
  // its answer.
  Update send(Msg m) { return update(state, m, context()); }
  void open_on_measurements() {
    // Must come before the message, since a closed sheet ignores a change of view. View 1 is the
    // measurements page and view 0 the charts.
    state.sheet.open = true;
    settle(send(AnalyticsView{1}).task);
  }
  void tick() { settle(refresh(state, context())); }
};

// The width is the window's less 96, held within 180 and 1012: 1107 gives 1011, 1108 reaches the
// upper bound and 276 the lower. Zero, negative and NaN widths give the lower bound too.
TEST(MeasurementChart, TheWidthFollowsTheWindowWithinItsBounds) {
  const struct {
    float window;
    std::uint32_t width;
  } cases[] = {{1200, 1012}, {1108, 1012}, {1107, 1011}, {800, 704}, {276, 180}, {200, 180},
               {0, 180},     {-40, 180},   {NAN, 180}};
  for (const auto& c : cases) EXPECT_EQ(chart_width(c.window), c.width) << c.window;
}

// The catalogue's own id and position are checked, not the enumerator's: claude is listed as
// "anthropic" at index 1, ahead of gemini at 2.
TEST(MeasurementChart, ProvidersMarkTheirCatalogueEntriesByName) {
  const struct {
    ai::Provider provider;
    std::string_view catalogue;
    std::uint8_t index;
  } cases[] = {{ai::Provider::openai, "openai", 0}, {ai::Provider::gemini, "gemini", 2}, {ai::Provider::claude, "anthropic", 1}};
  for (const auto& c : cases) {
    const auto entry = catalogue_entry(c.provider);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id(), c.catalogue);
    EXPECT_EQ(entry->index(), c.index);
  }
}

TEST(MeasurementChart, EachAppearanceAndContrastGivesItsOwnLook) {
  // Contrast varies fastest, so the order is light, light with contrast, dark, dark with contrast;
  // the checks on looks[0] and looks[1] depend on it.
  std::vector<ChartLook> looks;
  for (bool dark : {false, true})
    for (bool contrast : {false, true}) looks.push_back(chart_look(900, dark, contrast));
  for (std::size_t i = 0; i < looks.size(); ++i)
    for (std::size_t j = i + 1; j < looks.size(); ++j) EXPECT_NE(looks[i], looks[j]) << i << " " << j;
  EXPECT_FALSE(looks[0].colours.high_contrast);
  EXPECT_TRUE(looks[1].colours.high_contrast);
  // Equal input must compare equal, as a look that differs from the one drawn is what asks for a
  // redraw.
  EXPECT_EQ(looks[0], chart_look(900, false, false));
}

TEST(MeasurementChart, TheLookFollowsTheWindowsWidthAsItMovesAndComesBack) {
  // Asked on every tick, mostly for the same width and palette: each
  // answer is the grid's width for the width asked and the colours of the
  // palette asked, whatever was asked before.
  for (float width : {900.0f, 1400.0f, 900.0f, 300.0f, 300.0f, 2400.0f, 1400.0f}) {
    for (const auto& [dark, contrast] :
         {std::pair{false, false}, {true, true}, {true, false}, {true, false}, {false, true}}) {
      const ChartLook look = chart_look(width, dark, contrast);
      EXPECT_EQ(look.width, chart_width(width)) << width;
      EXPECT_EQ(look.colours, chart_series(chart_palette(dark, contrast)))
          << width << " dark " << dark << " contrast " << contrast;
    }
  }
  // Keeps the loop above meaningful: 300, 900 and 1400 give 204, 804 and 1012, so a stale width
  // cannot pass as the right one.
  EXPECT_NE(chart_width(300), chart_width(1400));
  EXPECT_NE(chart_width(900), chart_width(1400));
}

TEST(MeasurementChart, OpeningTheViewLoadsAtOnceThenTheStoreIsReadAtMostEveryFiveSeconds) {
  Sheet s;
  EXPECT_FALSE(refresh(s.state, s.context())) << "nothing loads while the sheet is closed";
  EXPECT_TRUE(s.send(AnalyticsView{1}).task.empty()) << "nor does a closed sheet change its view";
  s.state.sheet.open = true;
  EXPECT_FALSE(refresh(s.state, s.context())) << "nor on the acquisition view";
  EXPECT_TRUE(s.send(AnalyticsView{7}).task.empty()) << "a view the sheet does not have";
  // Both ignored messages, the one to the closed sheet and the one for view 7, left the page where
  // it was.
  EXPECT_EQ(s.state.sheet.page, analytics::Page::charts);

  // The task is held back here, so the next checks see the state that update alone has set, before
  // any read.
  auto opened = s.send(AnalyticsView{1});
  EXPECT_TRUE(s.panel().chart_running) << "the switch itself starts the load";
  ASSERT_TRUE(events::find<PageShown>(opened.events)) << "the window starts the tab at its top";
  EXPECT_EQ(events::find<PageShown>(opened.events)->page, analytics::Page::measurements);
  EXPECT_FALSE(events::raised<PageShown>(s.send(AnalyticsView{1}).events)) << "the tab already shown";
  s.settle(std::move(opened.task));
  EXPECT_FALSE(s.panel().chart_running);
  EXPECT_EQ(s.history().read_count(), 1);
  ASSERT_TRUE(s.panel().chart);
  EXPECT_NE(s.panel().chart->text->find("<svg"), std::string::npos);
  // 1200 less 96 is 1104, which the upper bound cuts to 1012.
  EXPECT_EQ(s.panel().chart_look.width, 1012u);
  EXPECT_EQ(s.panel().samples.size(), 2u);
  EXPECT_FALSE(s.panel().chart_error);

  // The load was stamped at 100 s on the sheet's clock, so this is 104.9 s.
  s.now += 4900ms;
  EXPECT_FALSE(refresh(s.state, s.context())) << "no second read within the 5 s";

  // A narrower window is drawn again from the cached samples.
  s.width = 800;
  s.tick();
  EXPECT_EQ(s.history().read_count(), 1) << "a resize never reads the store";
  EXPECT_EQ(s.panel().chart_look.width, 704u);

  // Exactly 5 s after the load, so the limit itself counts as due. The redraw at 4.9 s did not
  // start the interval again, or no read would follow here.
  s.now += 100ms;
  s.tick();
  EXPECT_EQ(s.history().read_count(), 2) << "5 s after the last load";

  const auto back = s.send(AnalyticsView{0});
  EXPECT_TRUE(back.task.empty()) << "the charts need no load";
  EXPECT_EQ(s.state.sheet.page, analytics::Page::charts);
  ASSERT_TRUE(events::find<PageShown>(back.events)) << "the window loads the charts afresh";
  EXPECT_EQ(events::find<PageShown>(back.events)->page, analytics::Page::charts);
}

TEST(MeasurementChart, AResultForAnOlderLookKeepsItsSamplesAndIsRedrawnFromThem) {
  Sheet s;
  s.history().close_gate();
  s.state.sheet.open = true;
  // The request is made for the 1200 window, so its answer brings a chart 1012 wide that no longer
  // fits when it arrives.
  auto opened = s.send(AnalyticsView{1});
  s.width = 800;  // resized while the store is read
  // Has to open before settle, which blocks this thread until the answer is in.
  s.history().open_gate();
  s.settle(std::move(opened.task));
  ASSERT_TRUE(s.panel().chart) << "the answer's samples were drawn again for the window as it is";
  EXPECT_EQ(s.panel().chart_look.width, 704u);
  EXPECT_EQ(s.panel().samples.size(), 2u);
  // Two tasks ran, the load and the redraw, but the second drew from the samples that the first
  // brought.
  EXPECT_EQ(s.history().read_count(), 1);
}

TEST(MeasurementChart, WithNoSamplesALookChangeWaitsForTheNextLoad) {
  Sheet s;
  s.history().samples.clear();
  s.open_on_measurements();
  EXPECT_TRUE(s.panel().chart) << "the empty chart says there is nothing yet";
  s.dark = true;
  // The look has changed, but with no cached samples there is nothing to redraw from, so refresh
  // asks for no work until the 5 s are up.
  EXPECT_FALSE(refresh(s.state, s.context()));
  s.now += 5s;
  s.tick();
  EXPECT_EQ(s.history().read_count(), 2);
  EXPECT_EQ(s.panel().chart_look, chart_look(1200, true, false));
}

TEST(MeasurementChart, AFailedLoadSaysWhyAndKeepsWhatIsShown) {
  const struct {
    const char* name;
    // Applied after one good load, so that there is a chart and samples which the failure could
    // wrongly discard.
    std::function<void(Sheet&)> fault;
    std::string error;
  } cases[] = {
      {"store", [](Sheet& s) { s.history().failure = "analytics database is unavailable: disk gone"; },
       "Could not load measurement history: analytics database is unavailable: disk gone"},
      {"no store", [](Sheet& s) { s.client->keeps_analytics = false; },
       "Could not load measurement history: the measurement chart is unavailable: this window's session keeps no "
       "analytics"},
  };
  for (const auto& c : cases) {
    Sheet s;
    s.open_on_measurements();
    ASSERT_TRUE(s.panel().chart) << c.name;
    const auto shown = s.panel().chart->text;
    c.fault(s);
    s.now += 5s;
    s.tick();
    EXPECT_FALSE(s.panel().chart_running) << c.name;
    // The fixed opening words are followed by the cause in full, whether the store threw or the
    // session had no analytics to give.
    EXPECT_EQ(s.panel().chart_error, c.error) << c.name;
    ASSERT_TRUE(s.panel().chart) << c.name;
    EXPECT_EQ(s.panel().chart->text, shown) << c.name;
    EXPECT_EQ(s.panel().samples.size(), 2u) << c.name;
  }
}

TEST(MeasurementChart, WorkThatCannotStartIsReported) {
  Sheet s;
  s.threads.stop();  // refuses every start from here on
  s.state.sheet.open = true;
  // No task means no answer will come, so the same update has to clear the running flag and set
  // the error itself.
  EXPECT_TRUE(s.send(AnalyticsView{1}).task.empty());
  EXPECT_FALSE(s.panel().chart_running);
  ASSERT_TRUE(s.panel().chart_error);
  EXPECT_TRUE(s.panel().chart_error->starts_with("Could not load measurement history: ")) << *s.panel().chart_error;
}

TEST(MeasurementScene, ThePopulatedPanelIsDrawnForTheWindowAndNotReadOver) {
  Sheet s;
  scene::Table<Sheet> words;
  // Joins the feature's scene words to this sheet: the part is made from its state and its context
  // at the moment a word is applied.
  words.add(scene_words(), [](Sheet& sheet) { return ScenePart{sheet.state, sheet.context()}; });
  // True says that the word was recognised. At start-up it opens the sheet on its page but fills
  // in no samples; the live call below does that.
  EXPECT_TRUE(words.start_up(s, "analytics-invalid", {})) << "its samples wait for the cameras";
  EXPECT_TRUE(s.state.sheet.open);
  EXPECT_EQ(s.state.sheet.page, analytics::Page::measurements);
  EXPECT_TRUE(s.panel().samples.empty());
  ASSERT_TRUE(words.live(s, "analytics-measurements-populated", {}));
  EXPECT_EQ(s.panel().samples.size(), 6u);
  ASSERT_TRUE(s.panel().chart);
  EXPECT_EQ(s.panel().chart_look, s.context().look);
  // The fixture must count as a load made now and for the current look, since either an old load
  // or another look would give refresh something to do.
  EXPECT_FALSE(refresh(s.state, s.context())) << "the store is not read over the fixture at once";
  EXPECT_FALSE(words.live(s, "analytics", {})) << "the charts open at start-up";

  show_charts(s.state);
  EXPECT_TRUE(analytics::charts_showing(s.state.sheet));
}

}  // namespace
}  // namespace rudivedava::gui::features::measurements

namespace rudivedava::gui::features::measurements {
namespace {

// Breaks two limits at once, with four measurements more than the sixteen allowed and an interval
// above 3600, to show which is cut and which is left alone.
json::Value twenty_measurements() {
  json::Value list = json::Value::array();
  for (int i = 0; i < 20; ++i)
    list.push_back({{"id", "m" + std::to_string(i)}, {"label", "L"}, {"prompt", "P"}, {"unit", ""}});
  return {{"measurements", list}, {"interval_seconds", 4000}, {"keys_open", true}};
}

TEST(MeasurementPanel, TheWindowsRecordIsReadAsThePanelKeepsItAndWrittenBackWithoutTheKeyCard) {
  const Preferences d = read_preferences(json::Value::object());
  EXPECT_EQ(d, Preferences::defaults());
  EXPECT_EQ(d.model.model, "gpt-6-luna");
  ASSERT_EQ(d.measurements.size(), 1u);
  EXPECT_EQ(d.measurements[0].prompt, "Count the number of tubes visible in the image.");

  json::Value record = twenty_measurements();
  const Collection c = collection_from(record);
  EXPECT_EQ(c.preferences.measurements.size(), 16u) << "the first sixteen only";
  EXPECT_EQ(c.preferences.measurements.back().id, "m15");
  EXPECT_EQ(c.interval_text, "4000") << "a stored interval out of range is shown as it is, not corrected";
  EXPECT_TRUE(c.preferences.keys_open);

  // Model and interval are changed so that the round trip at the end compares new values, not
  // those the record already held.
  Preferences p = c.preferences;
  p.model = {ai::Provider::claude, "claude-x"};
  p.interval_seconds = 45;
  write_preferences(record, p);
  EXPECT_EQ(record["keys_open"], true) << "the key card's member is the Settings window's";
  EXPECT_EQ(record["model"]["provider"], "claude");
  EXPECT_EQ(record["interval_seconds"], 45);
  EXPECT_EQ(read_preferences(record), p);
}

TEST(MeasurementPanel, EditsAreKeptAsTypedAndOnlyAValidIntervalIsStored) {
  Sheet s;
  // A reference into the state, so it shows the effect of each later update without being fetched
  // again.
  auto& c = collection(s.state, s.context());
  const struct {
    std::string_view typed;
    std::uint64_t stored;
  } intervals[] = {{" 45 ", 45}, {"+45", 45}, {"2", 45}, {"99999999999999999999", 45}, {"5.0", 45}, {"3600", 3600},
                   {"", 3600}};
  for (const auto& i : intervals) {
    const auto u = s.send(IntervalChanged{std::string(i.typed)});
    EXPECT_EQ(c.interval_text, i.typed);
    EXPECT_EQ(c.preferences.interval_seconds, i.stored) << "[" << i.typed << "]";
    // Raised for refused text too, carrying the interval that is still stored.
    ASSERT_TRUE(events::find<PreferencesChanged>(u.events));
    EXPECT_EQ(events::find<PreferencesChanged>(u.events)->preferences.interval_seconds, i.stored);
  }

  s.send(ModelChanged{" typed model"});
  EXPECT_EQ(c.preferences.model.model, " typed model") << "unchecked until a start";
  s.send(ProviderSelected{ai::Provider::openai});
  EXPECT_EQ(c.preferences.model.model, "gpt-6-luna") << "the provider already chosen still resets its model";
  s.send(ProviderSelected{ai::Provider::gemini});
  EXPECT_EQ(c.preferences.model, (ai::ModelConfig{ai::Provider::gemini, "gemini-3.8-flash"}));

  c.error = "an earlier refusal";
  // Index 7 does not exist, as there is one measurement at this point.
  s.send(MeasurementEdited{"ignored", 7, MeasurementField::Label});
  EXPECT_FALSE(c.error) << "an edit out of range still clears the error";
  EXPECT_EQ(c.preferences.measurements[0].label, "Tube count");
  s.send(MeasurementEdited{"meters", 0, MeasurementField::Unit});
  EXPECT_EQ(c.preferences.measurements[0].unit, "meters");

  // One measurement is there already, so fifteen adds succeed and the last five are refused.
  for (int i = 0; i < 20; ++i) s.send(AddMeasurement{});
  ASSERT_EQ(c.preferences.measurements.size(), 16u) << "no seventeenth";
  EXPECT_NE(c.preferences.measurements[1].id, c.preferences.measurements[2].id);
  // Zero from rfind with position 0 means that the id begins with this prefix.
  EXPECT_EQ(c.preferences.measurements[1].id.rfind("measurement-", 0), 0u);
  // An added measurement starts out blank and is kept so; the rule is applied when a start is
  // asked for.
  EXPECT_EQ(c.preferences.measurements[1].validate(), "measurement label must contain 1..128 bytes");
  c.error = "kept";
  EXPECT_FALSE(events::raised<PreferencesChanged>(s.send(AddMeasurement{}).events)) << "a refused add is no edit";
  EXPECT_EQ(c.error, "kept");
  // With sixteen held, index 16 is one past the end and removes nothing.
  EXPECT_FALSE(events::raised<PreferencesChanged>(s.send(RemoveMeasurement{16}).events));
  // Copied before the removal, because the elements shift and index 2 then names another
  // measurement.
  const std::string second = c.preferences.measurements[2].id;
  s.send(RemoveMeasurement{1});
  EXPECT_EQ(c.preferences.measurements.size(), 15u);
  EXPECT_EQ(c.preferences.measurements[1].id, second) << "later ones move up";
}

TEST(MeasurementPanel, AStartIsRefusedWithItsFirstProblemAndTheWorkersRefusalInFull) {
  Sheet s;
  auto& c = collection(s.state, s.context());
  // Runs the start to its end, the worker's answer included. Mending one fault at a time below
  // lets the next check speak: camera, interval, prompt and finally the session.
  const auto start = [&] { s.settle(s.send(StartCollection{}).task); };
  start();
  EXPECT_EQ(c.error, "Select a connected camera first.");
  s.camera = "sim:0";
  s.send(IntervalChanged{"2"});
  start();
  EXPECT_EQ(c.error, "Enter a whole sample interval from 5 to 3,600 seconds.");
  s.send(IntervalChanged{"30"});
  s.send(MeasurementEdited{"", 0, MeasurementField::Prompt});
  start();
  EXPECT_EQ(c.error, "measurement prompt must contain 1..4096 bytes");
  s.send(MeasurementEdited{"Count the tubes.", 0, MeasurementField::Prompt});
  // The fake session answers no request: the worker's own refusal shows.
  start();
  EXPECT_FALSE(c.starting);
  ASSERT_TRUE(c.error);
  // The text thrown by WithHistory::request, which shows that the cause reaches the panel.
  EXPECT_NE(c.error->find("not used"), std::string::npos) << *c.error;
  // A start that failed leaves no camera as collecting and is not a pause, which is for a run that
  // was under way.
  EXPECT_FALSE(c.collecting_camera);
  EXPECT_FALSE(c.paused);
  ASSERT_TRUE(c.analytics);
  EXPECT_FALSE(c.analytics->status().running);
}

TEST(MeasurementPanel, ManageKeysAsksForTheKeyCardOfThePanelsProviderAndClosesTheSheet) {
  Sheet s;
  s.state.sheet.open = true;
  s.send(ProviderSelected{ai::Provider::claude});
  // One update both raises the event with the chosen provider and closes the sheet.
  const auto u = s.send(ManageKeys{});
  ASSERT_TRUE(events::find<KeysInSettings>(u.events));
  EXPECT_EQ(events::find<KeysInSettings>(u.events)->provider, ai::Provider::claude);
  EXPECT_FALSE(s.state.sheet.open);
}

TEST(MeasurementPanel, SampleTexts) {
  MeasurementSample m = sample(1'700'000'000'000, 12.5);
  m.definition.unit = "";
  // Three decimals whatever the value, and no trailing space when the unit is empty.
  EXPECT_EQ(value_text(m), "12.500");
  m.definition.unit = "meters";
  m.result.value = 0.45;
  EXPECT_EQ(value_text(m), "0.450 meters");
  m.result.value.reset();
  // The unit is still "meters" here, but it is left out when there is no value.
  EXPECT_EQ(value_text(m), "Unknown");
  // Looked for inside the line because more text stands before the camera. The confidence of 0.8
  // is shown as a whole percentage.
  EXPECT_NE(sample_line(m).find(" · sim:0 · Gemini / gemini-2.5-flash · confidence 80%"), std::string::npos)
      << sample_line(m);
  m.result.confidence.reset();
  EXPECT_EQ(sample_line(m).find("confidence"), std::string::npos);
}

// The last two flags choose the words: running with a request out is measuring, running alone is
// collecting, a request out after the run has ended is finishing, and neither is stopped. The
// number is carried in all four.
TEST(MeasurementPanel, StateWords) {
  using video_analytics::Status;
  EXPECT_EQ(state_line(Status{std::nullopt, 3, true, true}), "Measuring sampled image… · 3 measurements");
  EXPECT_EQ(state_line(Status{std::nullopt, 3, true, false}), "Collecting · 3 measurements");
  EXPECT_EQ(state_line(Status{std::nullopt, 0, false, true}), "Finishing cancelled request… · 0 measurements");
  EXPECT_EQ(state_line(Status{}), "Stopped · 0 measurements");
}

// Wraps the feature's message as the window's, which is why the table below names them
// "AnalyticsSheet." and then the message.
Message to_root(Msg m) { return msg::AnalyticsSheet{std::move(m)}; }

// The prompt-measurement tab's controls with no camera selected and none
// collecting: each enabled where it acts and sending its message.
TEST(MeasurementControls, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  Sheet sheet;
  sheet.open_on_measurements();
  // Captured by reference in the reader's callback, so it has to live as long as the reader does.
  const Context context = sheet.context();
  gui::testing::ControlReader reader([&](const Palette& p) { return ui::map(view(sheet.state, context, p), to_root); },
                                     {1200, 3000});
  const std::vector<Control> table = {
      {"Remove measurement 1", Role::button, true, "AnalyticsSheet.RemoveMeasurement"},
      {"Add measurement", Role::button, true, "AnalyticsSheet.AddMeasurement"},
      {"Start collection", Role::button, false, ""},  // no camera is selected
      {"Manage API keys in Settings…", Role::button, true, "AnalyticsSheet.ManageKeys"},
  };
  gui::testing::expect_controls(reader, table);
}

// Every field of the tab keeps 6 above and below its text and 10 at the
// sides; the keys link 2 above and below and none at the sides.
TEST(MeasurementControls, TheFieldsKeepTheirRoomAroundTheText) {
  Sheet sheet;
  sheet.open_on_measurements();
  const Context context = sheet.context();
  const auto tab = view(sheet.state, context, Palette::from(style::theme_for(true, false, false)));
  for (const char* label : {"Video analytics model ID", "Video analytics sample interval in seconds",
                            "Measurement 1 name", "Measurement 1 unit", "Measurement 1 prompt"})
    fixtures::expect_field_room(*tab, label, fixtures::inset(6, 10));
  fixtures::expect_button_room(*tab, "Manage API keys in Settings…", fixtures::inset(2, 0));
  fixtures::expect_button_look(*tab, "Manage API keys in Settings…", style::choice_card);
}

// The tab as it draws, in both palettes: provider and model side by side
// 1 : 2, a measurement's name and unit 2 : 1, the caption 6 above its text,
// Start collection 12 under the sentence before it, and its warning lines.
TEST(MeasurementPanel, ItsLayoutAndWarningLinesAsTheTabDrawsThem) {
  Sheet s;
  s.open_on_measurements();
  // One below the lowest interval, so the view shows its interval warning while the start is
  // refused for the camera, and both notices can be checked in one drawing.
  s.send(IntervalChanged{"4"});
  s.settle(s.send(StartCollection{}).task);  // no camera is selected
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    const auto tab = view(s.state, s.context(), p);
    const fixtures::Laid laid(*tab, {1012, 3000}, theme);
    fixtures::expect_danger_notice(laid, "Select a connected camera first.", p);
    fixtures::expect_danger_notice(laid, kIntervalProblem, p);
    // A missing label is reported and gives 0 instead of a null dereference; ASSERT cannot be used
    // in a lambda that returns a value.
    const auto width = [&](std::string_view label) {
      const auto* n = laid.find(label);
      EXPECT_TRUE(n) << label;
      return n ? n->bounds.width : 0.0f;
    };
    EXPECT_NEAR(width("Video analytics model ID"), 2 * width("Video analytics provider"), 1);
    EXPECT_NEAR(width("Measurement 1 name"), 2 * width("Measurement 1 unit"), 1);
    const auto* caption = laid.find("Prompt measurements");
    ASSERT_TRUE(caption);
    // 11 times 1.3 is 14.3, rounded up to 15, so the caption is 21 high.
    EXPECT_EQ(caption->bounds.height, 6 + std::ceil(11 * 1.3f)) << "6 above an 11-point line";
    // Found by its opening words, as the sentence goes on after them.
    const auto sentence = std::find_if(laid.texts.begin(), laid.texts.end(),
                                       [](const auto& t) { return t.text.starts_with("Starting collection sends"); });
    const auto* start = laid.find("Start collection");
    ASSERT_NE(sentence, laid.texts.end());
    ASSERT_TRUE(start);
    // Measured from the bottom edge of the sentence to the top edge of the button.
    EXPECT_FLOAT_EQ(start->bounds.y - (sentence->at.y + sentence->at.height), 12);
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::measurements
