/*
 * Checks the path of a single capture: waiting for a frame, settling the automatic control, naming
 * and storing the file, and recording it. Frames come from the simulator or from a Rig's script,
 * while a Host collects what capture_and_save logs, publishes and records. Most tests read the
 * answer as JSON and compare it with the files and with the Host's lists. The camera has to be
 * started before the capture, which otherwise ends with an error. The last test goes below
 * capture_and_save and drives store_with_retries with a namer that offers only a taken name.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "engine/capture.hpp"
#include "engine/metadata.hpp"
#include "error/error.hpp"
#include "fixture.hpp"
#include "fixtures/files.hpp"
#include "json/codecs.hpp"
#include "storage/manager.hpp"

namespace rudivedava::engine {
namespace {

using engine_fixture::Host;
using engine_fixture::Rig;
using engine_fixture::TempDir;
using engine_fixture::failure;

// The output is given both as the text asked for and as the destination path. The 300 ms time-out
// is short because several tests run into it on purpose; those that need longer set their own.
CaptureRequest request(const std::string& output, std::uint32_t count) {
  CaptureRequest r;
  r.output = output;
  r.destination.path = output;
  r.count = count;
  r.timeout = std::chrono::milliseconds(300);
  return r;
}

TEST(Timeouts, RecognisedKindsDecideBeforeTheText) {
  struct Case {
    Error error;
    bool timeout;
  };
  // A plain Error is judged by its text in any letter case, context included. One with a kind is
  // judged by the kind alone: the usage error mentions --timeout and is none, while "no answer" is
  // one because its category says so.
  const std::vector<Case> cases = {
      {frame_timeout(), true},
      {Error("USB transfer Timed Out"), true},
      {Error("read failed").context("stream timeout"), true},
      {Error::usage("--timeout must be a number"), false},
      {Error(Category::unavailable, "camera timed out"), false},
      {Error(Category::timeout, "no answer"), true},
      {Error("camera is not streaming"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_timeout(c.error), c.timeout) << c.error.text();
}

TEST(SingleCapture, SavesEachFrameWithItsMetadataAndRecordsIt) {
  TempDir dir;
  Host host;
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  cam.start();
  // The trailing slash makes the output a folder, so files get the names frame-000001.png onwards.
  CaptureRequest r = request(dir / "shots/", 3);
  r.context = {{"line", "L1"}};
  json::Value result = json::value_of(capture_and_save(cam, host, r));
  ASSERT_EQ(result["files"].size(), 3u);
  EXPECT_EQ(result["count"], 3);
  EXPECT_EQ(result["context"]["line"], "L1");
  // These keys are left out rather than set to null; no controller was given, so there is no
  // automatic status to report.
  EXPECT_FALSE(result.contains("destination"));
  EXPECT_FALSE(result.contains("auto"));
  const auto& first = result["frames"][0];
  EXPECT_EQ(first["file"], result["files"][0]);
  EXPECT_EQ(first["file"].get<std::string>(), (std::filesystem::path(dir / "shots/") / "frame-000001.png").string());
  EXPECT_EQ(first["pixel_format_name"], "Mono8");
  EXPECT_TRUE(first.contains("settings"));
  std::string png = rdv_fixtures::file_text(first["file"]);
  EXPECT_EQ(first["file_bytes"], png.size());
  // The metadata can be searched as text in the raw PNG bytes, written as compact JSON without
  // spaces.
  EXPECT_NE(png.find("\"rudivedava\":\"0.5.0\""), std::string::npos);
  EXPECT_NE(png.find("\"context\":{\"line\":\"L1\"}"), std::string::npos);

  // Taking the log gives the records together with the number that were lost, which must be 0 for
  // the record of this capture to be complete.
  auto [saved, lost] = host.saved.take();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(lost, 0u);
  const auto& kind = std::get<dataset::SavedCapture>(saved[0].kind);
  EXPECT_EQ(kind.origin, "capture");
  EXPECT_FALSE(kind.job_id);
  EXPECT_EQ(saved[0].context.at("line"), "L1");
  EXPECT_EQ(saved[0].bytes, png.size());
  EXPECT_TRUE(std::filesystem::path(saved[0].path).is_absolute());
  EXPECT_EQ(host.published.size(), 3u);
}

TEST(SingleCapture, AutomaticControlIsGivenItsTurnAndItsStatusReported) {
  TempDir dir;
  Host host;
  camera::Camera cam = engine_fixture::simulator("sim:0");
  // The controller is entered before the camera starts, because it notes whether the camera was
  // streaming at that moment.
  auto controller = auto_::AutoController::enter(cam, 0.5);
  cam.start();  // as the executor does, noting that it was not streaming
  CaptureRequest r = request(dir / "a.png", 1);
  r.controller = &controller;
  r.timeout = std::chrono::milliseconds(2000);
  json::Value result = json::value_of(capture_and_save(cam, host, r));
  ASSERT_TRUE(result.contains("auto"));
  EXPECT_TRUE(result["auto"]["state"].is_string()) << result["auto"].dump();
  EXPECT_GE(host.auto_published, 1);  // the settle wait published the controller's status
  EXPECT_EQ(result["files"].size(), 1u);
}

// A camera in software-trigger mode is captured without waiting for the
// automatic control to settle (its frames come only when triggered): the
// capture says so in the log, and a grab in its answer.
TEST(SingleCapture, ASoftwareTriggeredCameraIsCapturedWithoutASettleWait) {
  TempDir dir;
  Host host;
  Rig rig(engine_fixture::triggerable_body());
  engine_fixture::software_trigger(rig);
  camera::Camera& cam = *rig.camera;
  auto controller = auto_::AutoController::enter(cam, 0.5);
  // The warning and the false auto_settled below mean something only if the control starts out
  // unsettled.
  ASSERT_FALSE(controller.status().settled());
  cam.start();
  // One frame only: a settle wait would have taken it.
  rig.frames(1, 1);
  CaptureRequest r = request(dir / "a.png", 1);
  r.controller = &controller;
  r.timeout = std::chrono::milliseconds(2000);
  json::Value result = json::value_of(capture_and_save(cam, host, r));
  EXPECT_EQ(result["files"].size(), 1u);
  EXPECT_TRUE(engine_fixture::fired(rig));
  EXPECT_EQ(host.messages(LogLevel::warn), std::vector<std::string>{"Auto exposure had not settled; capturing anyway"});

  // The capture used up frame 1, so a new one is queued for the grab, and id 2 shows that it is
  // this one which comes back. wait_frame takes a point in time as its deadline, not a duration.
  rig.frames(2, 1);
  const json::Value grab = wait_frame(false, &controller, cam, host, Clock::now() + std::chrono::milliseconds(2000));
  EXPECT_EQ(grab["frame"]["id"], 2);
  EXPECT_EQ(grab["auto_settled"], false);
}

// The settle wait lasts half the frame's time-out, but never more than 3 s,
// and ends unsettled when no frame came to meter.
TEST(SettleWait, LastsHalfTheBudgetAndAtMostThreeSeconds) {
  struct Case {
    std::chrono::milliseconds budget, waits;
  };
  // Half of 1000 ms is 500 ms. Half of 8000 ms would be 4000 ms, so the limit of 3000 ms applies
  // there.
  for (const Case c : {Case{std::chrono::milliseconds(1000), std::chrono::milliseconds(500)},
                       Case{std::chrono::milliseconds(8000), std::chrono::milliseconds(3000)}}) {
    Host host;
    // No frame is queued, and the script's miss returns at once without waiting. The time measured
    // therefore comes from the settle wait itself, not from the backend.
    Rig rig(engine_fixture::triggerable_body());
    camera::Camera& cam = *rig.camera;
    auto controller = auto_::AutoController::enter(cam, 0.5);
    cam.start();
    const auto start = Clock::now();
    EXPECT_FALSE(settle_auto(host, cam, &controller, c.budget, types::Publish::when_due));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, c.waits - std::chrono::milliseconds(20)) << c.budget.count();
    EXPECT_LT(waited, c.waits + std::chrono::milliseconds(1500)) << c.budget.count();
  }
}

TEST(SingleCapture, StandardOutputWritesNothingAndPublishesTheFrame) {
  Host host;
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  cam.start();
  // An output of "-" stands for standard output: the frame is described and published, but gets no
  // file, no size and no saved record.
  json::Value result = json::value_of(capture_and_save(cam, host, request("-", 1)));
  EXPECT_TRUE(result["files"].empty());
  ASSERT_EQ(result["frames"].size(), 1u);
  EXPECT_FALSE(result["frames"][0].contains("file"));
  EXPECT_FALSE(result["frames"][0].contains("file_bytes"));
  EXPECT_EQ(host.saved.size(), 0u);
  ASSERT_EQ(host.published.size(), 1u);
  // The second value is true when the frame was published with Publish::now rather than when due.
  EXPECT_TRUE(host.published[0].second);
}

TEST(SingleCapture, AFailureAfterSavedFramesNamesWhatWasSaved) {
  struct Case {
    std::uint32_t count;
    std::size_t delivered;
    std::string names;
  };
  // Up to three names are listed and the rest are counted: five saved frames give three names and
  // "2 more".
  const std::vector<Case> cases = {
      {5, 2, "frame-000001.png, frame-000002.png"},
      {6, 5, "frame-000001.png, frame-000002.png, frame-000003.png and 2 more"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Host host;
    Rig rig("");
    rig.camera->start();
    // Fewer frames are queued than asked for. Once the script is empty the next wait ends in a
    // time-out, which is the failure reported after the saved frames.
    rig.frames(1, c.delivered);
    try {
      (void)capture_and_save(*rig.camera, host, request(dir / "run/", c.count));
      ADD_FAILURE() << "capture succeeded";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), fmt::format("saved {} of {} frames to {} ({}) before this failed: frame timeout",
                                      c.delivered, c.count, dir / "run", c.names));
    }
    EXPECT_EQ(host.saved.size(), c.delivered);  // the saved files stay recorded
  }
}

TEST(SingleCapture, AnInterruptEndsTheCaptureWithTheFramesTakenSoFar) {
  for (std::size_t delivered : {std::size_t{0}, std::size_t{2}}) {
    TempDir dir;
    Host host;
    Rig rig("");
    rig.camera->start();
    rig.frames(1, delivered);
    // The interrupt is raised from inside the wait that follows the delivered frames, so it
    // arrives at a known point without a second thread.
    rig.step([&host]() -> types::FrameResult {
      host.interrupt = true;
      return types::frame_miss(types::FrameMissKind::timed_out, "no frame yet");
    });
    // With nothing taken there is no result to give, so the interrupt is an error. Once frames are
    // saved it is a normal answer marked interrupted.
    if (delivered == 0) {
      EXPECT_EQ(failure([&] { (void)capture_and_save(*rig.camera, host, request(dir / "run/", 5)); }),
                "capture interrupted");
      continue;
    }
    const json::Value result = json::value_of(capture_and_save(*rig.camera, host, request(dir / "run/", 5)));
    EXPECT_EQ(result["interrupted"], true);
    // The count stays the 5 asked for; the length of files tells how many were taken.
    EXPECT_EQ(result["count"], 5);
    ASSERT_EQ(result["files"].size(), delivered);
    EXPECT_EQ(result["frames"].size(), delivered);
    EXPECT_EQ(host.saved.size(), delivered);
  }
}

TEST(SingleCapture, LostStreamEndsTheCaptureAtOnce) {
  TempDir dir;
  Host host;
  Rig rig("");
  rig.camera->start();
  // A lost stream is not waited out like a time-out. No frame was saved before it, so the text
  // comes through without the "saved ... of ..." part.
  rig.step([]() -> types::FrameResult { return types::frame_miss(types::FrameMissKind::lost, "stream lost"); });
  try {
    (void)capture_and_save(*rig.camera, host, request(dir / "a.png", 1));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "stream lost");
  }
  // This camera is never started, so the capture is refused for that reason and not for a missing
  // frame.
  Rig idle("");
  try {
    (void)capture_and_save(*idle.camera, host, request(dir / "b.png", 1));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "camera is not streaming");
  }
}

TEST(SingleCapture, AFrameDeliveredAfterItsDeadlineIsNotUsed) {
  TempDir dir;
  Host host;
  Rig rig("");
  rig.camera->start();
  rig.step([]() -> types::FrameResult {
    // The frame takes 150 ms against a time-out of 100 ms. It does arrive, but too late, and must
    // be dropped without leaving a file.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return engine_fixture::mono_frame(1);
  });
  CaptureRequest r = request(dir / "late.png", 1);
  r.timeout = std::chrono::milliseconds(100);
  EXPECT_EQ(failure([&] { (void)capture_and_save(*rig.camera, host, r); }), "frame timeout");
  EXPECT_FALSE(std::filesystem::exists(dir / "late.png"));
}

// Proposes the same taken name whatever it is asked.
class StuckNamer final : public SharedNamer {
 public:
  explicit StuckNamer(std::filesystem::path taken) : taken_(std::move(taken)) {}
  std::filesystem::path candidate(const naming::Plan&, const naming::Values&, naming::OnExists) override {
    ++calls;
    return taken_;
  }
  // Counts the names asked for after the first one, which the caller passes in itself. The test
  // sets it back to 0 between its two cases.
  int calls = 0;

 private:
  std::filesystem::path taken_;
};

TEST(StoreWithRetries, TriesSixtyFourNamesOnlyWhereThePlanAllowsAnother) {
  TempDir dir;
  std::ofstream(dir / "taken.png") << "x";
  Host host;
  StuckNamer namer(dir / "taken.png");
  host.namer_override = &namer;
  types::Frame frame = engine_fixture::mono_frame(1);
  context::Context none;
  storage::StoragePolicy policy;
  destination::Resolved resolved;
  // Stores under taken.png first, whatever the plan says; the output only decides whether another
  // name may be asked for. The target and the facts hold pointers to the locals around this
  // lambda, which therefore have to outlive the call.
  auto store = [&](const std::string& output, bool number) {
    naming::Plan plan(output, 1, "png");
    naming::Values values{"cam", naming::NamingTime::now(), none, 0};
    resolved.path = output;
    StoreTarget target{&resolved, &plan, &values, number, &policy};
    return store_with_retries(host, target, dir / "taken.png", "bytes", SavedFacts{&frame, "png", 0, {}, &none});
  };
  try {
    (void)store(dir / "{seq}.png", false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), fmt::format("no free file name for {} after 64 attempts; choose another output",
                                    naming::Plan(dir / "{seq}.png", 1, "png").describe()));
  }
  // The name passed in is the first attempt, so 64 attempts ask the namer 63 times.
  EXPECT_EQ(namer.calls, 63);
  namer.calls = 0;
  try {
    (void)store(dir / "taken.png", false);
    ADD_FAILURE();
  } catch (const Error& e) {
    // The slash binds tighter than the plus, so dir / "taken.png" is joined first and the result
    // is one text. A fixed name with numbering off has no alternative, hence the namer is never
    // asked.
    EXPECT_TRUE(e.text().starts_with("save " + dir / "taken.png" + ": output already exists")) << e.text();
  }
  EXPECT_EQ(namer.calls, 0);
  EXPECT_EQ(host.saved.size(), 0u);
}

}  // namespace
}  // namespace rudivedava::engine
