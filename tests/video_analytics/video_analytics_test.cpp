// The prompt-measurement worker in an in-process session whose simulator
// camera streams from a worker process, against a fake provider.

#include "video_analytics/video_analytics.hpp"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "fixtures/owner.hpp"
#include "fixtures/error_of.hpp"

#include "analytics_store/store.hpp"
#include "fixtures/wait_for.hpp"
#include "fixtures/worker_session.hpp"
#include "session/local_client.hpp"

namespace rudivedava::video_analytics {
namespace {

using namespace std::chrono_literals;
using session::SessionCommand;

// Runs the analytics worker against a real session and store, with only the model replaced.
// Session connects the camera but does not start its stream; VideoAnalytics takes frames through
// the client, hands them to FakeModel's analyzer on a worker thread and records the answers in the
// store. The tests follow progress by polling status(), and use FakeModel's hold flag to freeze a
// call midway. FakeModel's mutex guards the fields that both threads touch during a run.
SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }

// Valid as it stands, with the shortest interval allowed, so each check below can spoil one field
// at a time. The order "level", "n" matters to the history test.
VideoAnalyticsConfig config(std::uint64_t interval = 5) {
  return {"sim:0", {ai::Provider::claude, "claude-x"}, {{"level", "Level", "How bright?", "%"}, {"n", "N", "Count", ""}},
          interval};
}

// A provider the test controls: it answers at once, or holds the call
// until the test lets it go; it counts the frames it saw.
struct FakeModel {
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false;
  // True while a call is inside the analyzer, whether or not hold is set; with hold set, it tells
  // the test that the call has arrived.
  bool held = false;
  int calls = 0;
  std::vector<std::uint64_t> frames;
  // Answers in the reverse of the configured order, so a test can see that results are matched by
  // id and not by position.
  std::function<std::vector<ai::MeasurementOutput>()> answer = [] {
    return std::vector<ai::MeasurementOutput>{{"n", 3.0, 0.9, "three"}, {"level", 40.0, std::nullopt, "dim"}};
  };
  // The returned function keeps a pointer to this object, so the FakeModel must outlive the last
  // call made through it.
  Analyzer analyzer() {
    return [this](const ai::ModelConfig&, std::span<const ai::MeasurementDefinition>, const types::Frame& frame,
                  const std::atomic<bool>*) {
      std::unique_lock lock(mutex);
      ++calls;
      frames.push_back(frame.frame_id);
      held = true;
      changed.notify_all();
      // Waiting gives up the mutex, so the test can look at held and calls while the call is
      // frozen. The frame was noted before this point, so a held call counts too.
      changed.wait(lock, [&] { return !hold; });
      held = false;
      return answer();
    };
  }
  void release() {
    {
      // Changing hold under the mutex keeps the waiting call from missing the wake-up between its
      // check of the flag and its sleep.
      std::lock_guard lock(mutex);
      hold = false;
    }
    changed.notify_all();
  }
};

struct Session {
  rdv_fixtures::WorkerSession env{"rdv-video"};
  session::SessionHandle handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  std::shared_ptr<analytics::Analytics> store = std::make_shared<analytics::Analytics>();
  runtime::Threads threads{std::chrono::seconds(20)};
  std::shared_ptr<session::Client> client = std::make_shared<session::LocalClient>(handle);
  Session() {
    handle.attach_analytics(store);
    // Only connects. Each test sends "start" itself, which lets the first one see the refusal
    // without a live stream.
    handle.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":10000})"));
  }
  ~Session() {
    // The workers reach the session through client, so they are stopped while it is still up.
    threads.stop();
    handle.shutdown();
  }
};

TEST(VideoAnalyticsConfig, Checks) {
  auto c = config();
  EXPECT_EQ(c.validate(), std::nullopt);
  c.camera = "  ";
  EXPECT_EQ(c.validate(), "Select a camera for video analytics.");
  // The values just outside each end of the range; 5 and 3600 themselves are used as valid
  // intervals.
  for (std::uint64_t bad : {4u, 3601u}) {
    c = config(bad);
    EXPECT_EQ(c.validate(), "Sampling interval must be 5..3600 seconds.");
  }
  c = config(3600);
  c.measurements.clear();
  EXPECT_EQ(c.validate(), "Configure 1..16 measurements.");
  c.measurements.assign(17, {"a", "A", "p", ""});
  EXPECT_EQ(c.validate(), "Configure 1..16 measurements.");
  c = config();
  c.measurements[1].id = "level";
  EXPECT_EQ(c.validate(), "Measurement IDs must be unique.");
  // The duplicate ID from the step before is still there, so this also fixes the order of the
  // checks: a bad label is reported first.
  c.measurements[1].label = "";
  EXPECT_EQ(c.validate(), "measurement label must contain 1..128 bytes");
  c = config();
  c.model.model = "a/b";
  EXPECT_EQ(c.validate(), std::string(ai::kModelRule));
}

TEST(VideoAnalytics, MeasuresFreshFramesStopsAndRefusesWhileFinishing) {
  Session s;
  FakeModel model;
  VideoAnalytics va(s.client, s.threads, model.analyzer());
  EXPECT_EQ(rdv_fixtures::error_of([&] { va.start(config()); }),
            "Start the selected camera's live stream before collecting measurements.");
  s.handle.request(op(R"({"op":"start"})"));
  va.start(config());
  // recorded counts stored results, not model calls: one call with two measurements gives 2.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return va.status().recorded == 2; }, 30s));
  auto history = s.store->measurement_history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].definition.id, "level");  // configuration order
  EXPECT_EQ(history[1].result.value, 3.0);
  EXPECT_EQ(history[0].camera_id, "sim:0");
  EXPECT_TRUE(va.status().running);
  EXPECT_FALSE(va.status().measuring);
  // The interval is five seconds: no second call meanwhile.
  {
    std::lock_guard lock(model.mutex);
    EXPECT_EQ(model.calls, 1);
    // Set under the same lock as the count check, so no call can slip in between and the next one
    // is sure to be held.
    model.hold = true;
  }
  va.stop();
  EXPECT_FALSE(va.status().running);

  // A run stopped during a model call stores nothing and leaves no error;
  // until its worker ends, a new start is refused.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return rdv_fixtures::error_of([&] { va.start(config()); }) == "(no error)"; }, 10s));
  {
    std::unique_lock lock(model.mutex);
    // Without this wait, stop() could come before the model call and the test would not cover a
    // run stopped in the middle of one.
    ASSERT_TRUE(model.changed.wait_for(lock, 30s, [&] { return model.held; }));
  }
  EXPECT_TRUE(va.status().measuring);
  va.stop();
  EXPECT_EQ(rdv_fixtures::error_of([&] { va.start(config()); }), "The previous analytics worker is still finishing. Try again shortly.");
  // A new run may measure the frame an earlier run measured when the camera
  // offered nothing since; once it has offered a newer one, the new run must
  // not take a frame kept from before.
  const std::vector<std::string> camera{s.handle.camera_key("sim:0")};
  const std::uint64_t offered = s.handle.frame_sequence_of(camera);
  // The worker is still held here, so the camera gets past the noted sequence number before the
  // next run can start.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return s.handle.frame_sequence_of(camera) > offered; }, 10s));
  model.release();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return rdv_fixtures::error_of([&] { va.start(config()); }) == "(no error)"; }, 10s));
  // The count carries on across runs of the same object: 2 from the first, none from the stopped
  // one and 2 from the third.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return va.status().recorded == 4; }, 30s));
  {
    std::lock_guard lock(model.mutex);
    // The first run, the held call and the new run made one call each. The held call's frame is
    // listed although its results were dropped.
    ASSERT_EQ(model.frames.size(), 3u);
    EXPECT_GT(model.frames[2], model.frames[0]);
  }
  va.stop();
  EXPECT_FALSE(va.status().last_error);
  EXPECT_EQ(s.store->measurement_history().size(), 4u);
}

TEST(VideoAnalytics, RunsEndWithTheirReason) {
  Session s;
  s.handle.request(op(R"({"op":"start"})"));
  FakeModel model;
  // One result for two configured measurements: the run must end with an error and not store a
  // partial set.
  model.answer = [] { return std::vector<ai::MeasurementOutput>{{"level", 1.0, 0.5, ""}}; };
  VideoAnalytics va(s.client, s.threads, model.analyzer());
  va.start(config());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !va.status().running; }, 30s));
  EXPECT_EQ(va.status().last_error, "model must return exactly one result per measurement");
  EXPECT_FALSE(va.status().measuring);

  // Without a key the real provider says which variables to set.
  rdv_fixtures::ScopedEnv no_key("ANTHROPIC_API_KEY", std::nullopt);
  // A bus address that leads nowhere keeps a key saved on the developer's desktop from being
  // found. Which of the two messages follows depends on how the credential lookup fails, so both
  // are accepted.
  rdv_fixtures::ScopedEnv no_store("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  // Without an analyzer argument the object uses the real provider.
  VideoAnalytics real(s.client, s.threads);
  real.start(config());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !real.status().running; }, 30s));
  const std::string why = real.status().last_error.value_or("");
  EXPECT_TRUE(why == "no Claude API key configured; set ANTHROPIC_API_KEY or save a key in the app" ||
              why == "the OS credential store is unavailable")
      << why;

  // A camera that goes ends the run.
  model.answer = [] {
    return std::vector<ai::MeasurementOutput>{{"n", 3.0, 0.9, ""}, {"level", 40.0, std::nullopt, ""}};
  };
  // Starts the object whose earlier run failed, so this also shows that an error does not block a
  // later run.
  va.start(config());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return va.status().recorded == 2; }, 30s));
  s.handle.request(op(R"({"op":"disconnect"})"));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !va.status().running; }, 30s));
  EXPECT_EQ(va.status().last_error, "The analytics camera was disconnected.");
  // The results stored before the disconnect still count after the run has ended, and the failed
  // first run added none.
  EXPECT_EQ(va.status().recorded, 2u);
}

}  // namespace
}  // namespace rudivedava::video_analytics
