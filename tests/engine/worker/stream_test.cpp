// Pulling frames from a scripted camera: timeouts, counted transport
// errors, a lost stream and its return, the end of a file, and the stream
// that network fitting stops and starts again.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera/failures.hpp"
#include "engine/worker/fixture.hpp"
#include "engine/worker/parts.hpp"
#include "fixtures/wait_for.hpp"

namespace {

using namespace engine_fixture;
using std::chrono::milliseconds;

Step frame_step(std::uint64_t id) {
  return [id](types::Duration) -> types::FrameResult { return small_frame(id); };
}
Step throw_step(std::string text) {
  return [text](types::Duration) -> types::FrameResult { throw Error(text); };
}
Step miss_step(types::FrameMissKind kind, std::string text) {
  return [kind, text](types::Duration) -> types::FrameResult { return types::frame_miss(kind, text); };
}

// Connects a scripted camera and starts its stream with the script given.
void stream(Worker& w, const std::function<void(Script&)>& script) {
  w.ok(R"({"op":"connect","camera":"script:a","timeout_ms":100})");
  script(*w.script);
  w.ok(R"({"op":"start"})");
}

bool script_done(Worker& w) {
  return rdv_fixtures::wait_for([&] { return w.script->left() == 0; }, std::chrono::seconds(5));
}

std::size_t count(const std::vector<std::string>& messages, std::string_view text) {
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
}

TEST(EngineStream, NineTransportErrorsThenAFrameWarnOnceAndKeepStreaming) {
  Worker w;
  stream(w, [](Script& s) {
    s.repeat(9, throw_step("packet lost"));
    s.push(frame_step(1));
    s.push(throw_step("packet lost"));
  });
  ASSERT_TRUE(script_done(w));
  // The last step taken is counted once the engine has handled it.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return w.snapshot().dropped == 10; })) << w.snapshot().dropped;
  EXPECT_TRUE(w.snapshot().streaming);
  // The frame ended the run: the error after it warns again.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return count(w.log_messages("warn"), "packet lost") == 2; }));
  EXPECT_TRUE(w.log_messages("error").empty());
}

TEST(EngineStream, TenTransportErrorsInARowStopAcquisition) {
  Worker w;
  stream(w, [](Script& s) { s.repeat(10, throw_step("packet lost")); });
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !w.snapshot().streaming; }));
  EXPECT_EQ(count(w.log_messages("warn"), "packet lost"), 1u);
  EXPECT_EQ(w.log_messages("error"), std::vector<std::string>{"Acquisition stopped after repeated transport errors"});
  EXPECT_EQ(w.snapshot().dropped, 10u);
}

Step forgotten_step() {
  return [](types::Duration) -> types::FrameResult {
    throw Error(rdv::camera::reopen_code, "camera controller privilege was lost");
  };
}

// A camera that forgets this connection under its stream (one that
// restarted) is opened again and streams on, once; one that forgets it
// again before a frame came stops.
TEST(EngineStream, AStreamWhoseCameraForgotItsControlIsTakenAgainOnce) {
  Worker w;
  stream(w, [](Script& s) {
    s.push(forgotten_step());
    s.push(frame_step(1));
  });
  ASSERT_TRUE(script_done(w));
  ASSERT_TRUE(rdv_fixtures::wait_for(
      [&] { return count(w.log_messages("info"), "Took control of the camera again and restarted the stream") == 1; }));
  EXPECT_EQ(count(w.log_messages("warn"), "camera controller privilege was lost; taking control of the camera again"), 1u);
  EXPECT_EQ(w.script->opened, 2);
  EXPECT_TRUE(w.snapshot().streaming);
  EXPECT_TRUE(w.log_messages("error").empty());

  w.script->push(forgotten_step());
  w.script->push(forgotten_step());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !w.snapshot().streaming; }));
  EXPECT_EQ(w.script->opened, 3) << "once per lost control, not again before a frame";
  EXPECT_EQ(w.log_messages("error"), std::vector<std::string>{"Acquisition stopped: camera controller privilege was lost"});
}

// A start refused as by a camera that forgot this connection takes the
// control again first, and says so in its reply; one whose camera is
// refused again fails as the camera said.
TEST(EngineStream, AStartOnACameraThatForgotItsControlTakesItAgain) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"script:a","timeout_ms":100})");
  w.script->forgotten_starts = 1;
  const auto started = w.ok(R"({"op":"start"})");
  EXPECT_EQ(started.value("control_taken_again", false), true) << rdv::json::dump(started);
  EXPECT_TRUE(w.snapshot().streaming);
  EXPECT_EQ(w.script->opened, 2);
  w.ok(R"({"op":"stop"})");
  w.script->forgotten_starts = 2;
  EXPECT_EQ(w.fails(R"({"op":"start"})"), "camera controller privilege was lost");
  EXPECT_FALSE(w.snapshot().streaming);
  const auto plain = w.ok(R"({"op":"start"})");
  EXPECT_FALSE(plain.contains("control_taken_again"));
}

TEST(EngineStream, AnOperationBetweenErrorsStartsANewRun) {
  Worker w;
  stream(w, [](Script& s) { s.push(throw_step("packet lost")); });
  ASSERT_TRUE(script_done(w));
  w.ok(R"({"op":"get","feature":"Width"})");
  w.script->push(throw_step("packet lost"));
  ASSERT_TRUE(script_done(w));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return count(w.log_messages("warn"), "packet lost") == 2; }));
}

TEST(EngineStream, TimeoutsAreQuietAndAnImmediateTimeoutDoesNotSpin) {
  Worker w;
  stream(w, [](Script& s) {
    s.repeat(1000, [](types::Duration) -> types::FrameResult { throw Error(rudivedava::Category::timeout, "no data"); });
  });
  // A wait that fails at once costs the loop a 10 ms pause, so 200 ms
  // hold at most about twenty of them, never hundreds.
  std::this_thread::sleep_for(milliseconds(200));
  int waits = 0;
  {
    std::lock_guard lock(w.script->m);
    waits = w.script->waits;
  }
  EXPECT_GT(waits, 0);
  EXPECT_LE(waits, 40);
  EXPECT_EQ(w.snapshot().dropped, 0u);
  EXPECT_EQ(count(w.log_messages("warn"), "no data"), 0u);
}

TEST(EngineStream, LostStreamLogsEachWaitAndClearsItsErrorWhenItResumes) {
  Worker w;
  stream(w, [](Script& s) {
    s.repeat(2, miss_step(types::FrameMissKind::lost, "reconnecting"));
    s.push(frame_step(1));
  });
  ASSERT_TRUE(script_done(w));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return count(w.log_messages("info"), "Stream resumed") == 1; }));
  EXPECT_EQ(count(w.log_messages("error"), "Stream lost; reconnecting"), 2u);
  auto s = w.snapshot();
  EXPECT_FALSE(s.last_error);
  EXPECT_TRUE(s.streaming);
}

TEST(EngineStream, AResumedStreamKeepsAnotherLastError) {
  Worker w;
  stream(w, [](Script& s) {
    s.push(miss_step(types::FrameMissKind::lost, "reconnecting"));
  });
  ASSERT_TRUE(script_done(w));
  // A failed write is the camera's last error (a feature it lacks is none).
  w.fails(R"({"op":"set","feature":"Width","value":"wide"})");
  auto kept = w.snapshot().last_error;
  ASSERT_TRUE(kept);
  w.script->push(frame_step(1));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return count(w.log_messages("info"), "Stream resumed") == 1; }));
  EXPECT_EQ(w.snapshot().last_error, kept);
}

TEST(EngineStream, EndOfFileAndEndedStreamStopAcquisition) {
  const std::tuple<types::FrameMissKind, const char*, const char*> cases[] = {
      {types::FrameMissKind::finished, "info", "Video file finished"},
      {types::FrameMissKind::ended, "error", "Acquisition stopped: decoder exited"},
      {types::FrameMissKind::abandoned, "error", "Acquisition stopped: decoder exited"},
  };
  for (const auto& [kind, level, message] : cases) {
    Worker w;
    stream(w, [kind = kind](Script& s) { s.push(miss_step(kind, "decoder exited")); });
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !w.snapshot().streaming; })) << message;
    EXPECT_EQ(w.log_messages(level).back(), message);
  }
}

TEST(EngineStream, StopFailureIsTheReplyButTheCameraIsReleasedOnDisconnect) {
  Worker w;
  stream(w, [](Script&) {});
  w.script->fail_stop = true;
  EXPECT_EQ(w.fails(R"({"op":"disconnect"})"), "device refused to stop");
  EXPECT_FALSE(w.snapshot().connected);
  w.script->fail_stop = false;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
}

TEST(EngineStream, ScannerStartAndStopCarryTheirHistoryNote) {
  Options options;
  options.scripted_transport = types::Transport::of("scanner");
  Worker w(std::move(options));
  w.ok(R"({"op":"connect","camera":"script:a","timeout_ms":100})");
  const std::string note =
      "Scanner acquisition may move or consume a document; it cannot be undone or replayed safely.";
  EXPECT_EQ(w.ok(R"({"op":"start"})")["history_unavailable"], note);
  // A scanner streams without being read until a scheduled shot waits.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(w.script->waits, 0);
  EXPECT_EQ(w.ok(R"({"op":"stop"})")["history_unavailable"], note);
  EXPECT_EQ(w.fails(R"({"op":"grab","timeout_ms":100})"),
            "a document scanner cannot be inspected without scanning a page");
  EXPECT_EQ(w.fails(R"({"op":"auto"})"), "scanner auto exposure is unsupported; configure scan settings with set");
}

// Network fitting that succeeds or fails as a test says.
class Fitting final : public engine::Parts {
 public:
  explicit Fitting(std::optional<std::string> failure) : failure_(std::move(failure)) {}
  types::NetworkTuning fit_network_budget(engine::Engine&, std::uint64_t) override {
    if (failure_) throw Error(*failure_);
    return {};
  }

 private:
  std::optional<std::string> failure_;
};

TEST(EngineStream, NetworkFittingThatCannotRestartTheStreamSaysSoAndLeavesItStopped) {
  struct Case {
    std::optional<std::string> fitting;
    std::string error;
  } cases[] = {
      {std::nullopt, "resuming stream after network scan: device refused to start"},
      {"no room on the link",
       "Network defaults failed: no room on the link; stream could not resume: device refused to start"},
  };
  for (const auto& c : cases) {
    Worker w({.scripted_transport = types::Transport::of("gig_e"), .parts = std::make_unique<Fitting>(c.fitting)});
    stream(w, [](Script&) {});
    w.script->fail_start = true;
    EXPECT_EQ(w.fails(R"({"op":"optimize_network","bytes_per_second":125000000})"), c.error);
    EXPECT_FALSE(w.snapshot().streaming) << c.error;
  }
  // With the stream back, the fitting's answer stands.
  Worker w({.scripted_transport = types::Transport::of("gig_e"), .parts = std::make_unique<Fitting>(std::nullopt)});
  stream(w, [](Script&) {});
  EXPECT_TRUE(w.ok(R"({"op":"optimize_network","bytes_per_second":125000000})").contains("tuning"));
  EXPECT_TRUE(w.snapshot().streaming);
  EXPECT_EQ(w.log_messages("info").back(), "GigE network defaults applied");
}

}  // namespace
