// The storage limits' update on their own state: the preferences and the
// section each message hands back, the limits as typed, the reading that
// settles the cache, and a screenshot scene's policy that no reading
// replaces.
#include "gui/features/storage_limits/storage_limits.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "gui/features/insets.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::storage_limits {
namespace {

using namespace std::chrono_literals;

// Messages are applied at this instant, while readings and the caret's movement are asked for at
// t0 plus an offset.
const Instant t0{std::chrono::seconds(100)};

// The preferences and the open flag belong to the window, and the update only sees them through
// the context. It changes its own state and raises events for the rest, so a test that needs a
// change to take hold writes it into prefs or open itself.
struct Fixture {
  prefs::Prefs prefs;
  bool open = false;
  State state;
  // Built anew on each call, so a change made to the preferences between two messages is seen by
  // the next.
  Context context() const { return {prefs, open}; }
  Update operator()(Msg m) { return update(state, m, context(), t0); }
  // The preferences once the window keeps what the update raised; none
  // when it changed none.
  std::optional<prefs::Prefs> kept(const Update& u) const { return events::kept(u.events, prefs); }
};

// No value when the update raised nothing about the section; otherwise whether it is to be open.
std::optional<bool> opened(const Update& u) { return events::section(u.events, events::Section::Which::storage); }

// The id of the control that the update asks to focus, or no value when it leaves the focus alone.
std::optional<std::string> focus(const Update& u) {
  const auto* f = events::find<events::Focus>(u.events);
  return f ? std::optional(f->id) : std::nullopt;
}

TEST(StorageLimitsUpdate, EachMessageHandsBackItsPreferencesAndKeepsWhatWasTyped) {
  struct Case {
    const char* what;
    Msg message;
    std::function<void(const prefs::Prefs&)> check;  // none: the preferences are unchanged
    std::map<Num, std::string> typed;
  };
  // A typed text is kept only when it differs from how its value is written: 2.5 comes back as 2.5
  // and is dropped, while +15 sets 15 but would come back without the plus. A refused text is kept
  // as well, with the preferences untouched.
  const std::vector<Case> cases{
      {"a budget that reads as its value",
       LimitText{Num::quota_gib, "2.5"},
       [](const prefs::Prefs& p) { EXPECT_EQ(p.quota_gib, 2.5); },
       {}},
      {"a count typed otherwise is kept as typed",
       LimitText{Num::quota_files, "+15"},
       [](const prefs::Prefs& p) { EXPECT_EQ(p.quota_files, 15u); },
       {{Num::quota_files, "+15"}}},
      {"an age in days",
       LimitText{Num::retention_days, "30"},
       [](const prefs::Prefs& p) { EXPECT_EQ(p.retention_days, 30u); },
       {}},
      {"a refused text leaves the value and stays",
       LimitText{Num::quota_gib, "0.001"},
       nullptr,
       {{Num::quota_gib, "0.001"}}},
      {"another panel's number is not a limit", LimitText{Num::fps, "30"}, nullptr, {}},
      {"Delete oldest asks first", StoragePolicyChoice{"delete-oldest"}, nullptr, {}},
      {"Stop when full",
       StoragePolicyChoice{"stop"},
       [](const prefs::Prefs& p) { EXPECT_EQ(p.quota_action, "stop"); },
       {}},
      {"an unknown choice changes nothing", StoragePolicyChoice{"shred"}, nullptr, {}},
      {"the age limit on", StorageOnFull{1}, [](const prefs::Prefs& p) { EXPECT_TRUE(p.retention_enabled); }, {}},
      {"the age limit off", StorageOnFull{0}, [](const prefs::Prefs& p) { EXPECT_FALSE(p.retention_enabled); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Switching the age limit off is thus a real change. Switching it on repeats what is already
    // set, and is still expected to hand preferences back.
    f.prefs.retention_enabled = true;
    const Update u = f(c.message);
    const auto kept = f.kept(u);
    // A case without a check expects no preferences at all, not merely equal ones.
    EXPECT_EQ(kept.has_value(), c.check != nullptr);
    if (kept && c.check) c.check(*kept);
    EXPECT_EQ(f.state.typed, c.typed);
    EXPECT_FALSE(opened(u));
  }

  Fixture f;
  // The fixture's preferences do not change here, because the update's result is dropped. What
  // carries over to the next message is the text kept in the state.
  f(LimitText{Num::quota_files, "+15"});
  f(LimitText{Num::quota_files, "15"});
  EXPECT_TRUE(f.state.typed.empty()) << "a text that reads as its value is no longer kept";
  f(LimitText{Num::quota_gib, "abc"});
  EXPECT_EQ(model(f.state, f.context()).typed.at(Num::quota_gib), "abc") << "the panel shows what was typed";
  // The message carries no target: the update asks for the opposite of the open flag in the
  // context. The next line sets that flag by hand, as the window would, and the same message then
  // closes the section.
  EXPECT_EQ(opened(f(ToggleStorageSection{})), true);
  f.open = true;
  EXPECT_EQ(opened(f(ToggleStorageSection{})), false);
}

// A change that would newly delete files asks first, with the cautions it
// adds; one whose files are deleted already, or that only stops saving,
// is made at once.
TEST(StorageLimitsUpdate, AChangeThatDeletesFilesAsksFirst) {
  const std::string kOldest =
      "When saving at capacity, permanently deletes the oldest Rudivedava managed files across output locations.";
  const std::string kAged =
      "When saving, permanently deletes Rudivedava managed files that are at least 7 days old. Active recordings are "
      "protected.";
  // Makes a known app-wide policy that differs from the defaults only in what happens when storage
  // is full. Getting the Policy out throws if the text was refused, so a misspelt action fails the
  // test.
  auto known = [](const char* on_full) {
    storage::StoragePolicy app;
    app.on_full = on_full;
    return PolicyState(Known{std::get<Policy>(Policy::try_from(app))});
  };
  struct Case {
    const char* what;
    const char* on_full;
    bool retention;
    PolicyState app;
    Msg change;
    std::vector<std::string> cautions;  // empty: made at once
  };
  // What is asked depends on which files would newly be deleted. A policy not read yet cannot show
  // that deletion is already in force, so the question is asked. With an age limit on, choosing
  // Delete oldest also starts deleting aged files and adds the second caution. While saving merely
  // stops, an age limit deletes nothing and needs no question.
  const std::vector<Case> cases{
      {"Delete oldest, the app-wide policy not read yet", "stop", false, Checking{}, StoragePolicyChoice{"delete-oldest"},
       {kOldest}},
      {"Delete oldest with an age limit", "stop", true, known("stop"), StoragePolicyChoice{"delete-oldest"},
       {kOldest, kAged}},
      {"the age limit while deleting the oldest", "delete-oldest", false, known("stop"), StorageOnFull{1}, {kAged}},
      {"the age limit while saving stops", "stop", false, known("stop"), StorageOnFull{1}, {}},
      {"Delete oldest when the app-wide policy deletes already", "stop", false, known("delete-oldest"),
       StoragePolicyChoice{"delete-oldest"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.prefs.quota_action = c.on_full;
    f.prefs.retention_enabled = c.retention;
    // Put straight into the cache, so the case needs no reader to learn the app-wide policy.
    f.state.cache.state = c.app;
    const Update u = f(c.change);
    const auto question = model(f.state, f.context()).question;
    // Each change either hands back preferences at once or opens a question, never both.
    EXPECT_EQ(f.kept(u).has_value(), c.cautions.empty());
    EXPECT_EQ(question.has_value(), !c.cautions.empty());
    EXPECT_EQ(focus(u), question ? std::optional(std::string(kDeletingCancel)) : std::nullopt)
        << "the focus goes to the question's Cancel";
    if (!question) continue;
    EXPECT_EQ(question->cautions, c.cautions);
    // Declining must lead back to the control that asked, so the state has to remember which
    // message opened the question: the age toggle for StorageOnFull, the list for the choice.
    EXPECT_EQ(focus(f(AnswerDeleting{false})),
              std::holds_alternative<StorageOnFull>(c.change) ? kAgeLimitId : kOnFullId)
        << "the answer gives the focus back to the control that asked";
  }

  for (const bool confirmed : {true, false}) {
    Fixture f;
    f(StorageOnFull{1});  // saving stops: made at once, nothing asked
    f.prefs.retention_enabled = true;
    // Nothing may be handed back yet; the change waits in the state until the answer comes.
    EXPECT_FALSE(f.kept(f(StoragePolicyChoice{"delete-oldest"})));
    ASSERT_TRUE(model(f.state, f.context()).question);
    EXPECT_EQ(model(f.state, f.context()).question->confirm, "Use Delete oldest");
    // Another limit typed meanwhile is not undone by the answer.
    f.prefs.quota_files = 3;
    // The answer is applied to the preferences as they are now, not to a copy from when the
    // question was opened. That is why the file limit of 3, set in between, is still there in the
    // result.
    const Update answered = f(AnswerDeleting{confirmed});
    EXPECT_FALSE(model(f.state, f.context()).question);
    EXPECT_EQ(focus(answered), kOnFullId) << "the focus goes back to the list that asked";
    const auto kept = f.kept(answered);
    EXPECT_EQ(kept.has_value(), confirmed);
    if (kept) {
      EXPECT_EQ(kept->quota_action, "delete-oldest");
      EXPECT_EQ(kept->quota_files, 3u);
      EXPECT_TRUE(kept->retention_enabled);
    }
    // The first answer closed the question, whichever way it went, so a late yes finds nothing to
    // confirm.
    EXPECT_FALSE(f.kept(f(AnswerDeleting{true}))) << "answered once";
  }
}

TEST(StorageLimitsUpdate, AReadingSettlesTheCacheAndASceneFixtureIsNeverReadAgain) {
  Fixture f;
  EXPECT_TRUE(std::holds_alternative<Checking>(model(f.state, f.context()).state));
  // Set by hand to stand for a reading under way, so the reply below has something to settle.
  f.state.cache.in_flight = true;
  // A reply that holds a text in place of a policy is a failure. It still ends the reading, and
  // its text is what the panel gets as the reason.
  f(StoragePolicyRead{{std::string("no policy file"), std::nullopt}});
  EXPECT_FALSE(f.state.cache.in_flight);
  const auto shown = model(f.state, f.context());
  ASSERT_TRUE(std::holds_alternative<Unavailable>(shown.state));
  EXPECT_EQ(std::get<Unavailable>(shown.state).message, "no policy file");

  rudivedava::runtime::Threads threads;
  EXPECT_FALSE(refresh(f.state, f.prefs, nullptr, t0 + 10s)) << "no threads, no reading";
  show_fixture(f.state, true, t0);
  const auto* known = std::get_if<Known>(&f.state.cache.state);
  ASSERT_TRUE(known);
  // 10 GiB: 10 × 1,073,741,824 bytes.
  EXPECT_EQ(known->policy.max_bytes, 10'737'418'240ull);
  ASSERT_TRUE(f.state.cache.usage);
  EXPECT_EQ(f.state.cache.usage->used_files, 3210u);
  // At t0 + 10 s the 5 s wait is long over and threads are available, so the refusal can only come
  // from the scene.
  EXPECT_FALSE(refresh(f.state, f.prefs, &threads, t0 + 10s)) << "the scene's policy stays";

  // A fresh state, since the first one now holds a scene and would refuse each reading.
  Fixture g;
  // The task is not run here; the replies are handed in as messages, which keeps the order of
  // events in the test's hands.
  auto reading = refresh(g.state, g.prefs, &threads, t0);
  EXPECT_TRUE(reading);
  EXPECT_TRUE(g.state.cache.in_flight);
  // Answered, the next reading waits 5 s, unless a save ended meanwhile.
  g(StoragePolicyRead{{std::string("no policy file"), std::nullopt}});
  // Fixes the start of the 5 s wait at t0, so the refresh at t0 + 1 s falls inside it.
  g.state.cache.last_refresh = t0;
  EXPECT_FALSE(refresh(g.state, g.prefs, &threads, t0 + 1s));
  // Lifts the wait for the next refresh, which then goes through at the very instant that was
  // refused one line above.
  read_again_soon(g.state);
  EXPECT_TRUE(refresh(g.state, g.prefs, &threads, t0 + 1s)) << "the meter follows the capture at once";
  // A save that ends while a reading runs: another follows that reading at once.
  read_again_soon(g.state);
  // The request was made while a reading was in flight, and this reply belongs to that older
  // reading. The request must outlive it, or the refresh at t0 + 2 s would be held back by the
  // wait.
  g(StoragePolicyRead{{std::string("no policy file"), std::nullopt}});
  EXPECT_TRUE(refresh(g.state, g.prefs, &threads, t0 + 2s)) << "the reading under way may predate the save";
  // The readers started by refresh run on these threads, so they are ended before the test leaves.
  threads.stop();
}

// The card's header as built at an instant: its caret a turning canvas
// while it moves, a glyph at rest; read open past the half-way point.
struct Caret {
  // Turning is told from what the header is built of, expanded from what it reports to a screen
  // reader.
  bool turning = false, expanded = false;
};
// Builds the whole panel for one instant and reads the caret off it, so the state can be looked at
// in the midst of a turn without waiting. If the header is not found, both flags come back false.
Caret caret_at(const State& state, const prefs::Prefs& prefs, bool open, Instant now, Motion motion = {}) {
  const auto view = panel_view(model(state, {prefs, open, now, motion}), palettes()[4]);
  const auto* header = fixtures::button_labelled(*view, "Storage & retention");
  if (!header) return {};
  return {fixtures::find_widget<ui::Canvas<Msg>>(*header, [](const auto&) { return true; }) != nullptr,
          header->expanded.value_or(false)};
}

TEST(StorageLimitsUpdate, TheCardsCaretTurnsAsItOpensAndCloses) {
  Fixture f;
  // The retarget call takes the motion settings as something to call, while animating and the
  // context take them as a value.
  const auto motion = [] { return Motion{}; };
  EXPECT_FALSE(caret_at(f.state, f.prefs, false, t0).turning) << "at rest closed";

  // Starts the turn at t0; where the caret stands later follows from the instant it is asked
  // about.
  retarget(f.state, true, t0, motion);
  EXPECT_TRUE(animating(f.state, t0 + 20ms, {}));
  const Caret opening = caret_at(f.state, f.prefs, true, t0 + 20ms);
  EXPECT_TRUE(opening.turning) << "on its way open";
  // The open flag passed in is already true, so this shows that the header follows the caret's
  // position and not the flag.
  EXPECT_FALSE(opening.expanded) << "not yet half way";
  EXPECT_TRUE(caret_at(f.state, f.prefs, true, t0 + 150ms).expanded);
  const Caret open = caret_at(f.state, f.prefs, true, t0 + 1s);
  EXPECT_FALSE(open.turning);
  EXPECT_TRUE(open.expanded);
  EXPECT_FALSE(animating(f.state, t0 + 1s, {}));

  // The turn back starts at t0 + 1 s, so 50 ms later it is under way and at t0 + 2 s it has had a
  // full second to finish.
  retarget(f.state, false, t0 + 1s, motion);
  EXPECT_TRUE(caret_at(f.state, f.prefs, false, t0 + 1s + 50ms).turning) << "on its way closed";
  EXPECT_FALSE(caret_at(f.state, f.prefs, false, t0 + 2s).turning);

  // Reduced motion and the Efficient mode show it where it goes at once.
  for (const Motion still : {Motion{.reduce_motion = true}, Motion{.efficient = true}}) {
    Fixture g;
    retarget(g.state, true, t0, [&] { return still; });
    // With default motion the caret was still turning 50 ms after its change, so being at rest
    // here comes from the setting.
    EXPECT_FALSE(caret_at(g.state, g.prefs, true, t0 + 50ms, still).turning);
    EXPECT_TRUE(caret_at(g.state, g.prefs, true, t0 + 50ms, still).expanded);
  }
  // A window that starts with the card open shows it open, not opening.
  Fixture h;
  // Sets the open position without a turn. The retarget that follows asks for the position already
  // held, and so must not start one.
  start_open(h.state, true);
  retarget(h.state, true, t0, motion);
  EXPECT_FALSE(caret_at(h.state, h.prefs, true, t0).turning);
  EXPECT_TRUE(caret_at(h.state, h.prefs, true, t0).expanded);
}

TEST(StorageLimitsUpdate, TheLimitsReadFromThePreferences) {
  // Each limit gets its own value, so two fields mixed up in the conversion would show.
  prefs::Prefs p;
  p.quota_gib = 2.5;
  p.quota_files = 15;
  p.quota_action = "delete-oldest";
  p.retention_enabled = true;
  p.retention_days = 30;
  const Limits l = limits(p);
  EXPECT_EQ(l.gib, 2.5);
  EXPECT_EQ(l.files, 15u);
  EXPECT_EQ(l.on_full, "delete-oldest");
  EXPECT_TRUE(l.retention);
  EXPECT_EQ(l.days, 30u);
  // Preferences hold the action as free text, so a word that is not known can turn up. It must
  // read as Stop, the choice that deletes nothing.
  p.quota_action = "shred";
  EXPECT_EQ(limits(p).on_full, "stop") << "an unknown action reads as Stop";
  EXPECT_EQ(name_of(LimitText{}), "LimitText");
}

}  // namespace
}  // namespace rudivedava::gui::features::storage_limits
