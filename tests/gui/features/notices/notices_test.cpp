// The window's one notice on its own state: what replaces what, a pinned
// slot, the fade after five seconds (errors stay), the Dismiss, the text of
// a failure the event loop caught and the scene words that pin a notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/features/notices/notices.hpp"

namespace rudivedava::gui::features::notices {
namespace {

using namespace std::chrono_literals;

const Instant kStart{std::chrono::seconds(100)};

Show info(std::string text) { return {std::move(text), std::nullopt, notice::Level::info}; }
Show error(std::string text) { return {std::move(text), "why", notice::Level::error}; }

TEST(Notices, WhatEachMessageLeavesShown) {
  struct Case {
    const char* name;
    bool pinned_first;  // a scene pinned "Saved a.png" before the messages
    std::vector<Msg> messages;
    std::optional<std::string> shown;
    bool pinned = false;
  };
  const Case cases[] = {
      {"a notice shows", false, {info("Saved a.png")}, "Saved a.png"},
      {"a newer notice replaces it", false, {info("Saved a.png"), info("Saved b.png")}, "Saved b.png"},
      {"an error replaces a notice", false, {info("Saved a.png"), error("disk full")}, "disk full"},
      {"a lesser notice leaves a visible error", false, {error("disk full"), info("Saved b.png")}, "disk full"},
      {"an error replaces an error", false, {error("disk full"), error("camera gone")}, "camera gone"},
      {"something under way takes it away", false, {error("disk full"), Withdraw{}}, std::nullopt},
      {"dismissed", false, {error("disk full"), Dismiss{}}, std::nullopt},
      {"a pinned slot drops new notices", true, {error("disk full"), info("b")}, "Saved a.png", true},
      {"a pinned notice stays while something is under way", true, {Withdraw{}}, "Saved a.png", true},
      {"a pinned notice is dismissed all the same", true, {Dismiss{}}, std::nullopt, true},
      {"what was said is pinned", false, {info("Saved a.png"), PinShown{}, info("b")}, "Saved a.png", true},
      {"nothing said, nothing pinned", false, {PinShown{}, info("Saved a.png")}, "Saved a.png"},
      {"unpinned, the slot takes notices again", true, {Unpin{}, info("b")}, "b"},
  };
  for (const Case& c : cases) {
    State state;
    Instant now = kStart;
    if (c.pinned_first) pin(state, info("Saved a.png"), now);
    for (const Msg& m : c.messages) {
      update(state, m, {now, {}});
      now += 10ms;
    }
    EXPECT_EQ(state.shown ? std::optional(state.shown->text) : std::nullopt, c.shown) << c.name;
    EXPECT_EQ(state.pinned, c.pinned) << c.name;
  }
}

TEST(Notices, ANoticeFadesAfterFiveSecondsButErrorsAndPinnedOnesStay) {
  struct Case {
    const char* name;
    Show shown;
    bool pinned;
    Motion motion;
    bool faded;
  };
  const Case cases[] = {
      {"a notice fades", info("Saved a.png"), false, {}, true},
      {"without motion it goes at once", info("Saved a.png"), false, {.reduce_motion = true}, true},
      {"a warning fades", {"AI agent needs approval", std::nullopt, notice::Level::warning}, false, {}, true},
      {"an error stays until dismissed", error("disk full"), false, {}, false},
      {"a pinned notice stays", info("Saved a.png"), true, {}, false},
  };
  for (const Case& c : cases) {
    State state;
    if (c.pinned) pin(state, c.shown, kStart);
    else update(state, c.shown, {kStart, c.motion});
    upkeep(state, {kStart + 4999ms, c.motion});
    EXPECT_TRUE(state.shown) << c.name << ": before its time";
    EXPECT_FALSE(animating(state, {kStart + 4999ms, c.motion})) << c.name;
    upkeep(state, {kStart + kNoticeTime, c.motion});
    const bool moving = !c.motion.reduce_motion && c.faded;
    EXPECT_EQ(animating(state, {kStart + kNoticeTime, c.motion}), moving) << c.name << ": fading out";
    EXPECT_EQ(state.shown.has_value(), moving || !c.faded) << c.name << ": while it fades";
    upkeep(state, {kStart + kNoticeTime + 100ms, c.motion});
    EXPECT_EQ(state.shown.has_value(), !c.faded) << c.name << ": once the fade is over";
  }
}

TEST(Notices, AFadingNoticeGivesWayToANewOneThatStaysItsOwnFiveSeconds) {
  State state;
  update(state, info("Saved a.png"), {kStart, {}});
  upkeep(state, {kStart + kNoticeTime, {}});
  update(state, info("Saved b.png"), {kStart + kNoticeTime + 50ms, {}});
  upkeep(state, {kStart + kNoticeTime + 200ms, {}});
  ASSERT_TRUE(state.shown);
  EXPECT_EQ(state.shown->text, "Saved b.png");
  // An error that arrives while a notice fades replaces it.
  upkeep(state, {kStart + 2 * kNoticeTime + 50ms, {}});
  update(state, error("disk full"), {kStart + 2 * kNoticeTime + 60ms, {}});
  upkeep(state, {kStart + 4 * kNoticeTime, {}});
  ASSERT_TRUE(state.shown);
  EXPECT_EQ(state.shown->text, "disk full");
}

TEST(Notices, AFailureTheLoopCaughtNamesTheCameraTheCauseAndWhatToDo) {
  struct Case {
    std::string_view what;
    std::optional<std::string> camera;
    const char* text;
    const char* cause;
  };
  const Case cases[] = {
      {"the frame buffer went away", "sim:0", "Could not finish an action on sim:0", "the frame buffer went away. "},
      {"  disk full.\n", std::nullopt, "Could not finish an action", "disk full. "},
      {" ", std::nullopt, "Could not finish an action", "an unknown failure. "},
  };
  for (const Case& c : cases) {
    const Show s = failure(c.what, c.camera);
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.level, notice::Level::error) << c.what;
    EXPECT_EQ(s.detail, std::string(c.cause) +
                            "The window keeps running: try the action again, and if it fails again, close the window "
                            "and open it again.")
        << c.what;
  }
}

TEST(Notices, EveryScenesWordPinsItsNoticeAtFullStrength) {
  const std::pair<std::string_view, const char*> expected[] = {
      {"error", "Capture failed"},
      {"notice", "Saved capture-0001.png"},
      {"notice-long",
       "Native camera discovery: this development build has no embedded FFmpeg; rebuild with "
       "RUDIVEDAVA_FFMPEG_BINARY pointing to a target-compatible static FFmpeg, or set "
       "RUDIVEDAVA_FFMPEG to an absolute path"},
      {"saved", "Saved capture-0001.png"},
      {"write-error", "5 is below the minimum of 10"},
  };
  ASSERT_EQ(scene_words().size(), std::size(expected));
  for (const auto& [word, text] : expected) {
    const auto entry = std::find_if(scene_words().begin(), scene_words().end(),
                                    [&](const scene::Entry<State>& e) { return e.word == word; });
    ASSERT_NE(entry, scene_words().end()) << word;
    State state;
    update(state, info("Saved earlier.png"), {kStart, {}});
    entry->take(state, {.now = kStart + 1s});
    ASSERT_TRUE(state.shown) << word;
    EXPECT_EQ(state.shown->text, text) << word;
    EXPECT_TRUE(state.pinned) << word;
    EXPECT_EQ(animated_value(state.fade, kStart + 1s, {}), 1) << word << ": at full strength at once";
    upkeep(state, {kStart + 1min, {}});
    EXPECT_TRUE(state.shown) << word << ": kept";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::notices
