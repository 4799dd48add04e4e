/*
 * Closes the loop between a simulated camera and the automatic exposure controller: each frame is
 * metered, the controller acts on the camera, and a later frame shows the effect. run() repeats
 * this until the status settles or the frame budget is spent, and counts how often the exposure
 * value turned back. Each test sets its starting condition, enters the controller and only then
 * starts the camera. The checks cover where the loop settles, how the balance divides the work
 * between exposure, gain and frame rate, and what release() leaves on the camera.
 */
#include "auto/controller.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "auto/features.hpp"
#include "auto/fixture.hpp"

namespace rudivedava::auto_ {
namespace {

using namespace std::chrono_literals;
using auto_fixture::simulator;

// The feature must exist and be numeric, because the result is dereferenced directly.
double number(camera::Camera& cam, std::string_view feature) { return *read_number(cam, feature); }

struct Trace {
  int frames = 0;  // from the first metered frame to the one after which the state settled
  int reversals = 0;
  std::string state;
};

// Frames and ticks in the order of the worker loop, until the state settles
// or the budget ends. A reversal is a change of the exposure value (exposure
// times gain) against the direction of the one before.
Trace run(camera::Camera& cam, AutoController& c, int budget) {
  Trace t;
  // Gain in dB becomes a factor of 10^(gain/20), so 1000 µs at 20 dB counts as 10000. A value
  // missing from the status counts as 0.
  auto value = [&] { return c.status().exposure_us.value_or(0) * std::pow(10, c.status().gain_db.value_or(0) / 20); };
  double last = value();
  int direction = 0;
  for (int i = 0; i < budget; ++i) {
    const types::Frame f = types::take(cam.backend().next_frame(2s));
    // observe() comes before tick() so that the tick can act on the frame just metered.
    c.observe(f, Clock::now());
    c.tick(cam, Clock::now());
    ++t.frames;
    const double now = value();
    // Changes below one part in 10^9 are rounding noise and leave last and direction alone. The
    // first real change only sets the direction: 100, 120, 110 counts as one reversal, at the last
    // step.
    if (std::abs(now - last) > 1e-9 * last) {
      const int d = now > last ? 1 : -1;
      if (direction != 0 && d != direction) ++t.reversals;
      direction = d;
      last = now;
    }
    // Stored before the exit check, so a run that uses up its budget reports the last unsettled
    // state and fails the comparison with "stable".
    t.state = c.status().state;
    if (c.status().settled()) break;
  }
  return t;
}

TEST(AutoControllerLoop, DarkAndBrightStartsSettleWithoutReversing) {
  for (double start : {1000.0, 100000.0}) {
    for (double balance : {0.0, 0.5, 1.0}) {
      camera::Camera cam = simulator("sim:0");
      cam.set("ExposureTime", value_text(json::Value(start)));
      AutoController c = AutoController::enter(cam, balance);
      EXPECT_EQ(c.status().strategy, "software");
      cam.start();
      const Trace t = run(cam, c, 40);
      EXPECT_EQ(t.state, "stable") << start << " µs at balance " << balance;
      EXPECT_LE(t.frames, 16) << start << " µs at balance " << balance;
      EXPECT_EQ(t.reversals, 0) << start << " µs at balance " << balance;
      // Six percent either way: a target of 100 would accept 94 to 106.
      EXPECT_NEAR(*c.status().brightness, kTargetMean, kTargetMean * 0.06) << start << " " << balance;
    }
  }
}

TEST(AutoControllerLoop, ADimSceneAtTheCapsIsLimited) {
  camera::Camera cam = simulator("sim:microscope");
  cam.set("IlluminationIntensity", "1");
  AutoController c = AutoController::enter(cam, 1.0);
  cam.start();
  const Trace t = run(cam, c, 40);
  EXPECT_EQ(t.state, "limited");
  EXPECT_EQ(t.reversals, 0);
  ASSERT_TRUE(c.status().exposure_limits_us && c.status().gain_limits_db);
  EXPECT_NEAR(*c.status().exposure_us, c.status().exposure_limits_us->high, 1.0);
  EXPECT_DOUBLE_EQ(*c.status().gain_db, 24.0) << "all of the gain at balance 1";
}

TEST(AutoControllerLoop, TheBalanceTradesExposureAgainstFrameRate) {
  struct Result {
    double exposure, gain, fps;
  };
  auto settle = [](double balance) {
    camera::Camera cam = simulator("sim:microscope");
    cam.set("IlluminationIntensity", "25");  // needs four times the exposure of a full light
    AutoController c = AutoController::enter(cam, balance);
    cam.start();
    EXPECT_EQ(run(cam, c, 40).state, "stable") << balance;
    // Read from the camera, not from the controller's status, so the test sees what was really
    // applied.
    return Result{number(cam, "ExposureTime"), number(cam, "Gain"), number(cam, "AcquisitionFrameRate")};
  };
  const Result quality = settle(0), rate = settle(1);
  EXPECT_GT(quality.exposure, 30000);
  EXPECT_DOUBLE_EQ(quality.gain, 0) << "quality uses exposure and a slower rate before gain";
  EXPECT_LT(quality.fps, 30);
  // At 60 frames per second a frame lasts 1e6 / 60, about 16667 µs, and the exposure has to fit
  // into it. The extra 1 allows for rounding.
  EXPECT_LE(rate.exposure, 1e6 / 60 + 1);
  EXPECT_GT(rate.gain, 0);
  EXPECT_DOUBLE_EQ(rate.fps, 60) << "twice the rate at entry";
}

TEST(AutoControllerLoop, ReleaseKeepsTheReachedValuesOrRevertsToTheEntryValues) {
  for (bool revert : {false, true}) {
    camera::Camera cam = simulator("sim:0");
    // Set before enter(), because this is the entry value that a revert must bring back.
    cam.set("ExposureTime", "1000");
    AutoController c = AutoController::enter(cam, 1.0);
    cam.start();
    run(cam, c, 40);
    const double reached = number(cam, "ExposureTime");
    // The reached values must differ from the entry values, 1000 µs here and 30 frames per second
    // below, or keeping and reverting would look the same.
    ASSERT_GT(reached, 5000);
    ASSERT_EQ(number(cam, "AcquisitionFrameRate"), 60);
    c.release(cam, revert ? Release::revert : Release::keep_values);
    EXPECT_EQ(number(cam, "ExposureTime"), revert ? 1000 : reached) << revert;
    EXPECT_EQ(number(cam, "AcquisitionFrameRate"), revert ? 30 : 60) << revert;
    // Expected in both modes, so this line does not tell them apart.
    EXPECT_EQ(number(cam, "Gain"), 0);
  }
}

}  // namespace
}  // namespace rudivedava::auto_
