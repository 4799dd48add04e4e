// The prompt-measurement panel's tick: the chart's look from the window,
// the store read at most every 5 s while the panel shows, redraws from the
// cached samples when only the look changed, the credential worker's answer
// before a change of provider, and what the panel says when work fails.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <thread>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using video_analytics::MeasurementSample;
namespace va = video_analytics;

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
  std::vector<MeasurementSample> measurement_history() override {
    std::unique_lock l(lock);
    ++reads;
    opened.wait(l, [this] { return !closed_gate; });
    if (failure) throw Error(*failure);
    return samples;
  }
  void open_gate() {
    {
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

struct WithHistory final : session::Client {
  std::shared_ptr<Stub> base = std::make_shared<Stub>();
  std::shared_ptr<History> history = std::make_shared<History>();
  bool keeps_analytics = true;
  json::Value request(const session::SessionCommand& c, const session::Call& call) override {
    return base->request(c, call);
  }
  std::future<json::Value> submit(const session::SessionCommand& c, const session::Call& call) override {
    return base->submit(c, call);
  }
  session::SessionSnapshot snapshot(session::SnapshotRead r, const std::optional<std::string>& c) override {
    return base->snapshot(r, c);
  }
  std::shared_ptr<session::SessionAnalytics> analytics() override {
    return keeps_analytics ? history : nullptr;
  }
};

// A credential store with nothing saved and nothing in the environment.
struct NoKeys final : KeyStore {
  std::optional<std::string> environment(ai::Provider) const override { return std::nullopt; }
  Result<bool> saved(ai::Provider) const override { return false; }
  Result<std::monostate> save(ai::Provider, std::string_view) const override { return std::monostate{}; }
  Result<std::monostate> remove(ai::Provider) const override { return std::monostate{}; }
};

struct Panel {
  rdv_fixtures::TempDir dir{"rdv-gui-measurements"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  std::shared_ptr<WithHistory> session = std::make_shared<WithHistory>();
  Workbench w = [this] {
    rig.launch.session = session;
    rig.launch.key_store = std::make_shared<NoKeys>();
    rig.launch.window_size = {1200, 840};
    return rig.boot();
  }();
  // A read held at the gate never outlives the test.
  ~Panel() { history().open_gate(); }
  va::State& panel() { return w.measurement_panel; }
  History& history() { return *session->history; }

  // The panel's step at the rig's clock.
  void step() {
    w.now = rig.clock;
    w.tick_video_analytics();
  }
  void open_on_measurements() {
    w.analytics_sheet.open = true;
    w.now = rig.clock;
    w.switch_analytics_view(gui::analytics::Page::measurements);
  }
  // Steps until `done` holds (bounded).
  template <class F>
  bool step_until(F done) {
    for (int i = 0; i < 2000; ++i) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool collect() {
    return step_until([this] { return !panel().chart_worker; });
  }
};

TEST(MeasurementChart, TheWidthFollowsTheWindowWithinItsBounds) {
  const struct {
    float window;
    std::uint32_t width;
  } cases[] = {{1200, 1012}, {1108, 1012}, {1107, 1011}, {800, 704}, {276, 180}, {200, 180},
               {0, 180},     {-40, 180},   {NAN, 180}};
  for (const auto& c : cases) EXPECT_EQ(va::chart_width(c.window), c.width) << c.window;
}

TEST(MeasurementChart, PanelProvidersMarkTheirCatalogueEntriesByName) {
  const struct {
    std::uint8_t panel;
    ai::Provider provider;
    std::string_view catalogue;
    std::uint8_t index;
  } cases[] = {{0, ai::Provider::openai, "openai", 0},
               {1, ai::Provider::gemini, "gemini", 2},
               {2, ai::Provider::claude, "anthropic", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(va::panel_provider(c.panel), c.provider);
    const auto entry = va::catalogue_entry(c.panel);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id(), c.catalogue);
    EXPECT_EQ(entry->index(), c.index);
  }
  EXPECT_FALSE(va::panel_provider(3));
  EXPECT_FALSE(va::catalogue_entry(va::kNoChoice));
}

TEST(MeasurementChart, EachAppearanceAndContrastGivesItsOwnLook) {
  std::vector<va::ChartLook> looks;
  for (bool dark : {false, true})
    for (bool contrast : {false, true}) looks.push_back(va::chart_look(900, dark, contrast));
  for (std::size_t i = 0; i < looks.size(); ++i)
    for (std::size_t j = i + 1; j < looks.size(); ++j) EXPECT_NE(looks[i], looks[j]) << i << " " << j;
  EXPECT_FALSE(looks[0].colours.high_contrast);
  EXPECT_TRUE(looks[1].colours.high_contrast);
  EXPECT_EQ(looks[0], va::chart_look(900, false, false));
}

TEST(MeasurementChart, OpeningTheViewLoadsAtOnceThenTheStoreIsReadAtMostEveryFiveSeconds) {
  Panel p;
  p.step();
  EXPECT_FALSE(p.panel().chart_worker) << "nothing loads while the sheet is closed";
  p.w.analytics_sheet.open = true;
  p.step();
  EXPECT_FALSE(p.panel().chart_worker) << "nor on the acquisition view";

  p.open_on_measurements();
  ASSERT_TRUE(p.panel().chart_worker) << "the switch itself starts the load";
  ASSERT_TRUE(p.collect());
  EXPECT_EQ(p.history().read_count(), 1);
  ASSERT_TRUE(p.panel().chart);
  EXPECT_NE(p.panel().chart->text->find("<svg"), std::string::npos);
  EXPECT_EQ(p.panel().chart_look.width, 1012u);
  EXPECT_EQ(p.panel().samples.size(), 2u);
  EXPECT_FALSE(p.panel().chart_error);

  // Through the window's own tick: no second read within the 5 s.
  p.rig.clock += 4900ms;
  p.rig.tick(p.w);
  EXPECT_FALSE(p.panel().chart_worker);

  // A narrower window is drawn again from the cached samples.
  p.w.window_size.width = 800;
  p.step();
  ASSERT_TRUE(p.panel().chart_worker);
  ASSERT_TRUE(p.collect());
  EXPECT_EQ(p.history().read_count(), 1) << "a resize never reads the store";
  EXPECT_EQ(p.panel().chart_look.width, 704u);

  p.rig.clock += 100ms;
  p.rig.tick(p.w);
  ASSERT_TRUE(p.collect());
  EXPECT_EQ(p.history().read_count(), 2) << "5 s after the last load";
}

TEST(MeasurementChart, AResultForAnOlderLookKeepsItsSamplesAndIsRedrawnFromThem) {
  Panel p;
  p.history().closed_gate = true;
  p.open_on_measurements();
  ASSERT_TRUE(p.panel().chart_worker);
  p.w.window_size.width = 800;  // resized while the store is read
  p.history().open_gate();
  ASSERT_TRUE(p.step_until([&] { return !p.panel().samples.empty(); }));
  EXPECT_FALSE(p.panel().chart) << "drawn for a width the window no longer has";
  EXPECT_TRUE(p.panel().chart_worker) << "the same step starts the redraw";
  ASSERT_TRUE(p.collect());
  ASSERT_TRUE(p.panel().chart);
  EXPECT_EQ(p.panel().chart_look.width, 704u);
  EXPECT_EQ(p.history().read_count(), 1);
}

TEST(MeasurementChart, WithNoSamplesALookChangeWaitsForTheNextLoad) {
  Panel p;
  p.history().samples.clear();
  p.open_on_measurements();
  ASSERT_TRUE(p.collect());
  EXPECT_TRUE(p.panel().chart) << "the empty chart says there is nothing yet";
  p.w.prefs.appearance = prefs::Appearance::dark;
  p.step();
  EXPECT_FALSE(p.panel().chart_worker);
  p.rig.clock += 5s;
  p.step();
  EXPECT_TRUE(p.panel().chart_worker);
  ASSERT_TRUE(p.collect());
  EXPECT_EQ(p.history().read_count(), 2);
  EXPECT_EQ(p.panel().chart_look, va::chart_look(1200, true, display_flags().increase_contrast));
}

TEST(MeasurementChart, AFailedLoadSaysWhyAndKeepsWhatIsShown) {
  const struct {
    const char* name;
    std::function<void(Panel&)> fault;
    std::string error;
  } cases[] = {
      {"store", [](Panel& p) { p.history().failure = "analytics database is unavailable: disk gone"; },
       "Could not load measurement history: analytics database is unavailable: disk gone"},
      {"no store", [](Panel& p) { p.session->keeps_analytics = false; },
       "Could not load measurement history: the measurement chart is unavailable: this window's session keeps no "
       "analytics"},
  };
  for (const auto& c : cases) {
    Panel p;
    p.open_on_measurements();
    ASSERT_TRUE(p.collect());
    const auto shown = p.panel().chart->text;
    c.fault(p);
    p.rig.clock += 5s;
    p.step();
    ASSERT_TRUE(p.collect()) << c.name;
    EXPECT_EQ(p.panel().chart_error, c.error) << c.name;
    ASSERT_TRUE(p.panel().chart) << c.name;
    EXPECT_EQ(p.panel().chart->text, shown) << c.name;
    EXPECT_EQ(p.panel().samples.size(), 2u) << c.name;
  }
}

TEST(MeasurementChart, WorkersThatEndWithoutAnAnswerOrCannotStartAreReported) {
  Panel p;
  {
    auto [tx, rx] = jobs::Channel<va::ChartReply>::make();
    p.panel().chart_worker = std::move(rx);
    auto [ctx, crx] = jobs::Channel<va::CredentialReply>::make();
    p.panel().credential_worker = std::move(crx);
  }  // both senders gone unanswered
  p.step();
  EXPECT_EQ(p.panel().chart_error, "The measurement history worker stopped.");
  EXPECT_EQ(p.panel().credential_error, "The credential worker stopped.");
  EXPECT_FALSE(p.panel().chart_worker);
  EXPECT_FALSE(p.panel().credential_worker);

  p.w.workers = std::make_shared<runtime::Threads>();
  p.w.workers->stop();  // refuses every start from here on
  p.open_on_measurements();
  EXPECT_FALSE(p.panel().chart_worker);
  ASSERT_TRUE(p.panel().chart_error);
  EXPECT_TRUE(p.panel().chart_error->starts_with("Could not load measurement history: ")) << *p.panel().chart_error;
  p.panel().provider_choice = 1;
  p.step();
  EXPECT_EQ(p.panel().credential_error, "Could not start the credential worker.");
}

TEST(MeasurementPanel, AProviderChoiceWaitsForTheRunningAnswerAndThenWipesTheKey) {
  Panel p;
  auto [tx, rx] = jobs::Channel<va::CredentialReply>::make();
  p.panel().credential_worker = std::move(rx);
  p.panel().key_text = sys::SecretBuffer("sk-typed-key");
  p.panel().provider = 1;  // Gemini
  p.panel().provider_choice = 2;
  p.step();
  EXPECT_EQ(p.panel().provider, 1) << "the running request answers first";
  EXPECT_EQ(p.panel().key_text.view(), "sk-typed-key");

  tx.send(va::CredentialStatus{"A Gemini key is saved in the OS credential store.",
                               "API key saved in the OS credential store.", va::KeyChange::saved});
  p.step();
  EXPECT_EQ(p.panel().provider, 2);
  EXPECT_TRUE(p.panel().key_text.empty());
  EXPECT_EQ(p.panel().key_text.capacity(), 0u);
  EXPECT_EQ(p.panel().provider_choice, va::kNoChoice);
  // Gemini's save is marked on the catalogue's "gemini", in both tables.
  const auto gemini = rudivedava::assistant::provider::ProviderId::at(2);
  EXPECT_TRUE(p.w.assistant_settings.rows[gemini].key_saved);
  EXPECT_TRUE(p.w.assistant_settings.providers[gemini].saved_key);
  EXPECT_EQ(p.w.assistant_settings.rows.size(), 1u);
  // The new provider's status is asked for at once.
  ASSERT_TRUE(p.panel().credential_worker);
  ASSERT_TRUE(p.step_until([&] { return !p.panel().credential_worker; }));
  EXPECT_EQ(p.panel().credential_status, "No saved key. Enter an API key to enable prompt measurements.");
  EXPECT_FALSE(p.panel().credential_error);

  // The provider already chosen changes nothing and asks nothing.
  p.panel().key_text = sys::SecretBuffer("sk-other");
  p.panel().provider_choice = 2;
  p.step();
  EXPECT_FALSE(p.panel().credential_worker);
  EXPECT_EQ(p.panel().key_text.view(), "sk-other");
  EXPECT_EQ(p.panel().provider_choice, va::kNoChoice);
}

TEST(MeasurementPanel, AFailedCredentialAnswerIsKeptAndMarksNothing) {
  Panel p;
  auto [tx, rx] = jobs::Channel<va::CredentialReply>::make();
  p.panel().credential_worker = std::move(rx);
  p.panel().credential_status = "A ChatGPT / OpenAI key is saved in the OS credential store.";
  tx.send(std::string("Could not save the API key: the credential store is locked"));
  p.step();
  EXPECT_EQ(p.panel().credential_error, "Could not save the API key: the credential store is locked");
  EXPECT_EQ(p.panel().credential_status, "A ChatGPT / OpenAI key is saved in the OS credential store.");
  EXPECT_TRUE(p.w.assistant_settings.rows.empty());
}

}  // namespace
}  // namespace rudivedava::gui
