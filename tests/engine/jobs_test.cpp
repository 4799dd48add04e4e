/*
 * Drives the queue of scheduled captures against simulated cameras and checks job states, saved
 * files, published records and log texts. A request goes in through schedule; a test then steps
 * due and frame by hand, or lets the loop helper repeat collect, due and frame until a condition
 * holds. Saves run on a thread of their own, so a shot counts as captured only after its outcome
 * has been picked up again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/jobs.hpp"
#include "fixture.hpp"
#include "json/codecs.hpp"
#include "scheduling/time.hpp"
#include "storage/manager.hpp"

namespace rudivedava::engine {
namespace {

using engine_fixture::Host;
using engine_fixture::TempDir;
using engine_fixture::failure;
using namespace std::chrono_literals;

// The first shot is due at the moment of this call, so a test that needs a past, delayed or
// far-off start overwrites first_at_ms before scheduling.
ScheduleRequest every(const std::string& output, std::uint32_t count, std::uint64_t interval_ms) {
  ScheduleRequest r;
  r.output = output;
  r.count = count;
  r.interval_ms = interval_ms;
  r.first_at_ms = scheduling::now_ms();
  r.timeout_ms = 1000;
  return r;
}

// The jobs' share of engine-loop cycles, until `done` or the time is up.
struct Loop {
  Jobs& jobs;
  camera::Camera& camera;
  bool started_for_jobs = false;
  void run(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before each cycle, so a state reached in frame is seen before the
    // next collect can change it. Running out of time is not reported: the caller has to check the
    // state again afterwards.
    while (!done() && std::chrono::steady_clock::now() < until) {
      jobs.collect();
      jobs.due(&camera, nullptr, false, started_for_jobs);
      if (camera.streaming()) {
        auto got = camera.backend().next_frame(std::chrono::milliseconds(20));
        // Without a frame the cycle just ends, so collect and due keep running while a camera
        // delivers nothing and a deadline can still pass.
        if (got) jobs.frame(types::share(std::move(*got)), camera, nullptr);
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
  }
};

TEST(ScheduledJobs, AJobTakesItsShotsSavesThemAndStopsTheStreamItStarted) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  Jobs jobs(host);
  ScheduleRequest r = every(dir / "run/", 3, 100);
  r.first_at_ms = 1;  // in the past: starts at once
  r.context = {{"batch", "7"}};
  json::Value reply = json::value_of(jobs.schedule(&cam, r));
  EXPECT_EQ(reply["job"]["status"], "pending");
  // The reply must not echo the requested start of 1: a value of at least 1001 shows that the time
  // was moved forward.
  EXPECT_GE(reply["job"]["first_at_ms"].get<std::uint64_t>(), r.first_at_ms + 1000);
  Loop loop{jobs, cam};
  loop.run([&] { return !jobs.held()[0].job.active() && !cam.streaming(); });
  const auto& job = jobs.held()[0].job;
  EXPECT_EQ(job.status, scheduling::JobStatus::complete) << job.error.value_or("");
  EXPECT_EQ(job.captured, 3u);
  EXPECT_EQ(job.last_file, (std::filesystem::path(dir / "run/") / "frame-000003.png").string());
  EXPECT_FALSE(cam.streaming());
  EXPECT_FALSE(loop.started_for_jobs);
  ASSERT_EQ(host->jobs.size(), 1u);
  EXPECT_EQ(host->jobs[0].status, scheduling::JobStatus::complete);
  auto [saved, lost] = host->saved.take();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(std::get<dataset::SavedCapture>(saved[2].kind).job_id, job.id);
  EXPECT_EQ(saved[2].context.at("batch"), "7");
  auto infos = host->messages(LogLevel::info);
  EXPECT_EQ(infos.front(), "Capture job 1 scheduled");
  EXPECT_EQ(infos.back(), "Capture job 1 complete: 3 frame(s)");
}

TEST(ScheduledJobs, AShotWithoutAFrameFailsAtItsDeadline) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  engine_fixture::Rig rig("");
  Jobs jobs(host);
  ScheduleRequest r = every(dir / "x.png", 1, 0);
  r.timeout_ms = 100;
  jobs.schedule(&*rig.camera, r);
  Loop loop{jobs, *rig.camera};
  loop.run([&] { return !jobs.held()[0].job.active(); });
  EXPECT_EQ(jobs.held()[0].job.status, scheduling::JobStatus::failed);
  EXPECT_EQ(jobs.held()[0].job.error, "frame timeout");
  // The stream may outlast the failed job by some cycles, so it gets up to 500 ms of its own to
  // stop.
  loop.run([&] { return !rig.camera->streaming(); }, 500ms);
  EXPECT_FALSE(rig.camera->streaming());
  EXPECT_EQ(host->messages(LogLevel::error), std::vector<std::string>{"Capture job 1: frame timeout"});
}

// A shot of a stream the job started waits for automatic control to
// settle until half its time-out, at most 3 s, and then takes the next
// frame anyway; a software-triggered camera, or one already streaming,
// takes the first frame.
TEST(ScheduledJobs, AShotWaitsForAutomaticControlUntilItsSettleDeadline) {
  struct Case {
    const char* what;
    bool software_trigger, streaming;
    std::uint64_t timeout_ms;
    std::optional<std::chrono::milliseconds> settle;  // after the trigger
  };
  // The settle time is the smaller of half the time-out and 3 s: 1000 gives 500, 6000 gives 3000
  // by either limit, and 20,000 gives 3000 instead of 10,000.
  const Case cases[] = {
      {"a short time-out", false, false, 1000, std::chrono::milliseconds(500)},
      {"six seconds", false, false, 6000, std::chrono::milliseconds(3000)},
      {"a long time-out", false, false, 20'000, std::chrono::milliseconds(3000)},
      {"software trigger", true, false, 1000, std::nullopt},
      {"already streaming", false, true, 1000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto host = std::make_shared<Host>();
    engine_fixture::Rig rig(engine_fixture::triggerable_body());
    if (c.software_trigger) engine_fixture::software_trigger(rig);
    camera::Camera& cam = *rig.camera;
    auto controller = auto_::AutoController::enter(cam, 0.5);
    ASSERT_FALSE(controller.status().settled());
    if (c.streaming) cam.start();
    Jobs jobs(host);
    ScheduleRequest r = every(dir / "x.png", 1, 0);
    r.first_at_ms = 1;
    r.timeout_ms = c.timeout_ms;
    jobs.schedule(&cam, r);
    bool started = false;
    jobs.due(&cam, &controller, false, started);
    const Scheduled& job = jobs.held()[0];
    ASSERT_TRUE(job.deadline) << job.job.error.value_or("");
    EXPECT_EQ(engine_fixture::fired(rig), c.software_trigger);
    if (c.settle) {
      ASSERT_TRUE(job.settle_by);
      // The trigger time itself is not known here, so the distance between the two instants is
      // checked: 1000 - 500 = 500 ms, or 20,000 - 3000 = 17,000 ms in the long row.
      EXPECT_EQ(*job.deadline - *job.settle_by, std::chrono::milliseconds(c.timeout_ms) - *c.settle);
    } else {
      EXPECT_FALSE(job.settle_by);
    }
    jobs.frame(types::share(engine_fixture::mono_frame(1)), cam, &controller);
    // A deadline that is still set means the shot is still waiting; taking the frame clears it.
    EXPECT_EQ(job.deadline.has_value(), c.settle.has_value()) << "the first frame is taken only without a settle wait";
    if (!c.settle || *c.settle > std::chrono::milliseconds(500)) continue;
    std::this_thread::sleep_until(*job.settle_by + std::chrono::milliseconds(1));
    jobs.frame(types::share(engine_fixture::mono_frame(2)), cam, &controller);
    EXPECT_FALSE(job.deadline) << "past its settle deadline the shot takes the frame";
  }
}

TEST(ScheduledJobs, BusySaverSkipsShotsAndBusyStorageRetries) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  // These are declared before jobs and so destroyed after it, because the save function uses them
  // on the saver's thread.
  std::mutex m;
  std::condition_variable cv;
  bool hold = true;
  int calls = 0;
  Jobs jobs(host, [&](CaptureHost& h, const saver::Batch& b, const saver::Save& s) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !hold; });
    // Counted under the lock. The first save is job 1's and the second job 2's, so the single busy
    // error falls to job 2, which the retry check below relies on.
    if (++calls == 2) throw storage::busy_error();
    return saver::save(h, b, s);
  });
  // Each job's shot stays with the blocked saver, so the third job finds
  // two batches pending and skips.
  for (int i = 0; i < 3; ++i) {
    ScheduleRequest r = every(dir / (std::string(1, char('a' + i)) + "-{seq}.png"), 2, 100);
    // The starts lie about 150 ms apart, at 0, 150 and 300 ms, so jobs 1 and 2 each have a batch
    // with the saver before job 3 comes due.
    r.first_at_ms += 150 * i;
    jobs.schedule(&cam, r);
  }
  Loop loop{jobs, cam};
  loop.run([&] { return jobs.held()[2].job.skipped > 0; }, 3s);
  // Job 1's second shot falls due after 100 ms while its first is still being saved, yet that wait
  // is not counted as a skip.
  EXPECT_EQ(jobs.held()[0].job.skipped, 0u);
  EXPECT_GE(jobs.held()[2].job.skipped, 1u);
  EXPECT_EQ(host->messages(LogLevel::warn),
            std::vector<std::string>{"Capture job 3 is skipping shots while earlier ones are still being saved"});
  {
    // Changing the flag under the lock keeps the saver thread from checking it, missing the
    // notification and then sleeping on.
    std::lock_guard lock(m);
    hold = false;
  }
  cv.notify_all();
  loop.run([&] { return !jobs.any_active(); }, 10s);
  for (const auto& j : jobs.held())
    EXPECT_EQ(j.job.status, scheduling::JobStatus::complete) << j.job.id << " " << j.job.error.value_or("");
  EXPECT_EQ(jobs.held()[1].job.retries, 1u);  // the second save met a busy store
  bool logged = false;
  for (const auto& w : host->messages(LogLevel::warn)) logged |= w.find("retries at its next interval") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(ScheduledJobs, ScheduleRefusalsCollisionsAndCancelling) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  engine_fixture::Rig rig("");
  camera::Camera* cam = &*rig.camera;
  Jobs jobs(host);
  EXPECT_EQ(failure([&] { jobs.schedule(cam, every("-", 1, 0)); }), "scheduled capture requires a file or directory");
  EXPECT_EQ(failure([&] { jobs.schedule(nullptr, every(dir / "n.png", 1, 0)); }), std::string(kNoCamera));

  ScheduleRequest later = every(dir / "same.png", 1, 0);
  // No loop runs in this test, so nothing comes due and a job stays active until it is cancelled.
  later.first_at_ms = scheduling::now_ms() + 3'600'000;
  jobs.schedule(cam, later);
  EXPECT_EQ(failure([&] { jobs.schedule(cam, later); }),
            "capture output is already scheduled by active job 1: " +
                std::filesystem::canonical(dir.path()).string() +
                "/same.png; choose a different path or cancel that job");
  ScheduleRequest numbered = later;
  numbered.on_exists = naming::OnExists::number;
  jobs.schedule(cam, numbered);  // numbering never collides

  // Jobs 1 and 2 are active already, so these thirty bring the count to 32 and the next request is
  // refused.
  for (int i = 3; i <= 32; ++i) jobs.schedule(cam, every(dir / ("j" + std::to_string(i) + "/"), 2, 3'600'000));
  EXPECT_EQ(failure([&] { jobs.schedule(cam, every(dir / "full.png", 1, 0)); }),
            "capture schedule queue is full (32 active jobs)");
  EXPECT_EQ(json::value_of(jobs.cancel(2)), (json::Value{{"cancelled", 2}}));
  EXPECT_EQ(failure([&] { jobs.cancel(2); }), "capture job is already finished");
  EXPECT_EQ(failure([&] { jobs.cancel(99); }), "capture job not found");
  jobs.schedule(cam, every(dir / "full.png", 1, 0));  // a finished job does not count
  jobs.cancel_all();
  EXPECT_FALSE(jobs.any_active());
  for (int i = 0; i < 140; ++i) {
    jobs.schedule(cam, later);
    jobs.cancel_all();
  }
  EXPECT_EQ(jobs.held().size(), kMaxHeldJobs);
  // Refused requests use up no number: 32 jobs, one more after the cancel and then 140 give 33 +
  // 140 = 173. The newest job is held last, and older finished ones were dropped to keep the
  // limit.
  EXPECT_EQ(jobs.held().back().job.id, 173u);
  EXPECT_EQ(jobs.list().jobs.size(), kMaxHeldJobs);
}

TEST(ScheduledJobs, RetryableErrors) {
  EXPECT_TRUE(is_retryable(storage::busy_error().context("save x")));
  EXPECT_TRUE(is_retryable(Error::os(ETIMEDOUT, "write x")));
  EXPECT_FALSE(is_retryable(Error::os(EACCES, "write x")));
  // The decision rests on the kind of error, not on its wording.
  EXPECT_FALSE(is_retryable(Error("timed out")));
}

TEST(ScheduledJobs, ADisconnectStoresQueuedShotsBeforeCancellingTheRest) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  Jobs jobs(host);
  jobs.schedule(&cam, every(dir / "d/", 5, 30));
  Loop loop{jobs, cam};
  loop.run([&] { return jobs.held()[0].in_flight; }, 3s);
  ASSERT_TRUE(jobs.held()[0].in_flight);
  // The order matters: replacing the saver first picks up the shot in flight, so it counts as
  // captured, and cancel_all then ends what is left of the job.
  jobs.replace_saver();
  jobs.cancel_all();
  const auto& job = jobs.held()[0];
  EXPECT_FALSE(job.in_flight);
  EXPECT_GE(job.job.captured, 1u);
  EXPECT_EQ(job.job.status, scheduling::JobStatus::cancelled);
  EXPECT_EQ(host->saved.size(), job.job.captured);
}

TEST(ScheduledJobs, ACancelledJobCountsTheShotItHadInHand) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  // A slow disk: the shot is still being saved when the cancel comes.
  Jobs jobs(host, [](CaptureHost& h, const saver::Batch& b, const saver::Save& t) {
    std::this_thread::sleep_for(300ms);
    return saver::save(h, b, t);
  });
  jobs.schedule(&cam, every(dir / "c/", 5, 1000));
  Loop loop{jobs, cam};
  loop.run([&] { return jobs.held()[0].in_flight; }, 3s);
  ASSERT_TRUE(jobs.held()[0].in_flight);
  // The save was begun only just before and takes at least 300 ms, so a count of 1 right
  // afterwards shows that cancel waits for it and takes up its outcome before ending the job.
  EXPECT_EQ(json::value_of(jobs.cancel(1)), (json::Value{{"cancelled", 1}}));
  const auto& job = jobs.held()[0].job;
  EXPECT_EQ(job.status, scheduling::JobStatus::cancelled);
  EXPECT_EQ(job.captured, 1u);
  EXPECT_EQ(job.last_file, (std::filesystem::path(dir / "c/") / "frame-000001.png").string());
  EXPECT_EQ(host->jobs[0].captured, 1u);  // published as it ended
}

}  // namespace
}  // namespace rudivedava::engine
