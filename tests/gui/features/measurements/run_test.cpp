// The panel's collection against a real in-process session whose sim:0
// streams from a worker process, with a fake model in place of the
// provider: a start measures and stores, the chart reads what was stored,
// and an edit stops the run and marks it paused.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "analytics_store/store.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/wait_for.hpp"
#include "fixtures/worker_session.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/platform/fake/fake.hpp"
#include "session/local_client.hpp"

namespace rudivedava::gui::features::measurements {
namespace {

using namespace std::chrono_literals;
using session::SessionCommand;

struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

struct LiveRun {
  rdv_fixtures::WorkerSession env{"rdv-panel"};
  session::SessionHandle handle =
      session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(),
                                     rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  std::shared_ptr<rudivedava::analytics::Analytics> store = std::make_shared<rudivedava::analytics::Analytics>();
  std::shared_ptr<session::Client> client = std::make_shared<session::LocalClient>(handle);
  runtime::Threads threads{std::chrono::seconds(20)};
  platform::fake::Shell shell;
  State state;
  json::Value prefs = json::Value::object();
  std::atomic<int> calls{0};

  LiveRun() {
    handle.attach_analytics(store);
    handle.request(SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":10000})"));
    handle.request(SessionCommand::from_json_slice(R"({"op":"start"})"));
  }
  ~LiveRun() {
    threads.stop();
    handle.shutdown();
  }
  Context context() {
    Context c{chart_look(1200, false, false), std::chrono::steady_clock::now(), &threads, client, prefs, "sim:0"};
    c.analyzer = [this](const ai::ModelConfig&, std::span<const ai::MeasurementDefinition> d, const types::Frame&,
                        const std::atomic<bool>*) {
      ++calls;
      return std::vector<ai::MeasurementOutput>{{d[0].id, 7.0, 0.5, "seven tubes"}};
    };
    return c;
  }
  // The task's one answer handed back to the update.
  Update settle(BasicTask<Msg> task) {
    auto got = std::make_shared<std::vector<Msg>>();
    task.run(shell, [got](Msg m) { got->push_back(std::move(m)); });
    Loop loop;
    for (int i = 0; i < 3000 && got->empty(); ++i) {
      shell.pump(loop);
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(got->size(), 1u);
    return got->empty() ? Update{} : update(state, got->front(), context());
  }
};

TEST(MeasurementRun, AStartMeasuresTheStreamAnEditPausesItAndTheChartShowsWhatWasStored) {
  LiveRun r;
  Collection& c = collection(r.state, r.context());
  r.settle(update(r.state, StartCollection{}, r.context()).task);
  ASSERT_FALSE(c.error) << *c.error;
  EXPECT_EQ(c.collecting_camera, "sim:0");
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return poll_collection(r.state), c.status.recorded >= 1; }, 30s));
  EXPECT_TRUE(c.status.running);
  EXPECT_EQ(state_line(c.status).rfind("Collecting", 0), 0u) << state_line(c.status);

  update(r.state, ModelChanged{"gpt-other"}, r.context());
  EXPECT_TRUE(c.paused);
  EXPECT_FALSE(c.analytics->status().running) << "an edit stops the run";
  const int asked = r.calls.load();

  // What was stored is what the panel's chart reads.
  r.state.sheet = {true, analytics::Page::measurements};
  auto load = refresh(r.state, r.context());
  ASSERT_TRUE(load);
  r.settle(std::move(*load));
  ASSERT_FALSE(r.state.panel.samples.empty());
  EXPECT_EQ(r.state.panel.samples[0].result.value, 7.0);
  EXPECT_EQ(r.state.panel.samples[0].camera_id, "sim:0");
  EXPECT_TRUE(r.state.panel.chart);

  // A paused run stays stopped until started again.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.calls.load(), asked);
  EXPECT_FALSE(c.analytics->status().running);
}

}  // namespace
}  // namespace rudivedava::gui::features::measurements
