// When a screenshot run arms, with the clock passed in.
#include "gui/scene/readiness.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scene {
namespace {

using std::chrono::milliseconds;

// Checks the decision to wait, start the cameras or arm as a function of one plain input record,
// with the time supplied as a field. The main table starts from inputs that just satisfy the
// conditions and changes them per case, so a wrong answer points at one rule. The last test covers
// the separate check whose result feeds the analytics condition.
const Instant t0 = Instant{} + std::chrono::hours(1);

// Sits just inside the limits: one camera has exactly the three frames needed, and now is 1 ms
// past the 1600 ms settle time, which must be exceeded and not merely reached.
ReadinessInputs streaming_two() {
  ReadinessInputs in;
  in.expected_cameras = 2;
  in.cameras = {{"sim:0", true, 3}, {"sim:1", true, 40}};
  in.cameras_started_at = t0;
  in.now = t0 + milliseconds(1601);
  return in;
}

TEST(Readiness, ArmsOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* what;
    void (*change)(ReadinessInputs&);
    Readiness expect;
  };
  // Pending operations block only beyond the held ones: 1 pending with none held waits, 2 pending
  // with 2 held arms.
  const Case cases[] = {
      {"every camera streaming with three frames, 1.6 s after starting", [](ReadinessInputs&) {}, Readiness::arm},
      {"exactly 1.6 s is not yet", [](ReadinessInputs& in) { in.now = t0 + milliseconds(1600); }, Readiness::wait},
      {"a camera with two frames", [](ReadinessInputs& in) { in.cameras[0].frames = 2; }, Readiness::wait},
      {"a camera not streaming", [](ReadinessInputs& in) { in.cameras[1].streaming = false; }, Readiness::wait},
      {"a camera still connecting", [](ReadinessInputs& in) { in.cameras.pop_back(); }, Readiness::wait},
      {"cameras not started yet", [](ReadinessInputs& in) { in.cameras_started_at.reset(); },
       Readiness::start_cameras},
      {"not started and still connecting",
       [](ReadinessInputs& in) {
         // Both conditions fail here, and the missing camera wins: the answer is wait, not
         // start_cameras.
         in.cameras_started_at.reset();
         in.cameras.pop_back();
       },
       Readiness::wait},
      {"an operation in flight", [](ReadinessInputs& in) { in.pending = 1; }, Readiness::wait},
      {"only held operations", [](ReadinessInputs& in) { in.pending = in.held_replies = 2; }, Readiness::arm},
      {"a running sequence waives the idle check",
       [](ReadinessInputs& in) {
         in.pending = 1;
         in.sequence_started = true;
       },
       Readiness::arm},
      {"the frame is not due", [](ReadinessInputs& in) { in.frame_ready = false; }, Readiness::wait},
      {"analytics without values", [](ReadinessInputs& in) { in.analytics_ready = false; }, Readiness::wait},
  };
  for (const Case& k : cases) {
    // Built anew for each case, so one change cannot leak into the next.
    ReadinessInputs in = streaming_two();
    k.change(in);
    EXPECT_EQ(readiness(in), k.expect) << k.what;
  }
}

TEST(Readiness, TheWelcomeSceneArmsWithoutCameras) {
  // No cameras are expected or listed, so only the start time and the settle time stand between
  // these inputs and arming.
  ReadinessInputs in;
  in.now = t0;
  EXPECT_EQ(readiness(in), Readiness::start_cameras);  // starting nobody still waits out the settle time
  in.cameras_started_at = t0;
  in.now = t0 + milliseconds(1601);
  EXPECT_EQ(readiness(in), Readiness::arm);
}

// Only one combination holds the run back: the sheet open, on its charts, and the charts not
// settled.
TEST(Readiness, TheAnalyticsSheetIsReadyUnlessItsChartsHaveNothingYet) {
  using analytics::Page;
  struct Case {
    const char* what;
    analytics::Sheet sheet;
    bool settled;
    bool ready;
  } cases[] = {
      {"closed", {false, Page::charts}, false, true},
      {"on its measurements", {true, Page::measurements}, false, true},
      {"charts still loading", {true, Page::charts}, false, false},
      {"charts settled", {true, Page::charts}, true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(analytics_ready(c.sheet, c.settled), c.ready) << c.what;
}

}  // namespace
}  // namespace rudivedava::gui::scene
