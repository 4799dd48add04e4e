// Frame publishing, ring reports and the worker log, on a worker's
// handles with a ring whose answers the test chooses.

#include <gtest/gtest.h>

#include "engine/worker/fixture.hpp"
#include "engine/worker/host.hpp"
#include "fixtures/wait_for.hpp"

namespace {

using namespace engine_fixture;
using Outcome = engine::FrameRing::Outcome;

// The engine's loop calls the ring as well, so once a worker has it, tests change and read its
// fields under the worker's ring_lock. The chosen answer stays in force until the test sets
// another.
class FakeRing final : public engine::FrameRing {
 public:
  Outcome write(const types::Frame& frame, types::Publish when) override {
    // Recorded before the failure below, so a write that throws still counts as an attempt.
    writes.push_back(frame.frame_id);
    forced.push_back(when == types::Publish::now);
    // A newer frame makes the held one obsolete, whatever the write's outcome.
    held.reset();
    if (fail) throw Error("mapping gone");
    return next;
  }
  Outcome flush() override {
    ++flushes;
    // A deferred flush keeps the frame for the next try; with any other answer it is gone, which
    // is how a test sees that it was published.
    if (next != Outcome::deferred) held.reset();
    return next;
  }
  bool holds_frame() const override { return held != nullptr; }
  void hold(types::SharedFrame frame) override { held = std::move(frame); }
  bool pending() const override { return wants; }
  // 16777216 bytes are the 16.0 MiB named in the preview warning below.
  std::uint64_t slot_capacity() const override { return 16777216; }
  std::uint64_t held_bytes() const override { return held ? held->data.size() : 0; }
  bool stop_requested() const override { return stop; }

  Outcome next = Outcome::written;
  bool fail = false;
  bool wants = true;
  bool stop = false;
  int flushes = 0;
  types::SharedFrame held;
  std::vector<std::uint64_t> writes;
  std::vector<bool> forced;
};

// Only the data is resized. Width and height stay 8 by 8, so the frame suits tests of byte counts
// and identity, not of its picture.
types::SharedFrame frame_of(std::uint64_t id, std::size_t bytes) {
  auto f = small_frame(id);
  f.data.assign(bytes, 1);
  return types::share(std::move(f));
}

TEST(EnginePublish, WithoutARingOnlyTheNewestFrameIsKeptAndEveryFrameCounts) {
  Worker w;
  engine::publish_frame(w.handle, frame_of(1, 10), types::Publish::when_due);
  auto second = frame_of(2, 20);
  engine::publish_frame(w.handle, second, types::Publish::now);
  // The engine's thread is alive during the checks, so the latest frame is read under its lock.
  std::shared_lock lock(w.handle->latest_lock);
  EXPECT_EQ(w.handle->latest_frame, second);  // the same frame, not a copy
  EXPECT_EQ(w.handle->counters.frames.load(), 2u);
  // 10 bytes of the first frame plus 20 of the second: the replaced frame stays in the totals.
  EXPECT_EQ(w.handle->counters.received_bytes.load(), 30u);
  EXPECT_FALSE(engine::interrupted(w.handle));
}

TEST(EnginePublish, DeferredFramesAreHeldAndFlushedByTheLoop) {
  auto ring = std::make_shared<FakeRing>();
  Options options;
  options.ring = ring;
  Worker w(std::move(options));
  {
    // Set under the lock before the first publish, so that both frames are deferred.
    std::lock_guard lock(w.handle->ring_lock);
    ring->next = Outcome::deferred;
  }
  engine::publish_frame(w.handle, frame_of(1, 10), types::Publish::when_due);
  auto later = frame_of(2, 10);
  engine::publish_frame(w.handle, later, types::Publish::when_due);
  {
    std::lock_guard lock(w.handle->ring_lock);
    // Compares pointers: the second frame has taken the first one's place, so one frame is held
    // and not a queue.
    EXPECT_EQ(ring->held, later);
    // Changed in the same locked block as the check above; otherwise the loop could flush the
    // frame before the test had looked at it.
    ring->next = Outcome::written;
  }
  // The loop publishes the held frame within its 100 ms wait.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    std::lock_guard lock(w.handle->ring_lock);
    return ring->held == nullptr;
  }));
  // Both frames count, although the first was replaced before it reached the ring.
  EXPECT_EQ(w.handle->counters.frames.load(), 2u);
  // Held frames never take the latest-frame slot.
  std::shared_lock lock(w.handle->latest_lock);
  EXPECT_FALSE(w.handle->latest_frame);
}

TEST(EnginePublish, RingProblemsAreLoggedOnceUntilAFullWrite) {
  auto ring = std::make_shared<FakeRing>();
  Options options;
  options.ring = ring;
  Worker w(std::move(options));
  // Sets the ring's answer and publishes one frame of 25165824 bytes, which is 24.0 MiB. The lock
  // is released before publishing, because publish_frame has to reach the ring itself.
  auto publish = [&](Outcome next, bool fail = false) {
    {
      std::lock_guard lock(w.handle->ring_lock);
      ring->next = next;
      ring->fail = fail;
    }
    engine::publish_frame(w.handle, frame_of(1, 25165824), types::Publish::when_due);
  };
  publish(Outcome::downscaled);
  publish(Outcome::downscaled);
  const std::string warning =
      "Frames of 24.0 MiB are larger than the 16.0 MiB preview buffer, so previews show them downscaled; saved "
      "files keep full resolution. Set RUDIVEDAVA_FRAME_BYTES for full-resolution previews.";
  EXPECT_EQ(w.log_messages("warn"), std::vector<std::string>{warning});
  // A full write arms the warning again, so the next downscaled frame brings the second one.
  publish(Outcome::written);
  publish(Outcome::downscaled);
  EXPECT_EQ(w.log_messages("warn").size(), 2u);
  // The ring throws before it can return its answer, so written has no effect here. Two failures
  // in a row leave a single error line.
  publish(Outcome::written, true);
  publish(Outcome::written, true);
  EXPECT_EQ(w.log_messages("error"), std::vector<std::string>{"Shared frame buffer: mapping gone"});
  EXPECT_EQ(w.snapshot().last_error, "Shared frame buffer: mapping gone");
  // All six publishes count, including the two whose write failed.
  EXPECT_EQ(w.handle->counters.frames.load(), 6u);
}

TEST(EnginePublish, SizesReadInKibMibAndGib) {
  // The unit is picked from the byte count before rounding: 1048575 is one byte short of a MiB, so
  // it stays in KiB and rounds up to 1024.0. GiB gets two decimals, the smaller units one.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1048575, "1024.0 KiB"}, {1048576, "1.0 MiB"}, {1073741824, "1.00 GiB"}, {16777216, "16.0 MiB"}, {0, "0.0 KiB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(engine::size_text(bytes), text) << bytes;
}

// interrupted asks the ring on each call, so the change shows at once, while the engine's own end
// takes a moment and is polled for.
TEST(EnginePublish, TheRingStopWordInterruptsTheEngine) {
  auto ring = std::make_shared<FakeRing>();
  Options options;
  options.ring = ring;
  Worker w(std::move(options));
  EXPECT_FALSE(engine::interrupted(w.handle));
  {
    std::lock_guard lock(w.handle->ring_lock);
    ring->stop = true;
  }
  EXPECT_TRUE(engine::interrupted(w.handle));
  // The engine ends by itself: operations are no longer answered.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    // Until the loop has noticed the stop word, the operation may still be answered, so it is
    // submitted again until the stopped error comes back.
    auto r = w.submit(R"({"op":"jobs"})");
    return !r && r.error().text() == "camera worker stopped";
  }));
}

// A refused change stays the camera's last error until a later change of
// the same kind goes through; anything else that failed since stays.
TEST(EngineLog, ALaterSuccessOfTheSameOperationClearsTheErrorItsFailureLeft) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  // The value is refused by the camera's feature, and the text of the reply is also what the
  // snapshot keeps as the last error.
  const std::string refused = w.fails(R"({"op":"set","feature":"ExposureTime","value":"99999999"})");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(w.snapshot().last_error, refused);
  w.ok(R"({"op":"get","feature":"Width"})");
  EXPECT_EQ(w.snapshot().last_error, refused) << "another kind of operation says nothing about the change";
  w.ok(R"({"op":"set","feature":"ExposureTime","value":"5000"})");
  EXPECT_FALSE(w.snapshot().last_error);
  EXPECT_EQ(w.snapshot().logs.back().message, "Set ExposureTime = 5000") << "the log keeps both";

  // An error of another origin after the refusal is not the refusal's to clear.
  w.fails(R"({"op":"set","feature":"ExposureTime","value":"99999999"})");
  // Replaces the refusal as the last error. The successful set that follows must then leave it
  // alone, although it is the same kind of operation.
  engine::push_log(w.handle, "error", "Stream lost; no packets");
  w.ok(R"({"op":"set","feature":"ExposureTime","value":"6000"})");
  EXPECT_EQ(w.snapshot().last_error, "Stream lost; no packets");
}

TEST(EngineLog, KeepsTwoHundredEntriesAndTheLastError) {
  Worker w;
  // With the 200 entries below this makes 201, so the error is the one pushed out of the log. The
  // last error is kept apart from the entries and survives.
  engine::push_log(w.handle, "error", "first failure");
  for (int i = 0; i < 200; ++i) engine::push_log(w.handle, "info", "entry " + std::to_string(i));
  auto s = w.snapshot();
  ASSERT_EQ(s.logs.size(), 200u);
  EXPECT_EQ(s.logs.front().message, "entry 0");
  EXPECT_EQ(s.logs.back().message, "entry 199");
  EXPECT_EQ(s.last_error, "first failure");
  // Log times are in UTC, whatever the machine's time zone.
  EXPECT_EQ(s.logs.back().timestamp.utc_offset_seconds, 0);
  EXPECT_GT(s.logs.back().timestamp.unix_ms, 0);
}

}  // namespace

namespace {

using namespace engine_fixture;

TEST(EngineHost, CapturesReachTheWorkersLogsJobsAndSavedFiles) {
  Worker w;
  engine::WorkerHost host(w.handle);
  host.push_log(engine::LogLevel::warn, "disk nearly full");
  EXPECT_EQ(w.log_messages("warn").back(), "disk nearly full");
  rudivedava::dataset::SavedFile file;
  file.path = "/tmp/a.png";
  host.push_saved(file);
  // The same file pushed twice gives two entries: the log doesn't merge them, and it numbers them
  // itself, from 1.
  host.push_saved(file);
  auto [taken, lost] = w.handle->saved.take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].seq, 2u);
  EXPECT_EQ(lost, 0u);
  rudivedava::scheduling::CaptureJob job;
  job.id = 7;
  job.status = rudivedava::scheduling::JobStatus::pending;
  // Publishing only changes what the snapshot shows; the job with id 7 was never scheduled in the
  // engine.
  host.publish_jobs({job});
  ASSERT_EQ(w.snapshot().jobs.size(), 1u);
  // The second and fourth values come back below as the forwarding id and its end time.
  host.publish_forwarding({"rtsp://h/x", "f1", 10, 20, std::nullopt}, std::nullopt, std::nullopt);
  auto fields = host.forwarding_fields();
  EXPECT_EQ(fields.forwarding_id, "f1");
  EXPECT_EQ(fields.until_ms, 20u);
  // A wake-up is only an empty request: the engine goes on.
  host.wake();
  // An answer after the wake-up, even a refusal, shows that the loop is still taking operations.
  EXPECT_EQ(w.fails(R"({"op":"xml"})"), "no camera connected; select --camera or use connect in a session");
}

}  // namespace
