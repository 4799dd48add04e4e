// The performance sentences: which override is named, which protection
// subject wins, and when a thinned preview is labelled; and the keeping-up
// watch on a clock the tests step: its thresholds, hold, hint, back-off
// and recovery.
#include "gui/performance/performance.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::performance {
namespace {

using efficiency::Decision;
using efficiency::Mode;
using prefs::Performance;

TEST(PerformanceTexts, OverrideNotes) {
  struct Case {
    Performance chosen;
    Decision state;
    std::optional<std::string> note;
  };
  for (const auto& c : std::vector<Case>{
           {Performance::smooth, {{}, false, Mode::Smooth}, std::nullopt},
           {Performance::smooth, {{"set by --efficiency efficient"}, true, Mode::Efficient},
            "Efficient is set by --efficiency efficient, which overrides Settings › Performance."},
           // "set by" speaks even when the choice matches.
           {Performance::efficient, {{"set by RUDIVEDAVA_EFFICIENCY=efficient"}, true, Mode::Efficient},
            "Efficient is set by RUDIVEDAVA_EFFICIENCY=efficient, which overrides Settings › Performance."},
           {Performance::automatic, {{"set by"}, false, Mode::Smooth},
            "The command line or RUDIVEDAVA_EFFICIENCY overrides Settings › Performance; Smooth is in use."},
       }) {
    EXPECT_EQ(override_note(c.chosen, c.state, "Settings › Performance"), c.note);
  }
}

TEST(PerformanceTexts, ProtectionSubjects) {
  EXPECT_EQ(protection_text(Performance::smooth, {{}, false, Mode::Smooth}), std::nullopt);
  EXPECT_EQ(protection_text(Performance::smooth, {{"set by RUDIVEDAVA_EFFICIENCY=efficient"}, true, Mode::Efficient}),
            "The Efficient override limits preview drawing to at most 15 fps.");
  EXPECT_EQ(protection_text(Performance::efficient, {{}, true, Mode::Efficient}),
            "Your Efficient setting limits preview drawing to at most 15 fps.");
  EXPECT_EQ(protection_text(Performance::automatic, {{"software rendering", "the preview fell behind"}, true, Mode::Auto}),
            "Automatic protection after the preview fell behind limits preview drawing to at most 15 fps.");
  EXPECT_EQ(protection_text(Performance::automatic, {{"2 CPU cores"}, true, Mode::Auto}),
            "Automatic preview protection limits preview drawing to at most 15 fps.");
}

TEST(PerformanceTexts, FallingBehindAndThePreviewLabel) {
  const std::string start =
      "This computer is drawing fewer frames than the camera sends. Preview skips are separate from camera frame loss.";
  EXPECT_EQ(falling_behind_note(Performance::automatic, {{}, true, Mode::Auto}), start + " Efficient mode is on.");
  EXPECT_EQ(falling_behind_note(Performance::automatic, {{}, false, Mode::Auto}),
            start + " Use Efficient mode to lower the load.");
  Keeping k;
  EXPECT_EQ(preview_label(nullptr, 30.0), std::nullopt);
  EXPECT_EQ(preview_label(&k, 30.0), std::nullopt);
  k.behind = true;
  k.rate = 9;
  EXPECT_EQ(preview_label(&k, 30.0), "Preview 9 of 30 fps");
  EXPECT_EQ(preview_label(&k, std::nullopt), std::nullopt);
}

TEST(ApplySetting, EachChangeReachesTheProcessOnceAndForgetsThePreviewFellBehind) {
  const efficiency::HostFacts roomy{.cpu_cores = 8};
  efficiency::State process({nullptr, [&]() -> const efficiency::HostFacts& { return roomy; }});
  Applied applied;
  apply_setting(process, prefs::Performance::automatic, applied);  // the first pass records only
  ASSERT_TRUE(applied.state);
  EXPECT_FALSE(applied.state->efficient);

  process.hint(kFellBehind);
  EXPECT_TRUE(process.efficient());  // Automatic protects a preview that falls behind
  apply_setting(process, prefs::Performance::efficient, applied);
  EXPECT_EQ(applied.state->mode, efficiency::Mode::Efficient);
  EXPECT_TRUE(applied.state->efficient);
  apply_setting(process, prefs::Performance::smooth, applied);
  EXPECT_FALSE(applied.state->efficient);

  // Back to Automatic: the old hint is gone, so it decides afresh.
  apply_setting(process, prefs::Performance::automatic, applied);
  EXPECT_FALSE(applied.state->efficient);
  EXPECT_FALSE(process.efficient());

  // The same setting again is not a change: a hint since then stays.
  process.hint(kFellBehind);
  apply_setting(process, prefs::Performance::automatic, applied);
  EXPECT_FALSE(applied.state->efficient);  // not read again
  EXPECT_TRUE(process.efficient());
}

using namespace std::chrono_literals;

// One window's watch of one camera, evaluated once a second.
struct Watching {
  efficiency::HostFacts roomy{.cpu_cores = 8};
  efficiency::State process{{nullptr, [this]() -> const efficiency::HostFacts& { return roomy; }}};
  Watch watch;
  Instant now{std::chrono::seconds(100)};
  std::vector<Watched> cameras{{"sim:0", 30}};
  std::chrono::nanoseconds interval{16'666'667};
  bool judging = true;
  std::vector<std::optional<Announcement>> said;

  Watching() { step(0, 0s); }  // the first tick starts the evaluation interval
  // One tick `after` the last, with `frames` drawn of the first camera.
  void step(std::uint32_t frames, std::chrono::nanoseconds after = 1s) {
    now += after;
    std::vector<std::pair<std::string, std::uint32_t>> drawn;
    if (frames && !cameras.empty()) drawn.emplace_back(cameras[0].camera, frames);
    said.push_back(keep_up(watch, process, {now, cameras, drawn, judging, interval}));
  }
  // `seconds` evaluations at `fps` drawn; whether the camera is behind after each.
  std::vector<bool> seconds(int seconds, std::uint32_t fps) {
    std::vector<bool> out;
    for (int i = 0; i < seconds; ++i) {
      step(fps);
      out.push_back(watch.keeping.at("sim:0").behind);
    }
    return out;
  }
  bool hinted() {
    const auto r = process.current().reasons;
    return std::find(r.begin(), r.end(), kFellBehind) != r.end();
  }
};

TEST(KeepingUp, TheDrawnRateIsJudgedAgainstTheExpectedRateWithAThreeSecondHold) {
  struct Case {
    const char* what;
    double camera_fps;
    std::chrono::nanoseconds interval;
    std::uint32_t drawn;
    std::vector<bool> behind;
  };
  const std::vector<bool> never(6, false), from_fourth{false, false, false, true, true, true};
  for (const auto& c : std::vector<Case>{
           {"a camera below 5 fps is never judged", 4, 16'666'667ns, 0, never},
           {"80 % keeps up", 30, 16'666'667ns, 24, never},
           {"below 80 % falls behind once it held 3 s", 30, 16'666'667ns, 23, from_fourth},
           {"nothing drawn at all falls behind", 30, 16'666'667ns, 0, from_fourth},
           // At most 15 preview frames a second: 12 of 15 keeps up, 11 does not.
           {"the preview's own limit caps the expected rate", 30, 66'667'000ns, 12, never},
           {"below 80 % of the capped rate", 30, 66'667'000ns, 11, from_fourth},
           {"a zero interval leaves the camera's rate", 30, 0ns, 23, from_fourth},
       }) {
    Watching run;
    run.cameras[0].fps = c.camera_fps;
    run.interval = c.interval;
    EXPECT_EQ(run.seconds(6, c.drawn), c.behind) << c.what;
    EXPECT_DOUBLE_EQ(run.watch.keeping.at("sim:0").rate, c.drawn) << c.what;
  }
}

TEST(KeepingUp, ABehindPreviewKeepsUpAgainOnlyAfterThreeSecondsAtNinetyPercent) {
  Watching run;
  run.seconds(4, 10);
  ASSERT_TRUE(run.watch.keeping.at("sim:0").behind);
  // Between 80 % and 90 %: still behind, however long.
  EXPECT_EQ(run.seconds(6, 26), std::vector<bool>(6, true));
  EXPECT_EQ(run.seconds(4, 27), (std::vector<bool>{true, true, true, false}));
  // A rate that swings across the threshold restarts the hold each time: no flapping.
  std::vector<bool> flips;
  for (int i = 0; i < 8; ++i) {
    run.step(i % 2 ? 30 : 20);
    flips.push_back(run.watch.keeping.at("sim:0").behind);
  }
  EXPECT_EQ(flips, std::vector<bool>(8, false));
}

TEST(KeepingUp, OnlyWholeSecondsAreEvaluatedAndTheirFramesAddUp) {
  Watching run;
  run.step(10, 400ms);
  run.step(10, 400ms);
  EXPECT_EQ(run.watch.keeping.at("sim:0").frames, 20u);
  EXPECT_DOUBLE_EQ(run.watch.keeping.at("sim:0").rate, 0);
  run.step(10, 450ms);  // 1.25 s since the evaluation began
  EXPECT_EQ(run.watch.keeping.at("sim:0").frames, 0u);
  EXPECT_DOUBLE_EQ(run.watch.keeping.at("sim:0").rate, 24);
}

TEST(KeepingUp, AWindowThatMayNotJudgeNeitherFlipsNorRecovers) {
  Watching run;
  run.judging = false;
  EXPECT_EQ(run.seconds(6, 0), std::vector<bool>(6, false));
  EXPECT_FALSE(run.watch.keeping.at("sim:0").since);
  // Half a hold, then the window is hidden: the hold starts again when it is back.
  run.judging = true;
  run.seconds(2, 0);
  run.judging = false;
  run.seconds(1, 0);
  run.judging = true;
  EXPECT_EQ(run.seconds(4, 0), (std::vector<bool>{false, false, false, true}));
  ASSERT_TRUE(run.watch.fell_behind);
  // The hint's recovery time passes only while the window may judge.
  run.seconds(4, 30);
  ASSERT_FALSE(run.watch.keeping.at("sim:0").behind);
  const auto kept = run.watch.kept_up_for;
  run.judging = false;
  run.seconds(300, 30);
  EXPECT_EQ(run.watch.kept_up_for, kept);
  EXPECT_TRUE(run.watch.fell_behind);
  EXPECT_TRUE(run.hinted());
}

TEST(KeepingUp, AutomaticGivesTheHintAndAnnouncesTheSwitchOnce) {
  Watching run;
  run.seconds(4, 5);
  ASSERT_TRUE(run.said.back());
  EXPECT_EQ(run.said.back()->text, "Switched to Efficient mode because this computer was falling behind");
  EXPECT_EQ(run.said.back()->detail,
            "Saved image quality and recording settings stay unchanged. Frame delivery reports any losses. "
            "Settings › Performance can choose Smooth again.");
  EXPECT_TRUE(run.hinted());
  EXPECT_TRUE(run.process.current().efficient);
  EXPECT_EQ(run.watch.fell_behind, std::vector<std::string>{"sim:0"});
  ASSERT_TRUE(run.watch.efficiency_seen);
  EXPECT_TRUE(run.watch.efficiency_seen->efficient);
  // Withdrawn and given again: not announced again in this window.
  run.seconds(3, 30);
  run.seconds(121, 30);
  ASSERT_FALSE(run.watch.fell_behind);
  EXPECT_FALSE(run.hinted());
  run.seconds(4, 5);
  EXPECT_TRUE(run.hinted());
  const auto announced = std::count_if(run.said.begin(), run.said.end(), [](const auto& a) { return a.has_value(); });
  EXPECT_EQ(announced, 1);
}

TEST(KeepingUp, NoAutomaticHintUnderAChosenModeAndNoNoticeWhenAlreadyEfficient) {
  for (auto mode : {Mode::Smooth, Mode::Efficient}) {
    Watching run;
    run.process.set_desktop_setting(mode);
    run.seconds(6, 0);
    EXPECT_TRUE(run.watch.keeping.at("sim:0").behind) << "the preview is still judged";
    EXPECT_FALSE(run.watch.fell_behind);
    EXPECT_FALSE(run.hinted());
  }
  // Efficient already for another reason: the hint is given, nothing is said.
  Watching run;
  run.process.hint(kSoftwareRendering);
  run.seconds(6, 0);
  EXPECT_TRUE(run.hinted());
  EXPECT_TRUE(std::none_of(run.said.begin(), run.said.end(), [](const auto& a) { return a.has_value(); }));
  EXPECT_FALSE(run.watch.switch_announced);
}

TEST(KeepingUp, TheHintIsWithdrawnAfterABackedOffTimeKeptUp) {
  struct Case {
    std::uint32_t recoveries;
    std::chrono::seconds needed;
  };
  for (const auto& c : std::vector<Case>{{0, 120s}, {1, 240s}, {3, 960s}, {8, 30720s}, {9, 30720s}, {40, 30720s}}) {
    for (const auto short_by : {1ms, 0ms}) {
      Watching run;
      run.watch.recoveries = c.recoveries;
      run.seconds(4, 0);
      run.seconds(4, 30);  // kept up again: the recovery time counts from here
      ASSERT_TRUE(run.watch.fell_behind);
      run.step(30, c.needed - run.watch.kept_up_for - short_by);
      EXPECT_EQ(run.watch.fell_behind.has_value(), short_by > 0ms) << c.recoveries << " short by " << short_by.count();
      EXPECT_EQ(run.hinted(), short_by > 0ms) << c.recoveries;
      EXPECT_EQ(run.watch.recoveries, c.recoveries + (short_by > 0ms ? 0 : 1)) << c.recoveries;
    }
  }
}

TEST(KeepingUp, FallingBehindAgainStartsTheRecoveryTimeOver) {
  Watching run;
  run.seconds(4, 0);
  run.seconds(4, 30);
  run.seconds(100, 30);
  ASSERT_GT(run.watch.kept_up_for, 100s);
  run.seconds(4, 0);
  EXPECT_EQ(run.watch.kept_up_for, 0ns);
  run.seconds(4, 30);
  run.seconds(100, 30);
  EXPECT_TRUE(run.watch.fell_behind) << "the 2 minutes start again";
}

TEST(KeepingUp, AStoppedStreamOrAChangedSettingEndsTheHint) {
  Watching run;
  run.seconds(4, 0);
  ASSERT_TRUE(run.hinted());
  run.cameras.clear();  // the stream stopped
  run.step(0, 500ms);
  EXPECT_TRUE(run.watch.keeping.empty());
  EXPECT_TRUE(run.hinted()) << "only at the next evaluation";
  run.step(0, 500ms);
  EXPECT_FALSE(run.hinted());
  EXPECT_FALSE(run.watch.fell_behind);
  EXPECT_EQ(run.watch.recoveries, 1u);

  // A changed setting took the hint from the process: the watch forgets it
  // and gives it again while the preview is still behind.
  Watching again;
  again.seconds(4, 0);
  again.process.clear_hint(kFellBehind);
  forget_hint(again.watch, again.process.current());
  again.step(0);
  EXPECT_TRUE(again.hinted());
  EXPECT_EQ(again.watch.recoveries, 0u);
}

TEST(KeepingUp, ACameraListedTwiceIsJudgedOnceAndOthersAreDropped) {
  Watching run;
  run.cameras = {{"sim:0", 30}, {"sim:0", 30}};
  EXPECT_EQ(run.seconds(6, 30), std::vector<bool>(6, false));
  // Frames of a camera no longer watched are not counted.
  std::vector<std::pair<std::string, std::uint32_t>> drawn{{"sim:1", 30}};
  keep_up(run.watch, run.process, {run.now + 1s, run.cameras, drawn, true, run.interval});
  EXPECT_EQ(run.watch.keeping.size(), 1u);
}

TEST(KeepingUp, TheSoftwareCheckRunsOnceAfterThreeDraws) {
  struct Case {
    std::uint64_t draws;
    bool gpu;
    bool checked, hinted;
  };
  for (const auto& c : std::vector<Case>{{2, false, false, false}, {3, true, true, false}, {3, false, true, true}}) {
    Watching run;
    check_software(run.watch, run.process, c.draws, c.gpu);
    EXPECT_EQ(run.watch.software_checked, c.checked) << c.draws << c.gpu;
    EXPECT_EQ(run.watch.software_hinted, c.hinted) << c.draws << c.gpu;
    const auto r = run.process.current().reasons;
    EXPECT_EQ(std::count(r.begin(), r.end(), kSoftwareRendering), c.hinted ? 1 : 0);
  }
  // Checked once: a pipeline missing only later gives no hint.
  Watching run;
  check_software(run.watch, run.process, 3, true);
  check_software(run.watch, run.process, 9, false);
  EXPECT_FALSE(run.watch.software_hinted);
}

}  // namespace
}  // namespace rudivedava::gui::performance
