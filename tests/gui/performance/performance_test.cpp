// The performance sentences: which override is named, which protection
// subject wins, and when a thinned preview is labelled.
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
  k.thinned = true;
  k.kept_fps = 9;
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

}  // namespace
}  // namespace rudivedava::gui::performance
