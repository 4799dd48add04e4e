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

// Feeds messages, pins and made-up points in time to the notice's functions and checks what the
// state then shows, without real waiting. A message goes through update, which decides at once
// whether the slot takes it. A fade is started and finished by upkeep, so a test that wants a
// notice gone calls upkeep when its time is up and again after the fade. The tables build a fresh
// State for each row, while the longer tests carry one State along a timeline.
const Instant kStart{std::chrono::seconds(100)};

// Not marked routine, so the slot treats it as an answer to the person, which may replace even an
// unread warning. The empty second value means there is no detail.
Show info(std::string text) { return {std::move(text), std::nullopt, notice::Level::info}; }
Show warning(std::string text) { return {std::move(text), std::nullopt, notice::Level::warning}; }
// Said of the window's own accord.
Show routine(Show s) {
  // The flag makes the same text and level yield: after a warning, info("Saved b.png") is shown
  // but routine(info("Found 1 camera")) is dropped.
  s.routine = true;
  return s;
}
// The detail comes back in the drawer test, where the kept line is expected to read "disk full", a
// middle dot, then "why".
Show error(std::string text) { return {std::move(text), "why", notice::Level::error}; }

// Upkeep is not called here, so a row's result comes from precedence alone and not from a notice
// running out of time. In these rows an error gives way to another error, Dismiss or Withdraw; a
// warning gives way to what is not routine, but survives Withdraw; a pinned slot changes only on
// Dismiss until it is unpinned.
TEST(Notices, WhatEachMessageLeavesShown) {
  struct Case {
    const char* name;
    bool pinned_first;  // a scene pinned "Saved a.png" before the messages
    std::vector<Msg> messages;
    std::optional<std::string> shown;
    // Left out by rows that end unpinned. It describes the slot and not the notice: after Dismiss
    // on a pinned notice nothing is shown, yet the slot is still pinned. PinShown on an empty slot
    // pins nothing.
    bool pinned = false;
  };
  const Case cases[] = {
      {"a notice shows", false, {info("Saved a.png")}, "Saved a.png"},
      {"a newer notice replaces it", false, {info("Saved a.png"), info("Saved b.png")}, "Saved b.png"},
      {"an error replaces a notice", false, {info("Saved a.png"), error("disk full")}, "disk full"},
      {"a lesser notice leaves a visible error", false, {error("disk full"), info("Saved b.png")}, "disk full"},
      {"an error replaces an error", false, {error("disk full"), error("camera gone")}, "camera gone"},
      {"a routine notice leaves an unread warning", false, {warning("frames dropped"), routine(info("Found 1 camera"))},
       "frames dropped"},
      {"a routine warning leaves an unread warning", false,
       {warning("preferences damaged"), routine(warning("resources busy"))}, "preferences damaged"},
      {"an answer to the person takes its place", false, {warning("frames dropped"), info("Saved b.png")},
       "Saved b.png"},
      {"a routine warning leaves an answer showing its time", false,
       {info("Rudivedava 9.9.0 is available"), routine(warning("resources busy"))}, "Rudivedava 9.9.0 is available"},
      {"a routine notice replaces a routine one", false, {routine(info("Found 1 camera")), routine(info("Found 2"))},
       "Found 2"},
      {"a warning replaces a warning", false, {warning("frames dropped"), warning("disk nearly full")},
       "disk nearly full"},
      {"an error replaces a warning", false, {warning("frames dropped"), error("disk full")}, "disk full"},
      {"a dismissed warning makes room", false, {warning("frames dropped"), Dismiss{}, info("b")}, "b"},
      {"something under way takes it away", false, {error("disk full"), Withdraw{}}, std::nullopt},
      {"something under way leaves an unread warning", false, {warning("preferences damaged"), Withdraw{}},
       "preferences damaged"},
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
    // pin fills the slot directly, so the row's messages meet a slot already closed to new
    // notices.
    if (c.pinned_first) pin(state, info("Saved a.png"), now);
    for (const Msg& m : c.messages) {
      update(state, m, {now, {}});
      // Keeps the messages in order and far from the five-second limit: the longest rows have
      // three, the last sent at kStart + 20 ms.
      now += 10ms;
    }
    EXPECT_EQ(state.shown ? std::optional(state.shown->text) : std::nullopt, c.shown) << c.name;
    EXPECT_EQ(state.pinned, c.pinned) << c.name;
  }
}

// Each row is looked at just before its time, at its time and 120 ms later. The first upkeep must
// change nothing, the second starts the fade or, in the Efficient mode, empties the slot, and the
// third removes what has faded.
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
      {"in the Efficient mode it goes at once", info("Saved a.png"), false, {.efficient = true}, true},
      {"it fades for a desktop that reduces motion", info("Saved a.png"), false, {.reduce_motion = true}, true},
      {"an unread warning stays", warning("AI agent needs approval"), false, {}, false},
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
    // True only for a notice that goes and has a fade to show. The Efficient row gives false and
    // must be empty already; the reduced-motion row gives true and still shows its text. Rows that
    // stay also give false, which is why the check on shown adds !c.faded.
    const bool moving = !c.motion.efficient && c.faded;
    EXPECT_EQ(animating(state, {kStart + kNoticeTime, c.motion}), moving) << c.name << ": fading out";
    EXPECT_EQ(state.shown.has_value(), moving || !c.faded) << c.name << ": while it fades";
    // The second upkeep only started the fade; this one has to find it over and empty the slot.
    upkeep(state, {kStart + kNoticeTime + 120ms, c.motion});
    EXPECT_EQ(state.shown.has_value(), !c.faded) << c.name << ": once the fade is over";
  }
}

// The tick runs the upkeep only when it is due: it must be due whenever
// the upkeep would change the notice, and only then.
TEST(Notices, TheUpkeepIsDueExactlyWhenItWouldChangeTheNotice) {
  struct Case {
    const char* name;
    std::optional<Show> said;  // at kStart
    bool pinned;
    bool read;    // the drawer showed at kStart + 1s
    bool fading;  // its time was up at kStart + kNoticeTime, and the fade began
    // Offset from kStart of the instant being judged. A warning read at 1 s has its time up at 6
    // s, so 5999 ms is not due and 6 s is.
    std::chrono::milliseconds at;
    // Whether the drawer is in view at that instant, separate from the earlier reading that the
    // read field stands for.
    bool drawer;
    bool due;
  };
  const Case cases[] = {
      {"nothing shown", std::nullopt, false, false, false, 60s, true, false},
      {"a notice before its time", info("Saved a.png"), false, false, false, 4999ms, false, false},
      {"a notice at its time", info("Saved a.png"), false, false, false, kNoticeTime, false, true},
      {"an unread warning with the drawer closed", warning("resources busy"), false, false, false, 60s, false, false},
      {"an unread warning as the drawer shows", warning("resources busy"), false, false, false, 2s, true, true},
      {"a read warning before its time", warning("resources busy"), false, true, false, 5999ms, true, false},
      {"a read warning at its time", warning("resources busy"), false, true, false, 6s, false, true},
      {"an error after a minute", error("disk full"), false, false, false, 60s, true, false},
      {"a pinned notice after its time", info("Saved a.png"), true, false, false, 60s, false, false},
      {"a notice fading out", info("Saved a.png"), false, false, true, kNoticeTime + 50ms, false, true},
      {"a faded notice", info("Saved a.png"), false, false, true, kNoticeTime + 200ms, false, true},
  };
  for (const Case& c : cases) {
    State state;
    if (c.said && c.pinned) pin(state, *c.said, kStart);
    else if (c.said) update(state, *c.said, {kStart, {}});
    // Upkeep with the drawer in view is what records read_at, and a warning's five seconds count
    // from there, not from when it was said.
    if (c.read) {
      Context drawer{kStart + 1s, {}};
      drawer.drawer_in_view = true;
      upkeep(state, drawer);
    }
    // This upkeep starts the fade, so the state judged below is already on its way out.
    if (c.fading) upkeep(state, {kStart + kNoticeTime, {}});
    Context context{kStart + c.at, {}};
    context.drawer_in_view = c.drawer;
    EXPECT_EQ(upkeep_due(state, context.now, c.drawer), c.due) << c.name;
    // The copy takes the upkeep, so that state stays as it was for the comparison.
    State after = state;
    upkeep(after, context);
    // The three effects looked for: the slot emptied, the warning marked as read, the fade given a
    // new target. A notice at its time shows up in the target, an unread warning meeting the open
    // drawer in read_at, and a notice 200 ms after its fade began in the empty slot.
    const bool changed = after.shown.has_value() != state.shown.has_value() || after.read_at != state.read_at ||
                         after.fade.target() != state.fade.target();
    // A fade under way changes nothing a field shows until it ends; the
    // upkeep must still look at it to empty the slot then.
    EXPECT_EQ(changed || c.fading, c.due) << c.name << ": the upkeep changed " << (changed ? "something" : "nothing");
  }
}

// With five seconds for each notice the timeline is: the first at 0, its fade from 5 s, the second
// said at 5.05 s, its own fade from 10.05 s, the error at 10.06 s and a last look at 20 s.
TEST(Notices, AFadingNoticeGivesWayToANewOneThatStaysItsOwnFiveSeconds) {
  State state;
  update(state, info("Saved a.png"), {kStart, {}});
  upkeep(state, {kStart + kNoticeTime, {}});
  update(state, info("Saved b.png"), {kStart + kNoticeTime + 50ms, {}});
  // The first fade would be over by now, 200 ms after it began. Had the new notice inherited it,
  // this upkeep would empty the slot.
  upkeep(state, {kStart + kNoticeTime + 200ms, {}});
  ASSERT_TRUE(state.shown);
  EXPECT_EQ(state.shown->text, "Saved b.png");
  // An error that arrives while a notice fades replaces it.
  upkeep(state, {kStart + 2 * kNoticeTime + 50ms, {}});
  update(state, error("disk full"), {kStart + 2 * kNoticeTime + 60ms, {}});
  // Nearly ten seconds after the error was said, neither its age nor the fade it interrupted may
  // have removed it.
  upkeep(state, {kStart + 4 * kNoticeTime, {}});
  ASSERT_TRUE(state.shown);
  EXPECT_EQ(state.shown->text, "disk full");
}

// A warning lasts until it has been read in the Activity drawer for the
// notice time (or dismissed); then a routine notice may take its place.
TEST(Notices, AWarningFadesOnlyOnceReadInTheDrawer) {
  State state;
  update(state, warning("Damaged preferences kept as gui.prefs.json.damaged-1"), {kStart, {}});
  // The drawer is not in view in this context, so the minute does not count towards the warning's
  // time.
  upkeep(state, {kStart + 60s, {}});
  ASSERT_TRUE(state.shown) << "unread after a minute";
  update(state, routine(info("Found 1 camera")), {kStart + 61s, {}});
  EXPECT_EQ(state.shown->level, notice::Level::warning);
  // The last argument says whether the notice is routine: the unread warning refuses a routine
  // info but accepts one that answers the person.
  EXPECT_FALSE(takes(state, notice::Level::info, true));
  EXPECT_TRUE(takes(state, notice::Level::info, false));

  Context drawer{kStart + 62s, {}};
  drawer.drawer_in_view = true;
  upkeep(state, drawer);
  EXPECT_EQ(state.read_at, kStart + 62s);
  // One millisecond short of five seconds after the reading at 62 s. Counted from kStart the
  // warning would be long past its time, so a fade measured from the wrong instant would show
  // here.
  upkeep(state, {kStart + 62s + 4999ms, {}});
  EXPECT_FALSE(animating(state, {kStart + 62s + 4999ms, {}}));
  // Having been read is enough: the warning is still shown and not yet fading, but the routine
  // notice it refused at 61 s now replaces it.
  update(state, routine(info("Found 1 camera")), {kStart + 63s, {}});
  EXPECT_EQ(state.shown->text, "Found 1 camera") << "read: it gives way";
}

// Every warning and error said is kept, time-stamped, for the drawer,
// among the session's own lines in time order; routine notices are not.
// What waits for the slot to be free (an update's announcement) waits for
// an error until it goes, for anything else only its time: an unread
// warning stays shown, but it does not hold the slot for ever.
TEST(Notices, AnUnreadWarningHoldsTheSlotOnlyForItsTime) {
  State state;
  EXPECT_FALSE(holds_the_slot(state, kStart));
  update(state, routine(warning("resources busy")), {kStart, {}});
  EXPECT_TRUE(holds_the_slot(state, kStart + 4s));
  upkeep(state, {kStart + 6s, {}});
  ASSERT_TRUE(state.shown) << "unread, it stays";
  // The hold is counted from when the warning was said, so it ends while the warning is still
  // shown and unread: held at 4 s, free at 6 s.
  EXPECT_FALSE(holds_the_slot(state, kStart + 6s));
  update(state, error("disk full"), {kStart + 7s, {}});
  // The error was said 53 s earlier and still holds the slot.
  EXPECT_TRUE(holds_the_slot(state, kStart + 60s));
}

TEST(Notices, WarningsAndErrorsAreKeptForTheDrawerAmongTheSessionsLines) {
  State state;
  std::int64_t clock_ms = 1'000;
  Context c{kStart, {}};
  // Captures clock_ms by reference, so moving the number forward before an update sets the time on
  // the line that update keeps.
  c.stamp = [&](std::string level, std::string message) {
    return session::log::stamp_entry(clock_ms, 0, std::move(level), std::move(message));
  };
  // An info is not kept for the drawer, which is why three updates leave only two lines in said.
  update(state, info("Found 1 camera"), c);
  clock_ms = 3'000;
  update(state, Show{"Recording or stream frames dropped", "12 frames dropped", notice::Level::warning}, c);
  clock_ms = 5'000;
  update(state, error("disk full"), c);
  ASSERT_EQ(state.said.size(), 2u);
  EXPECT_EQ(state.said[0].level, "warning");
  EXPECT_EQ(state.said[0].message, "Recording or stream frames dropped \u00b7 12 frames dropped");
  EXPECT_EQ(state.said[1].level, "error");
  EXPECT_EQ(state.said[1].message, "disk full \u00b7 why");

  // Stamped at 2000 and 4000 ms to fall around the kept line at 3000 and before the one at 5000,
  // so appending one list to the other would fail the order check.
  const session::log::LogList logs{session::log::stamp_entry(2'000, 0, "info", "camera sim:0 connected"),
                                   session::log::stamp_entry(4'000, 0, "warn", "worker restarted")};
  const auto merged = with_said(logs, state);
  std::vector<std::string> order;
  // Cuts a line to its text before the middle dot. The session's own lines have none: find then
  // gives npos and substr keeps the whole message.
  for (const auto& e : merged) order.push_back(e.message.substr(0, e.message.find(" \u00b7 ")));
  EXPECT_EQ(order, (std::vector<std::string>{"camera sim:0 connected", "Recording or stream frames dropped",
                                             "worker restarted", "disk full"}));
  EXPECT_TRUE(with_said(logs, State{}).shares(logs)) << "nothing said: the session's list as it is";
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
    // Surrounding spaces, the line break and the final full stop come off the cause before a full
    // stop and a space are added, so "  disk full.\n" gives "disk full. " with no doubled stop. A
    // blank cause becomes "an unknown failure", and without a camera the text ends at "action".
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
  // A scene word added without a row here fails on the count, which the loop over the expected
  // words could not notice.
  ASSERT_EQ(scene_words().size(), std::size(expected));
  for (const auto& [word, text] : expected) {
    const auto entry = std::find_if(scene_words().begin(), scene_words().end(),
                                    [&](const scene::Entry<State>& e) { return e.word == word; });
    // Stops the test before entry is used, since the end iterator must not be dereferenced.
    ASSERT_NE(entry, scene_words().end()) << word;
    State state;
    // A notice is already shown and unpinned, so the word has to replace it and not merely fill an
    // empty slot.
    update(state, info("Saved earlier.png"), {kStart, {}});
    entry->take(state, {.now = kStart + 1s});
    ASSERT_TRUE(state.shown) << word;
    EXPECT_EQ(state.shown->text, text) << word;
    EXPECT_TRUE(state.pinned) << word;
    // Asked at the very instant of the take, so a fade-in starting from nothing would fail.
    EXPECT_EQ(animated_value(state.fade, kStart + 1s, {}), 1) << word << ": at full strength at once";
    // Far past the five seconds at which an unpinned info notice would begin to fade.
    upkeep(state, {kStart + 1min, {}});
    EXPECT_TRUE(state.shown) << word << ": kept";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::notices
