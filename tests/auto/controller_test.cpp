/*
 * Takes cameras over with AutoController::enter, steers them with set_balance and set_forward_fps,
 * feeds frames through observe, lets tick write features, and hands the camera back with release.
 * The features a camera offers decide which strategy the tests expect: "software" when exposure
 * can be written, "firmware" when only the camera's own automatics can move it, and "video-mode"
 * when there is just a list of modes. Results are read from the status and from the camera or its
 * raw registers, so a status that disagrees with the device shows up. Reverting is tested against
 * the values present before enter, which is why registers are seeded first.
 */
#include "auto/controller.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "auto/features.hpp"
#include "auto/fixture.hpp"
#include "fixtures/error_of.hpp"
#include "frame/pixel_format.hpp"

namespace rudivedava::auto_ {
namespace {

using auto_fixture::simulator;

// The result is dereferenced unchecked, so this is only for features the camera can read as a
// number.
double number(camera::Camera& cam, std::string_view feature) { return *read_number(cam, feature); }

TEST(AutoController, RefusesKindsAndBalancesItCannotServe) {
  // ADD_FAILURE records a selector that was wrongly accepted and lets the loop go on to the
  // others. The catch is written out, not left to error_of, because the category is checked as
  // well as the text.
  for (const char* selector : {"sim:line", "sim:depth", "sim:thermal"}) {
    camera::Camera cam = simulator(selector);
    try {
      AutoController::enter(cam, 0.5);
      ADD_FAILURE() << selector;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "automatic exposure is not supported for " +
                              std::string(camera_profile::kind_word(cam.info().profile.kind)) + " cameras");
      EXPECT_EQ(e.category(), Category::unsupported);
    }
  }
  camera::Camera cam = simulator("sim:0");
  // NaN is in the list because every ordered comparison with it is false: a check such as "below 0
  // or above 1" alone would let it through.
  for (double balance : {-0.1, 1.5, std::nan("")}) {
    EXPECT_EQ(rdv_fixtures::error_of([&] { AutoController::enter(cam, balance); }),
              "auto balance must be a finite number from 0 (quality) to 1 (frame rate)");
  }
  AutoController c = AutoController::enter(cam, 0.5);
  // The range applies after entry too, so set_balance must refuse 2 with the same words as enter.
  EXPECT_EQ(rdv_fixtures::error_of([&] { c.set_balance(cam, 2); }),
            "auto balance must be a finite number from 0 (quality) to 1 (frame rate)");
  // Zero is refused along with the negatives, and HUGE_VAL stands for infinity, which passes a
  // plain "greater than zero" test.
  for (double fps : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(rdv_fixtures::error_of([&] { c.set_forward_fps(fps); }),
              "forwarding frame rate must be a finite number greater than zero");
  }
}

TEST(AutoController, AForwardingRateBecomesTheTargetOnlyWhenItChanges) {
  camera::Camera cam = simulator("sim:0");
  // Balance 1.0 asks for the full frame rate, 60 on this simulator, so a later 25 can only come
  // from the forwarding rate.
  AutoController c = AutoController::enter(cam, 1.0);
  EXPECT_EQ(c.managed, (std::vector<std::string>{"AcquisitionFrameRate", "ExposureTime", "Gain"}))
      << "what the controller moves is managed from the start";
  EXPECT_EQ(number(cam, "AcquisitionFrameRate"), 60);
  // set_forward_fps is given no camera, so it can only raise replan. The rate reaches the device
  // at the next tick, which also clears the flag.
  c.set_forward_fps(25.0);
  EXPECT_TRUE(c.replan);
  EXPECT_TRUE(c.tick(cam, Clock::now()));
  EXPECT_FALSE(c.replan);
  EXPECT_EQ(number(cam, "AcquisitionFrameRate"), 25);
  EXPECT_EQ(c.status().target_fps, 25.0);
  c.set_forward_fps(25.0);
  EXPECT_FALSE(c.replan) << "the same rate again changes nothing";
  // Dropping the forwarding rate counts as a change: replan is raised again and the next tick
  // returns to the 60 that the balance asks for.
  c.set_forward_fps(std::nullopt);
  EXPECT_TRUE(c.replan);
  c.tick(cam, Clock::now());
  EXPECT_EQ(number(cam, "AcquisitionFrameRate"), 60);
}

TEST(AutoController, KeepsTheNewest64ChangesAndCopiesAsAValue) {
  camera::Camera cam = simulator("sim:0");
  AutoController c = AutoController::enter(cam, 0.5);
  // Each pass flips the frame rate between 60 and 30 and so records at least one change, giving 70
  // or more against the limit. The last pass has i = 69, which is odd, so the newest entry is the
  // step from 60 down to 30 for balance 0.5.
  for (int i = 0; i < 70; ++i) c.set_balance(cam, i % 2 == 0 ? 1.0 : 0.5);
  ASSERT_EQ(c.status().changes.size(), kMaxChanges);
  const AutoChange& last = c.status().changes.back();
  EXPECT_EQ(last.feature, "AcquisitionFrameRate");
  EXPECT_EQ(last.from, json::Value(60.0));
  EXPECT_EQ(last.to, json::Value(30.0));
  EXPECT_EQ(last.reason, "frame rate for balance 0.50");
  EXPECT_EQ(c.written("AcquisitionFrameRate"), json::Value(30.0));
  const AutoController copy = c;  // a checkpoint
  // The original moves on while the copy must keep balance 0.5 and its own list of changes. State
  // shared between the two would show here.
  c.set_balance(cam, 1.0);
  EXPECT_EQ(copy.balance, 0.5);
  EXPECT_EQ(copy.status().changes.back().to, json::Value(30.0));
}

// Makes a uniform test picture. Mono8 takes one byte per pixel, so the 256 bytes must match 16 x
// 16; the meter refuses a frame with less data than its size calls for.
types::Frame gray(std::uint8_t level) {
  types::Frame f;
  f.pixel_format = frame::pfnc::Mono8;
  f.width = f.height = 16;
  f.data.assign(256, level);
  return f;
}

TEST(AutoController, SoftwareControlHoldsTheCameraExposureAutomaticAndRevertsItLast) {
  auto regs = std::make_shared<auto_fixture::Registers>();
  // ExposureTime is locked while ExposureAuto runs, as on many cameras.
  camera::Camera cam = auto_fixture::open(
      auto_fixture::description(
          auto_fixture::float_feature("ExposureTime", 0x40, 10, 1e6, "RW", "<pIsLocked>ExposureAutoReg</pIsLocked>") +
          auto_fixture::enumeration("ExposureAuto", 0x10, {"Off", "Continuous"}) +
          auto_fixture::enumeration("BalanceWhiteAuto", 0x18, {"Off", "Continuous"})),
      regs);
  // Seeded before enter, because these are the values release must bring back: 8000 us, with
  // ExposureAuto at 1, its entry for Continuous.
  regs->f64(0x40, 8000);
  regs->u32(0x10, 1);
  AutoController c = AutoController::enter(cam, 0.5);
  EXPECT_EQ(c.status().strategy, "software");
  EXPECT_EQ(regs->u32(0x10), 0u) << "ExposureAuto held Off";
  EXPECT_EQ(regs->u32(0x18), 1u) << "white balance left to the camera";
  // takeover_values holds what each automatic is set to during control, not what it read before:
  // BalanceWhiteAuto was Off at entry and is listed as Continuous.
  EXPECT_EQ(c.takeover_values, (std::map<std::string, json::Value>{{"ExposureAuto", json::Value("Off")},
                                                                   {"BalanceWhiteAuto", json::Value("Continuous")}}));
  // Level 20 of 255 is about 0.08 of full scale, clearly dark. observe only takes the frame in;
  // the tick that follows writes the exposure, from 8000 to 16000.
  c.observe(gray(20), Clock::now());
  EXPECT_TRUE(c.tick(cam, Clock::now()));
  EXPECT_EQ(regs->f64(0x40), 16000) << "twice the exposure for a dark frame";
  // The order inside release matters. With ExposureAuto back at Continuous first, ExposureTime
  // would be locked and the 8000 could not be written.
  c.release(cam, Release::revert);
  EXPECT_EQ(regs->f64(0x40), 8000) << "written back while ExposureAuto was still Off";
  EXPECT_EQ(regs->u32(0x10), 1u);
  EXPECT_EQ(regs->u32(0x18), 0u);
}

// Exposure the program cannot write, the camera's own automatics offered.
struct FirmwareCamera {
  // Must stay declared ahead of cam: members are initialised in declaration order, and the
  // initialiser of cam uses regs.
  std::shared_ptr<auto_fixture::Registers> regs = std::make_shared<auto_fixture::Registers>();
  camera::Camera cam;
  FirmwareCamera()
      : cam(auto_fixture::open(
            auto_fixture::description(auto_fixture::float_feature("ExposureTime", 0x40, 10, 1e6, "RO") +
                                      auto_fixture::enumeration("ExposureAuto", 0x10, {"Off", "Continuous"}) +
                                      auto_fixture::enumeration("GainAuto", 0x14, {"Off", "Continuous"}) +
                                      auto_fixture::enumeration("BalanceWhiteAuto", 0x18, {"Off", "Continuous"})),
            regs)) {
    regs->f64(0x40, 5000);
    regs->u32(0x18, 1);  // the camera balances white on its own already
  }
};


// Follows one firmware-controlled camera from entry to a settled state, then through both ways of
// leaving. ExposureTime is read-only here, so the controller can only switch the automatics on and
// watch the brightness of the frames it is given.
TEST(AutoControllerFirmware, HandsExposureToTheCameraAndSettlesWhenItStopsMoving) {
  FirmwareCamera fw;
  AutoController c = AutoController::enter(fw.cam, 0.5);
  EXPECT_EQ(c.status().strategy, "firmware");
  EXPECT_EQ(fw.regs->u32(0x10), 1u);
  EXPECT_EQ(fw.regs->u32(0x14), 1u);
  EXPECT_EQ(c.takeover_values.at("ExposureAuto"), json::Value("Continuous"));
  EXPECT_EQ(c.managed, (std::vector<std::string>{"ExposureAuto", "GainAuto", "BalanceWhiteAuto"}));
  int frames = 0;
  // The brightness climbs steeply and then stays within one level, 120 to 121. That flat stretch,
  // not any one value, is what should count as settled.
  for (std::uint8_t level : {40, 90, 120, 121, 121, 120}) {
    c.observe(gray(level), Clock::now());
    c.tick(fw.cam, Clock::now());
    ++frames;
    // Leaving the loop early makes the later count of 6 mean "not before the sixth frame". A
    // controller that never settled would also count 6, so the state is checked as well.
    if (c.status().settled()) break;
  }
  EXPECT_EQ(c.status().state, "stable");
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(c.status().exposure_us, 5000.0) << "the camera's own value is shown";

  // The same bytes under a depth format hold no brightness to meter. not_metered must turn on for
  // such a frame and off again with the next grey one, however dark that is.
  types::Frame depth = gray(1);
  depth.pixel_format = frame::pfnc::Coord3D_C8;
  c.observe(depth, Clock::now());
  EXPECT_TRUE(c.not_metered());
  c.observe(gray(1), Clock::now());
  EXPECT_FALSE(c.not_metered());

  // A copy is released so that c itself stays in control. keep_values leaves the automatics at
  // Off, because a running one would move the values just reached.
  AutoController kept = c;
  kept.release(fw.cam, Release::keep_values);
  EXPECT_EQ(fw.regs->u32(0x10), 0u);
  EXPECT_EQ(fw.regs->u32(0x18), 0u) << "held at Off so the values reached stay";
  AutoController again = AutoController::enter(fw.cam, 0.5);
  // Written straight to the register, behind the controller. Both registers read Off when again
  // was entered, so a 0 after the revert shows that the entry value was written back.
  fw.regs->u32(0x18, 1);
  again.release(fw.cam, Release::revert);
  EXPECT_EQ(fw.regs->u32(0x10), 0u);
  EXPECT_EQ(fw.regs->u32(0x18), 0u) << "the value at entry comes back";
}

// The camera meters, but within limits the balance sets: towards quality
// its exposure may reach the frame period of half the rate and its gain
// half its range; towards frame rate one period of twice the rate and all
// of the gain. Leaving with revert puts the limits back.
TEST(AutoControllerFirmware, TheBalanceSetsTheCamerasOwnExposureAndGainLimits) {
  struct Case {
    const char* exposure_limit;
    const char* gain_limit;
  };
  // The same two limits appear under two naming schemes, and the whole sequence must hold for
  // both. SCOPED_TRACE says which scheme failed.
  for (const Case names : {Case{"AutoExposureTimeUpperLimit", "AutoGainUpperLimit"}, Case{"ExposureAutoMax", "GainAutoMax"}}) {
    SCOPED_TRACE(names.exposure_limit);
    auto regs = std::make_shared<auto_fixture::Registers>();
    camera::Camera cam = auto_fixture::open(
        auto_fixture::description(
            auto_fixture::float_feature("ExposureTime", 0x40, 10, 1e6, "RO") +
            auto_fixture::float_feature("AcquisitionFrameRate", 0x48, 1, 120) +
            auto_fixture::float_feature(names.exposure_limit, 0x60, 10, 1e6) +
            auto_fixture::float_feature(names.gain_limit, 0x68, 0, 24) +
            auto_fixture::enumeration("ExposureAuto", 0x10, {"Off", "Continuous"}) +
            auto_fixture::enumeration("GainAuto", 0x14, {"Off", "Continuous"})),
        regs);
    regs->f64(0x40, 5000);
    regs->f64(0x48, 30);
    // 200000 and 6 differ from what either balance produces, so finding them after release can
    // only mean they were restored.
    regs->f64(0x60, 200000);
    regs->f64(0x68, 6);

    AutoController c = AutoController::enter(cam, 0);
    ASSERT_EQ(c.status().strategy, "firmware");
    // Half of 30 fps is 15 fps, and 1000000 / 15 = 66666.7 us, cut down to 66666 so that the
    // exposure still fits the period.
    EXPECT_EQ(regs->f64(0x60), 66666) << "the period at 15 fps, the lowest rate quality allows";
    EXPECT_EQ(regs->f64(0x68), 12) << "half the gain range";
    EXPECT_EQ(regs->f64(0x48), 30);
    ASSERT_TRUE(c.status().exposure_limits_us);
    // The lower ends, 10 us and 0 dB, come from the features' own minimums; only the upper ends
    // follow the balance.
    EXPECT_EQ(*c.status().exposure_limits_us, (Limits{10, 66666}));
    EXPECT_EQ(c.status().gain_limits_db, (Limits{0, 12}));
    EXPECT_NE(std::find(c.managed.begin(), c.managed.end(), names.exposure_limit), c.managed.end());

    c.set_balance(cam, 1);
    EXPECT_EQ(regs->f64(0x48), 60);
    // Twice 30 fps is 60 fps: 1000000 / 60 = 16666.7, again cut down. Rounded up, an exposure
    // could outlast the frame period and slow the camera.
    EXPECT_EQ(regs->f64(0x60), 16666) << "one period at 60 fps, so the rate holds";
    EXPECT_EQ(regs->f64(0x68), 24);

    c.release(cam, Release::revert);
    EXPECT_EQ(regs->f64(0x60), 200000);
    EXPECT_EQ(regs->f64(0x68), 6);
  }
}

// The register holds the position of the chosen mode in the list. Quality picks 1, 1920x1080@30,
// and frame rate picks 2, 640x480@120. The entry 320x240 states no rate and must win neither
// choice. Position 0 was set at entry, so revert returns to it.
TEST(AutoControllerVideoMode, PicksTheLargestPictureForQualityAndTheFastestForFrameRate) {
  auto regs = std::make_shared<auto_fixture::Registers>();
  camera::Camera cam = auto_fixture::open(
      auto_fixture::description(
          auto_fixture::enumeration("VideoMode", 0x10, {"1280x720@60", "1920x1080@30", "640x480@120", "320x240"})),
      regs);
  AutoController c = AutoController::enter(cam, 0.0);
  EXPECT_EQ(c.status().strategy, "video-mode");
  EXPECT_EQ(c.status().state, "stable");
  c.choose_video_mode(cam);
  EXPECT_EQ(regs->u32(0x10), 1u);
  c.set_balance(cam, 1.0);
  c.choose_video_mode(cam);
  EXPECT_EQ(regs->u32(0x10), 2u);
  EXPECT_EQ(c.status().changes.back().reason, "video mode for balance 1.00");
  c.release(cam, Release::revert);
  EXPECT_EQ(regs->u32(0x10), 0u);
}

}  // namespace
}  // namespace rudivedava::auto_
