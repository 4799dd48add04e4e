// The copy feedback and the dismissed camera problems on their own state:
// what goes to the clipboard, how long "Copied" shows and for which text,
// and a dismissed problem that stays away until its text changes.
#include <gtest/gtest.h>

#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {
namespace {

using namespace std::chrono_literals;

struct Rig {
  State state;
  Instant now{std::chrono::seconds(100)};
  std::vector<session::CameraSnapshot> cameras;
  int log_made = 0;
  platform::fake::Shell shell;

  Context context() {
    return {now, cameras, [this] {
              ++log_made;
              return std::string("12:00:00 [warn] disk almost full");
            }};
  }
  // The message's task run on the shell: what reached the clipboard.
  std::string send(const Msg& m) {
    update(state, m, context()).run(shell, [](Msg) {});
    return shell.clipboard().text().value_or("");
  }
  void camera(const std::string& id, std::optional<std::string> problem) {
    session::CameraSnapshot c;
    c.info.id = id;
    c.last_error = std::move(problem);
    cameras.push_back(c);
  }
};

TEST(CopyFeedback, ACopiedTextShowsAsCopiedForOneAndAHalfSeconds) {
  Rig r;
  EXPECT_EQ(r.send(CopyText{"rudivedava --session gui status"}), "rudivedava --session gui status");
  EXPECT_EQ(r.log_made, 0) << "the log is made only when it is copied";
  struct Case {
    std::chrono::milliseconds after;
    std::string_view text;
    bool copied;
  };
  for (const Case& c : {Case{0ms, "rudivedava --session gui status", true},
                        Case{1500ms, "rudivedava --session gui status", true},
                        Case{1501ms, "rudivedava --session gui status", false},
                        Case{0ms, "another text", false}})
    EXPECT_EQ(copied_recently(r.state, c.text, r.now + c.after), c.copied) << c.text << " " << c.after.count();
  EXPECT_FALSE(activity_log_copied(r.state, r.now));
}

TEST(CopyFeedback, ATextAnotherPartCopiedIsRememberedWithoutCopyingAgain) {
  Rig r;
  EXPECT_EQ(r.send(Copied{"rudivedava --session gui status"}), "") << "the sender put it on the clipboard itself";
  EXPECT_TRUE(copied_recently(r.state, "rudivedava --session gui status", r.now));
}

TEST(CopyFeedback, TheActivityLogIsItsOwnCopyEvenWhenATextEqualsIt) {
  Rig r;
  EXPECT_EQ(r.send(CopyActivityLog{}), "12:00:00 [warn] disk almost full");
  EXPECT_EQ(r.log_made, 1);
  EXPECT_TRUE(activity_log_copied(r.state, r.now + 1500ms));
  EXPECT_FALSE(activity_log_copied(r.state, r.now + 1501ms));
  EXPECT_FALSE(copied_recently(r.state, "12:00:00 [warn] disk almost full", r.now))
      << "the log's copy marks no text";
  r.send(CopyText{"12:00:00 [warn] disk almost full"});
  EXPECT_FALSE(activity_log_copied(r.state, r.now)) << "another text copied, even one equal to the log";
}

TEST(DismissedProblems, ADismissedProblemStaysHiddenUntilItsTextChanges) {
  Rig r;
  r.camera("cam", "Exposure could not be set");
  r.camera("other", std::nullopt);
  // Each text is watched as a scene places it: shown at once.
  const auto watch = [&] { watch_problems(r.state, r.cameras, r.now, true); };
  watch();
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), "Exposure could not be set");
  EXPECT_TRUE(r.send(DismissCameraError{"cam"}).empty()) << "nothing goes to the clipboard";
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), std::nullopt);
  r.cameras[0].last_error = "Gain could not be set";
  watch();
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), "Gain could not be set");
  r.cameras[0].last_error = "Exposure could not be set";
  watch();
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), std::nullopt) << "the dismissed text stays dismissed";
  // Nothing shown for a camera, or a camera the session does not list: nothing kept.
  r.send(DismissCameraError{"other"});
  r.send(DismissCameraError{"gone"});
  EXPECT_EQ(r.state.dismissed.count("other"), 0u);
  EXPECT_EQ(r.state.dismissed.count("gone"), 0u);
  EXPECT_EQ(camera_problem(r.state, r.cameras, "gone"), std::nullopt);
}

// A camera's problem as the tick watches it: one that clears within 250 ms
// never shows; one that lasts shows until a frame comes after it; a new text
// is watched anew.
TEST(WatchedProblems, AProblemShowsAfterAQuarterSecondUntilFramesComeAgain) {
  struct Step {
    const char* what;
    std::chrono::milliseconds at;
    std::optional<std::string> error;
    std::uint64_t frames;
    bool shown;
  };
  const std::vector<Step> steps{
      {"first seen", 0ms, "Stream lost; reconnecting", 10, false},
      {"not yet", 249ms, "Stream lost; reconnecting", 10, false},
      {"lasted a quarter second", 250ms, "Stream lost; reconnecting", 10, true},
      {"still no frame", 900ms, "Stream lost; reconnecting", 10, true},
      {"a frame came: resolved though the text stays", 1000ms, "Stream lost; reconnecting", 11, false},
      {"and stays resolved", 2000ms, "Stream lost; reconnecting", 11, false},
      {"another text is watched anew", 2100ms, "No frames for 5 s", 11, false},
      {"and shows once it lasted", 2350ms, "No frames for 5 s", 11, true},
      {"cleared", 2400ms, std::nullopt, 11, false},
      {"back, but gone again within 250 ms", 2500ms, "No frames for 5 s", 11, false},
      {"gone", 2700ms, std::nullopt, 11, false},
  };
  Rig r;
  r.camera("cam", std::nullopt);
  const Instant start = r.now;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    r.cameras[0].last_error = step.error;
    r.cameras[0].frames = step.frames;
    watch_problems(r.state, r.cameras, start + step.at, false);
    EXPECT_EQ(camera_problem(r.state, r.cameras, "cam").has_value(), step.shown);
  }
  EXPECT_TRUE(r.state.problems.empty()) << "nothing kept for a camera without a problem";
  // A scene's problem shows at once and stays while its frames come.
  r.cameras[0].last_error = "Stream lost; reconnecting";
  watch_problems(r.state, r.cameras, start, true);
  r.cameras[0].frames += 5;
  watch_problems(r.state, r.cameras, start + 1s, true);
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), "Stream lost; reconnecting");
  // A camera the session no longer lists keeps no entry.
  r.cameras.clear();
  watch_problems(r.state, r.cameras, start + 2s, false);
  EXPECT_TRUE(r.state.problems.empty());
}

}  // namespace
}  // namespace rudivedava::gui::features::copied_and_dismissed
