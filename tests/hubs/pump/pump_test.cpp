/*
 * Drives the frame pump with a fake source in place of a hub and checks the status text, the
 * frames and the registers that come out. Fake opens sessions whose next calls run the test's step
 * function; Camera ties one to a pump thread and a HubBackend, which meet in Shared under its
 * mutex. Other tests call report_failure, run or first directly, the first two with a clock of
 * their own, so that delays come out exact. Set step before opening a Camera, because the pump
 * thread calls it once the camera runs.
 */
#include "hubs/pump/pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fixtures/wait_for.hpp"
#include "hubs/pump/backend.hpp"

namespace rudivedava::hubs::pump {
namespace {

using namespace std::chrono_literals;

// Three bytes a pixel, all of one value, so the default 4 x 2 frame holds 24 bytes of 1 and a test
// can tell frames apart by their first byte. std::size_t{w} widens before the product, which keeps
// it from wrapping at 32 bits.
types::Frame frame(std::uint32_t w = 4, std::uint32_t h = 2, std::uint8_t fill = 1) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.pixel_format = 0x02180014;
  f.data.assign(std::size_t{w} * h * 3, fill);
  return f;
}

Failure failure(std::string message) { return Failure::next_source(std::move(message)); }

// A source whose sessions answer through `step`; opens and closes counted.
struct Fake : SourceFactory {
  // With 2 the session reports that it is not continuous, which is the snapshot mode. The default
  // 1 shows up in the status as mjpeg.
  std::uint8_t kind = 1;
  // Called on the pump's thread while the test goes on, so a captured variable that the test
  // changes meanwhile has to be atomic or locked.
  std::function<Result<Next, Failure>(Signals&)> step = [](Signals&) { return Result<Next, Failure>(Next{frame()}); };
  std::function<std::optional<Failure>()> on_open = [] { return std::optional<Failure>(); };
  mutable std::atomic<int> opens{0};
  // Owned jointly with the sessions, so the count stays valid even for a session that outlives its
  // Fake.
  std::shared_ptr<std::atomic<int>> closes = std::make_shared<std::atomic<int>>(0);
  // The pixels handed back to its sessions.
  mutable std::mutex recycled_lock;
  mutable std::vector<std::vector<std::uint8_t>> recycled;

  struct Session : FrameSession {
    // Not owned: next, continuous and recycle reach through it, so the Fake has to live while its
    // sessions are in use. The destructor touches closes alone.
    const Fake* source;
    std::shared_ptr<std::atomic<int>> closes;
    ~Session() override { ++*closes; }
    Result<Next, Failure> next(Signals& s) override { return source->step(s); }
    bool continuous() const override { return source->kind != 2; }
    void recycle(std::vector<std::uint8_t> pixels) override {
      // Tests read the list from their own thread while sessions add to it. The buffers are kept,
      // not reused, so a test can look at what came back.
      std::lock_guard lock(source->recycled_lock);
      source->recycled.push_back(std::move(pixels));
    }
  };
  std::uint8_t mode() const override { return kind; }
  Result<std::unique_ptr<FrameSession>, Failure> open(Signals&) const override {
    // Counted before on_open is asked, so a refused open counts too; closes counts sessions that
    // were really made.
    ++opens;
    if (auto f = on_open()) return unexpected(std::move(*f));
    auto s = std::make_unique<Session>();
    s->source = this;
    s->closes = closes;
    return std::unique_ptr<FrameSession>(std::move(s));
  }
};

// A camera as hubs::connect leaves it: started with its first frame stored,
// the session open and lingering.
struct Camera {
  // Members are destroyed from last to first: the back end goes before the threads, and the source
  // goes last.
  std::shared_ptr<Fake> source = std::make_shared<Fake>();
  std::shared_ptr<Shared> shared;
  // The statuses passed to mark_rejected, in order. The callback writes here through this, so a
  // Camera must stay in place once opened.
  std::vector<std::uint16_t> marks;
  runtime::Threads threads;
  std::unique_ptr<HubBackend> backend;

  // The session is opened here and handed to start with a first frame that does not come from
  // step. on_open has to succeed, as the result is dereferenced at once.
  void open(Clock::duration linger = kLinger) {
    auto pump = std::make_shared<Pump>();
    pump->hub = "home";
    pump->source = source;
    pump->signals = std::make_unique<Signals>();
    pump->signals->wake = std::make_shared<Wake>();
    // Zero gives the shortest jitter, so a back-off in a Camera lasts 0.8 of its base.
    pump->random_byte = [] { return std::uint8_t{0}; };
    pump->mark_rejected = [this](std::uint16_t status) { marks.push_back(status); };
    auto opened = source->open(*pump->signals);
    shared = start(threads, pump, First{*std::move(opened), frame()}, linger);
    // 4 and 2 are the size of frame(), so the stored first frame fits what the back end announces.
    backend = std::make_unique<HubBackend>(shared, "Frigate", source->kind, source->kind == 2 ? 1.0 : 0.0, 4, 2);
  }
  std::string status() {
    // The pump's thread rewrites the status, so it is copied out under the lock.
    std::lock_guard lock(shared->mutex);
    return shared->status;
  }
};

TEST(HubPump, BackOffDoublesToThirtySecondsWithinItsJitter) {
  for (std::uint8_t r : {std::uint8_t{0}, std::uint8_t{128}, std::uint8_t{255}}) {
    Pump p;
    p.shared = std::make_shared<Shared>();
    // The clock stands still, so retry_at minus t0 is exactly the delay that was chosen.
    const auto t0 = Clock::now();
    p.now = [t0] { return t0; };
    p.random_byte = [r] { return r; };
    const double bases[] = {1, 2, 4, 8, 16, 30, 30};
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(report_failure(p, failure("boom")));
      // The random byte maps to a factor from 0.8 to 1.2, applied after the cap: the sixth delay
      // with byte 255 is 30 * 1.2 = 36 s.
      const double expected = bases[i] * (0.8 + 0.4 * r / 255.0);
      const double got = std::chrono::duration<double>(p.retry_at - t0).count();
      EXPECT_NEAR(got, expected, 1e-6) << "attempt " << i + 1;
      // The status shows whole seconds, rounded down but at least 1: 4.8 s reads as 4, and the
      // first delay of 0.8 s as 1.
      const long whole = static_cast<long>(expected);
      EXPECT_EQ(p.shared->status, "reconnecting (attempt " + std::to_string(i + 1) + ", next in " +
                                      std::to_string(whole < 1 ? 1 : whole) + " s): boom");
    }
    EXPECT_EQ(p.shared->reconnects, 7u);
  }
}

TEST(HubPump, RetryAfterIsCappedAndReconnectNowCountsNoAttempt) {
  Pump p;
  p.shared = std::make_shared<Shared>();
  const auto t0 = Clock::now();
  p.now = [t0] { return t0; };
  Failure f = failure("busy");
  // A delay named by the failure replaces the back-off and its jitter, up to 300 s: 120 s stays as
  // it is, 900 s becomes 300 s.
  f.retry_after = 120s;
  report_failure(p, f);
  EXPECT_EQ(p.shared->status, "reconnecting (attempt 1, next in 120 s): busy");
  f.retry_after = 900s;
  report_failure(p, f);
  EXPECT_EQ(p.retry_at - t0, 300s);
  Failure now = failure("idle");
  // Such a failure is due at once. It leaves the count at the 2 failures before it, and the status
  // names neither an attempt nor a delay.
  now.reconnect_now = true;
  report_failure(p, now);
  EXPECT_EQ(p.shared->status, "reconnecting: idle");
  EXPECT_EQ(p.attempts, 2u);
  EXPECT_EQ(p.retry_at, t0);
}

TEST(HubPump, RejectionStopsTheCameraAndMarksTheHub) {
  Camera cam;
  Failure refused;
  refused.message = "Frigate hub nvr rejected the user name or password (HTTP 401)";
  refused.rejected = 401;
  refused.permanent = true;
  cam.source->step = [&](Signals&) { return Result<Next, Failure>(unexpected(refused)); };
  cam.open();
  cam.backend->start(0);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return cam.status().starts_with("stopped: "); }, 5s)) << cam.status();
  // One rejection gives one mark, since a permanent failure is not tried again.
  EXPECT_EQ(cam.marks, std::vector<std::uint16_t>{401});
  try {
    // A second back end on the same Shared finds the stop recorded there, so its start throws the
    // stored message instead of waiting for frames.
    HubBackend fresh(cam.shared, "Frigate", 1, 0, 4, 2);
    fresh.start(0);
    ADD_FAILURE() << "start after a stop succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), refused.message);
    EXPECT_EQ(e.category(), Category::operation_failed);
  }
  auto stats = cam.backend->stats();
  EXPECT_EQ(stats->notes[1], "state: stopped: " + refused.message);
}

TEST(HubPump, AcquisitionDeliversNewestFramesAndHoldsItsSize) {
  Camera cam;
  // Both are atomic because step runs on the pump's thread while the test sets or reads them here.
  std::atomic<int> n{0};
  std::atomic<bool> bigger{false};
  cam.source->step = [&](Signals&) {
    std::this_thread::sleep_for(2ms);
    ++n;
    return Result<Next, Failure>(Next{bigger ? frame(8, 4) : frame()});
  };
  cam.open();
  EXPECT_THROW(cam.backend->next_frame(10ms), Error);  // not started
  cam.backend->start(0);
  auto f1 = cam.backend->next_frame(2s);
  ASSERT_TRUE(f1);
  EXPECT_EQ(f1->frame_id, 1u);  // the first frame, stored when the camera opened
  auto f2 = cam.backend->next_frame(2s);
  ASSERT_TRUE(f2);
  // A newer frame replaces one that was not taken, so the number may jump past 2.
  EXPECT_GT(f2->frame_id, 1u);
  // From here the source sends 8 x 4 frames into an acquisition that was started at 4 x 2. They
  // are counted and dropped until the next start.
  bigger = true;
  ASSERT_TRUE(rdv_fixtures::wait_for(
      [&] {
        std::lock_guard lock(cam.shared->mutex);
        return cam.shared->dropped_other_size > 2;
      },
      5s));
  auto stats = cam.backend->stats();
  EXPECT_TRUE(stats->notes.back().starts_with("frames of another size dropped: "));
  cam.backend->stop();
  EXPECT_THROW(cam.backend->next_frame(10ms), Error);
  cam.backend->start(0);
  // Begins as a miss and is overwritten by each try, as a call may time out before a frame arrives
  // after the restart. The new start takes up the size 8 x 4.
  types::FrameResult got = types::frame_miss(types::FrameMissKind::timed_out, "");
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return (got = cam.backend->next_frame(200ms)).has_value(); }, 5s));
  EXPECT_EQ(got->width, 8u);
  // Register 0 holds the width in little-endian order and now follows the new size.
  EXPECT_EQ(cam.backend->read_memory(0, 4), (std::vector<std::uint8_t>{8, 0, 0, 0}));
  EXPECT_EQ(cam.status(), "streaming (mjpeg)");
}

// Frames the back end never takes (replaced by newer ones, or of another
// size) hand their pixels back to the session for its next pictures; taken
// ones are the caller's.
TEST(HubPump, FramesNobodyTookLendTheirPixelsToTheSession) {
  Camera cam;
  std::atomic<bool> bigger{false};
  std::atomic<std::uint8_t> fill{1};
  cam.source->step = [&](Signals&) {
    std::this_thread::sleep_for(1ms);
    // Small frames carry a rising fill value, large ones the fixed value 9.
    return Result<Next, Failure>(Next{bigger ? frame(8, 4, 9) : frame(4, 2, fill.fetch_add(1))});
  };
  cam.open();
  cam.backend->start(0);
  ASSERT_TRUE(cam.backend->next_frame(2s));
  // Returns a copy made under the lock, so the loops below do not hold up the session.
  auto recycled = [&] {
    std::lock_guard lock(cam.source->recycled_lock);
    return cam.source->recycled;
  };
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return recycled().size() >= 3; }, 5s));
  const auto taken = cam.backend->next_frame(2s);
  ASSERT_TRUE(taken);
  for (const auto& pixels : recycled()) {
    // Just 4 x 2 frames have been sent so far, so each returned buffer has 24 bytes.
    ASSERT_EQ(pixels.size(), 4u * 2 * 3);
    EXPECT_NE(pixels.data(), taken->data.data());
  }
  // A frame of another size is dropped and lends its pixels too.
  bigger = true;
  ASSERT_TRUE(rdv_fixtures::wait_for(
      [&] {
        const auto all = recycled();
        // A small frame may also be filled with 9, so the size of 96 bytes is what tells the large
        // one. Testing it first also guards the read of the first byte.
        return !all.empty() && all.back().size() == 8u * 4 * 3 && all.back()[0] == 9;
      },
      5s));
  cam.backend->stop();
}

TEST(HubPump, LingerEndsAndStartOpensAnewConnection) {
  Camera cam;
  // Nobody starts the camera, so the waiting session is closed after 100 ms, having been opened
  // once.
  cam.open(100ms);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return cam.source->closes->load() == 1; }, 5s));
  EXPECT_EQ(cam.source->opens.load(), 1);
  cam.backend->start(0);
  // The lingering session is gone, so the pump has to open a second one before it can stream.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return cam.source->opens.load() == 2; }, 5s));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return cam.status() == "streaming (mjpeg)"; }, 5s));
}

TEST(HubPump, SnapshotRequestsFetchAFreshImage) {
  Camera cam;
  cam.source->kind = 2;
  std::atomic<int> fetched{0};
  cam.source->step = [&](Signals& s) {
    // The count is read before the wait, so a request that comes in during the wait is not marked
    // as seen.
    s.seen = s.wake->requests.load();
    s.wake->wait_for(50ms);
    // The fill value is the number of the fetch, which lets a frame tell when it was made.
    return Result<Next, Failure>(Next{frame(4, 2, static_cast<std::uint8_t>(++fetched))});
  };
  cam.open();
  cam.backend->start(0);
  ASSERT_TRUE(cam.backend->next_frame(2s));  // the stored first frame
  cam.backend->request_frame();
  // Read after the request: if 3 images were fetched by now, the frame has to be number 4 or
  // later.
  const int before = fetched.load();
  auto f = cam.backend->next_frame(5s);
  ASSERT_TRUE(f);
  EXPECT_GT(f->data[0], before);  // fetched after the request
  EXPECT_EQ(cam.backend->stats()->notes[0], "mode: snapshot");
}

TEST(HubPump, DeliveringForThirtySecondsResetsTheAttempts) {
  auto shared = std::make_shared<Shared>();
  shared->wake = std::make_shared<Wake>();
  // There is no back end in this test, so the flag that its start would bring about is set by
  // hand.
  shared->acquiring = true;
  auto source = std::make_shared<Fake>();
  auto clock = std::make_shared<std::atomic<std::int64_t>>(0);
  const auto t0 = Clock::now();
  int calls = 0;
  // calls needs no lock, as the pump's thread is the one place that uses it.
  source->step = [&](Signals&) {
    ++calls;
    if (calls == 1) return Result<Next, Failure>(unexpected(failure("first")));
    if (calls == 2) {
      *clock += 31'000;  // a connection that delivered for 31 s
      return Result<Next, Failure>(Next{frame()});
    }
    return Result<Next, Failure>(unexpected(failure("second")));
  };
  Pump p;
  p.source = source;
  p.shared = shared;
  // Four failures already count, so the first one here is attempt 5, with a base of 16 s and a
  // delay of 16 * 0.8 = 12.8 s, shown as 12.
  p.attempts = 4;
  p.now = [clock, t0] { return t0 + std::chrono::milliseconds(clock->load()); };
  p.random_byte = [] { return std::uint8_t{0}; };
  // Declared after the pump, so the thread is told to stop and joined before the pump is
  // destroyed.
  std::jthread t([&](std::stop_token st) { run(p, st); });
  auto status = [&] {
    std::lock_guard lock(shared->mutex);
    return shared->status;
  };
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return status().find("first") != std::string::npos; }, 5s));
  EXPECT_EQ(status(), "reconnecting (attempt 5, next in 12 s): first");
  *clock += 20'000;
  // The pump waits in real time but decides by the test's clock. Moving that clock by 20 s passes
  // the 12.8 s, and the notification makes the pump look at it again.
  shared->changed.notify_all();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return status().find("second") != std::string::npos; }, 5s));
  // Without the reset this would be attempt 6; the 31 s of delivery bring it back to 1, with 0.8 s
  // shown as 1.
  EXPECT_EQ(status(), "reconnecting (attempt 1, next in 1 s): second");
}

TEST(HubPump, DroppingTheBackEndDoesNotWaitForABlockedRequest) {
  Camera cam;
  std::atomic<bool> release{false};
  cam.source->step = [&](Signals& s) {
    // Notices its cancel, as a socket shut down under it would.
    while (!s.cancelled() && !release) std::this_thread::sleep_for(1ms);
    return Result<Next, Failure>(unexpected(failure("cancelled")));
  };
  cam.open();
  cam.backend->start(0);
  // The drop cancels the request and returns once the pump has stopped, which the flag then shows.
  cam.backend.reset();
  EXPECT_TRUE(cam.shared->stopped);

  // One that ignores the cancel: the drop gives up after its bound.
  Camera stubborn;
  std::atomic<bool> entered{false};
  stubborn.source->step = [&](Signals&) {
    entered = true;
    while (!release) std::this_thread::sleep_for(1ms);
    return Result<Next, Failure>(unexpected(failure("late")));
  };
  stubborn.open();
  stubborn.backend->start(0);
  // Waits until the step is really running; otherwise the cancel could arrive before there is a
  // blocked request to test.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return entered.load(); }, 5s));
  stubborn.backend.reset();
  // Still false, so the drop came back while the request was blocked and did not wait for its end.
  EXPECT_FALSE(stubborn.shared->stopped);
  // Lets the blocked step return, so the pump's thread can finish.
  release = true;
}

TEST(HubPump, FirstFrameWaitTimesOutOnSkipsAlone) {
  Fake source;
  // A skip every 5 ms is an answer but not a frame, and it does not push back the deadline of 100
  // ms.
  source.step = [](Signals&) {
    std::this_thread::sleep_for(5ms);
    return Result<Next, Failure>(Next{Skip{"a repeated image"}});
  };
  Signals signals;
  auto r = first(source, signals, 100ms, "hub:nvr/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "timed out waiting for the first frame from hub:nvr/x after 100 ms; raise --timeout-ms or try stream=snapshot");
  EXPECT_EQ(r.error().category, Category::timeout);
  // The timeout leaves the way open to another source.
  EXPECT_TRUE(r.error().try_next);
}

TEST(HubBackend, RegistersAreReadOnlyButTheAcquisitionCommands) {
  auto shared = std::make_shared<Shared>();
  shared->wake = std::make_shared<Wake>();
  // With the pump marked as stopped, the registers can be tested without a source or a thread.
  shared->stopped = true;
  HubBackend b(shared, "Frigate", 1, 0.0, 1280, 720);
  EXPECT_NO_THROW(b.write_memory(16, {1, 0, 0, 0}));
  try {
    // These bytes are 1280, the width it already has; a write to this register is refused even
    // when it would change nothing.
    b.write_memory(0, {0, 5, 0, 0});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "hub camera settings are read-only; change them in Frigate");
  }
  EXPECT_THROW(b.read_memory(30, 4), Error);
  // 2,764,800 is 0x2A3000, lowest byte first.
  EXPECT_EQ(b.read_memory(12, 4), (std::vector<std::uint8_t>{0x00, 0x30, 0x2A, 0x00}));  // 1280*720*3
  EXPECT_NE(b.xml().find("AcquisitionStart"), std::string::npos);
}

}  // namespace
}  // namespace rudivedava::hubs::pump
