// Captures, scheduled jobs and timed recordings through the whole engine:
// operations submitted to a worker, files checked on disk and in the
// saved-files log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine/worker/fixture.hpp"
#include "fixtures/ffmpeg.hpp"
#include "fixtures/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace rdv = rudivedava;
namespace types = rudivedava::types;
using rudivedava::Error;

// Polls every 20 ms and tests the condition before the clock, so it runs at least once even with a
// zero limit. A condition that turns true during the last sleep still counts, and the call can
// overrun the limit by one sleep.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(WorkerCaptures, ACaptureAndAScheduledJobEndInSavedFiles) {
  engine_fixture::StorageState state;
  rdv_fixtures::TempDir out;
  engine_fixture::Worker w;
  w.ok(R"({"op":"connect","camera":"sim:mono","timeout_ms":2000})");
  const std::string dir = out.path().string();
  auto captured = w.ok(R"({"op":"capture","output":")" + dir + R"(/single/","count":2,"timeout_ms":2000,"format":"png"})");
  EXPECT_EQ(captured["files"].size(), 2u);
  EXPECT_FALSE(w.snapshot().streaming);  // started for the capture only
  EXPECT_EQ(w.log_messages("info").back(), "Captured 2 frame(s)");

  // The reply carries only the accepted job and its id; the three shots are taken afterwards, 150
  // ms apart, so the test has to poll for the end.
  auto job = w.ok(R"({"op":"schedule","output":")" + dir +
                  R"(/timed/","count":3,"timeout_ms":2000,"format":"png","first_at_ms":0,"interval_ms":150})")["job"];
  const std::uint64_t id = job["id"];
  EXPECT_TRUE(eventually([&] {
    auto jobs = w.snapshot().jobs;
    return !jobs.empty() && jobs[0].status == rudivedava::scheduling::JobStatus::complete;
  }, 10s)) << w.ok(R"({"op":"jobs"})").dump();
  // The stream stops separately from the job's completion, so this needs its own wait rather than
  // a check on the snapshot above.
  EXPECT_TRUE(eventually([&] { return !w.snapshot().streaming; }, 3s));

  auto [saved, lost] = w.handle->saved.take();
  // Two files from the capture and three from the job, in the order they were saved: entries 0 and
  // 1, then 2 to 4. The assert keeps the indexing below within bounds.
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(std::get<rdv::dataset::SavedCapture>(saved[0].kind).origin, "capture");
  for (std::size_t i = 2; i < 5; ++i) {
    const auto& kind = std::get<rdv::dataset::SavedCapture>(saved[i].kind);
    EXPECT_EQ(kind.origin, "schedule");
    EXPECT_EQ(kind.job_id, id);
    EXPECT_TRUE(std::filesystem::exists(saved[i].path));
  }
  // A finished job is still known by its id, so cancelling it is refused with its own message.
  EXPECT_EQ(w.fails(R"({"op":"cancel_job","id":)" + std::to_string(id) + "}"), "capture job is already finished");
}

TEST(WorkerCaptures, ATimedRecordingEndsOnItsOwnAndIsSaved) {
  engine_fixture::StorageState state;
  rdv_fixtures::TempDir out;
  engine_fixture::Worker w;
  w.ok(R"({"op":"connect","camera":"sim:mono","timeout_ms":2000})");
  const std::string path = (out.path() / "take.mkv").string();
  // The reply comes while the recording is still running, which is why the next snapshot can still
  // show its path.
  auto reply = w.ok(R"({"op":"forward","output":")" + path +
                    R"(","codec":"h264","encoder":"libx264","fps":10,"bitrate":"1M","duration_ms":1500})");
  EXPECT_EQ(reply["path"], path);
  EXPECT_EQ(w.snapshot().recording_path, path);
  // No stop is sent: the id clears once the 1500 ms are over. The log, the progress and the file
  // are read only after that.
  EXPECT_TRUE(eventually([&] { return !w.snapshot().forwarding_id; }, 10s));
  auto logs = w.log_messages("info");
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Recording finished after 1 s 500 ms"), logs.end())
      << (logs.empty() ? "" : logs.back());
  // The progress outlives the recording, whose id is already gone here.
  auto progress = w.snapshot().forwarding_progress;
  ASSERT_TRUE(progress && progress->recording);
  EXPECT_EQ(progress->recording->path, path);
  auto [saved, lost] = w.handle->saved.take();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, path);
  EXPECT_TRUE(std::holds_alternative<rdv::dataset::SavedRecording>(saved[0].kind));
  EXPECT_EQ(rdv_fixtures::video_codec(path), "h264\n");
}

// The scanner transport gives the scripted camera triggered shots. With an empty script each frame
// wait times out after at most 20 ms, so a job allowed 60000 ms stays running until the test
// pushes a step.
TEST(WorkerCaptures, AScannerWaitingForItsScheduledPageRefusesCapturesAndFailsItsJobWithTheStream) {
  engine_fixture::StorageState state;
  rdv_fixtures::TempDir out;
  engine_fixture::Options options;
  options.scripted_transport = types::Transport::of("scanner");
  engine_fixture::Worker w(std::move(options));
  w.ok(R"({"op":"connect","camera":"script:a","timeout_ms":100})");
  const std::string dir = out.path().string();
  w.ok(R"({"op":"schedule","output":")" + dir +
       R"(/pages/","count":1,"timeout_ms":60000,"format":"png","first_at_ms":0,"interval_ms":0})");
  // The capture must not be sent before the job runs, or it could be accepted instead of refused.
  ASSERT_TRUE(eventually([&] {
    auto jobs = w.snapshot().jobs;
    return !jobs.empty() && jobs[0].status == rudivedava::scheduling::JobStatus::running;
  }, 3s));
  EXPECT_EQ(w.fails(R"({"op":"capture","output":")" + dir + R"(/now.png","count":1,"timeout_ms":1000,"format":"png"})"),
            "scanner is busy with a scheduled scan; wait for it to finish or cancel the capture job first");

  // The next frame wait takes this step off the script and throws out of the backend, in the
  // middle of the scheduled shot.
  w.script->push([](types::Duration) -> types::FrameResult { throw Error("paper jam"); });
  ASSERT_TRUE(eventually([&] { return w.snapshot().jobs[0].status == rudivedava::scheduling::JobStatus::failed; }, 3s));
  EXPECT_EQ(w.snapshot().jobs[0].error, "paper jam");
  auto errors = w.log_messages("error");
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Capture job 1 failed: paper jam"), errors.end());
  EXPECT_TRUE(eventually([&] { return !w.snapshot().streaming; }, 3s));
}

}  // namespace
