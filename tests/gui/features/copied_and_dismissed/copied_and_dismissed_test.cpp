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
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), "Exposure could not be set");
  EXPECT_TRUE(r.send(DismissCameraError{"cam"}).empty()) << "nothing goes to the clipboard";
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), std::nullopt);
  r.cameras[0].last_error = "Gain could not be set";
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), "Gain could not be set");
  r.cameras[0].last_error = "Exposure could not be set";
  EXPECT_EQ(camera_problem(r.state, r.cameras, "cam"), std::nullopt) << "the dismissed text stays dismissed";
  // Nothing shown for a camera, or a camera the session does not list: nothing kept.
  r.send(DismissCameraError{"other"});
  r.send(DismissCameraError{"gone"});
  EXPECT_EQ(r.state.dismissed.count("other"), 0u);
  EXPECT_EQ(r.state.dismissed.count("gone"), 0u);
  EXPECT_EQ(camera_problem(r.state, r.cameras, "gone"), std::nullopt);
}

}  // namespace
}  // namespace rudivedava::gui::features::copied_and_dismissed
