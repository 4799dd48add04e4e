// The window's update checks on their own state: the schedule, with a
// checker the test answers, a check from the Settings window, when a newer
// release is announced, and the automatic checks switched on or off.
#include "gui/features/update_checks/update_checks.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/features/update_checks/update_checks_view.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "../insets.hpp"
#include "../published.hpp"
#include "gui/controls/controls.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "runtime/threads.hpp"
#include "updates/report.hpp"

namespace rudivedava::gui::features::update_checks {
namespace {

using namespace std::chrono_literals;
using fixtures::published;

// The notice an update raised at this level: an announcement is
// information, a failure an error; none.
const events::Notice* said_at(const Update& u, notice::Level level) {
  // The pointer leads into u.events, so it holds only as long as that Update does. A test that
  // reads the text or the detail keeps the Update in a variable first; one that only asks whether
  // there is a notice may pass a temporary. With several notices of one level the first raised is
  // given.
  for (const auto& e : u.events)
    if (const auto* n = std::get_if<events::Notice>(&e); n && n->level == level) return n;
  return nullptr;
}
// The text is copied out, so unlike the pointer from said_at it outlives the Update.
std::optional<std::string> announced(const Update& u) {
  if (const auto* n = said_at(u, notice::Level::info)) return n->text;
  return std::nullopt;
}
const events::Notice* failure(const Update& u) { return said_at(u, notice::Level::error); }
const OpenLink* link(const Update& u) { return events::find<OpenLink>(u.events); }

// Without a version this is still a finished check that found no release, which status_text tells
// apart from a State never checked, where last_outcome is unset.
checks::Settings with_release(std::optional<std::string> latest) {
  checks::Settings s;
  checks::Outcome o;
  o.latest = std::move(latest);
  s.last_outcome = o;
  return s;
}

// Plays the window around one State. tick() runs upkeep as the window's clock would, said() keeps
// the task of a check that started, and settle() waits for that task's message and hands it to
// update. Time moves only when a test changes now, so every due time below can be worked out by
// hand.
struct Rig {
  // The schedule counts from here: the first check is due at 5030 s and the next at 8630 s.
  Instant booted{std::chrono::seconds(5000)};
  Instant now = booted;
  // Atomic, like the flag below, because the checker writes them on a worker while the test reads
  // them on its own thread.
  std::atomic<int> count{0};
  std::atomic<bool> last_automatic{false};
  // Copied when the checker runs, so a test sets it before the tick or message that starts the
  // check.
  Reply answer;  // what every check answers
  State state;
  Busy busy;
  // Members go in the reverse of their order here, so this must stay below count, last_automatic
  // and answer, which the checker reaches through its captured this.
  runtime::Threads workers;  // joined first, before what its checks use goes
  BasicTask<Msg> running;    // the task of the check started last

  Rig() {
    // The lambda holds the address of this Rig, so a State given this checker, as the second
    // window's is, must not run a check after the Rig has gone.
    state.checker = std::make_shared<const Checker>([this](bool automatic) {
      ++count;
      last_automatic = automatic;
      Reply r = answer;
      // One prepared answer serves scheduled checks and those asked for: the copy is marked with
      // the kind this run was started as, whatever answer itself says.
      r.automatic = automatic;
      return r;
    });
  }
  // Built anew for each call, so the next update sees a changed now. A test that keeps one has to
  // renew its now by hand, as second_tick does.
  Context context() { return {now, booted, &workers, busy}; }
  // What an update said, keeping the task of a check it started.
  std::optional<std::string> said(Update u) {
    // An update that starts nothing leaves the earlier task in place, so a tick or a refused
    // message between the start and settle() does not lose the check under way.
    if (!u.task.empty()) running = std::move(u.task);
    return announced(u);
  }
  // The window skips the step while it is not due: it must then do nothing.
  std::optional<std::string> tick() {
    const bool due = upkeep_due(state, now);
    // Read before upkeep runs, since that may change the due time, the waiting release and the
    // checking flag.
    const auto scheduled = state.shared->due;
    const bool pending = state.pending.has_value(), checking = state.checking;
    Update u = upkeep(state, context());
    // Every tick in these tests thus also holds upkeep_due to what upkeep does. Were upkeep_due to
    // say no while there was work, the window would skip the step and the check or the
    // announcement would be missed.
    if (!due) {
      EXPECT_TRUE(u.task.empty()) << "a check started while none was due";
      EXPECT_FALSE(announced(u)) << "an announcement while none was due";
      EXPECT_EQ(state.shared->due, scheduled);
      EXPECT_EQ(state.pending.has_value(), pending);
      EXPECT_EQ(state.checking, checking);
    }
    return said(std::move(u));
  }
  // The running check's answer handed back (bounded); a tick when none runs.
  std::optional<std::string> settle() {
    // Lets a test settle without knowing whether a check started, as the table of turned-off
    // schedules does; that extra tick may itself announce a waiting release.
    if (!state.checking) return tick();
    // This local answer is the message the task delivered and hides the member of the same name,
    // which is the reply prepared for the checker. When no message comes in time the expectation
    // fails and nothing is passed to update.
    const auto answer = published(running);
    EXPECT_TRUE(answer) << "the check answered";
    return answer ? said(update(state, *answer, context())) : std::nullopt;
  }
};

// In seconds on the rig's clock: nothing at 5029, the first check at 5030, nothing at 8629, the
// second at 8630. Both limits are inclusive, so a check starts on the very second it is due.
TEST(UpdateChecks, FirstThirtySecondsAfterBootThenHourly) {
  Rig rig;
  rig.tick();
  rig.now += 29s;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 0) << "nothing in the first 30 s";
  rig.now = rig.booted + 30s;
  rig.tick();
  // The count goes up on a worker, so it is read only after settle() has the answer; straight
  // after the tick it might still be 0.
  rig.settle();
  EXPECT_EQ(rig.count.load(), 1);
  EXPECT_TRUE(rig.last_automatic);
  rig.now += 3599s;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 1);
  rig.now += 1s;
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), 2);

  // A check held back (a screenshot runs) starts on the first tick it may.
  rig.now += 4000s;
  // The third check was due at 12230 s and it is now 12630 s, so only the screenshot holds it
  // back. The due time is kept rather than moved on by an hour, which is why the next free tick
  // starts it.
  rig.busy.screenshot = true;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 2);
  rig.busy.screenshot = false;
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), 3);
}

TEST(UpdateChecks, NoneWhenTurnedOffOrShowingTheSample) {
  struct Case {
    const char* what;
    void (*set)(State&);
    bool sheet_checks;  // a check from the Settings window still runs
  };
  // Only the person's own setting separates the two kinds of check: it stops the schedule but not
  // a check asked for. The other three stop both.
  const Case cases[] = {
      {"settings say no", [](State& s) { s.settings.automatic = false; }, true},
      {"a policy turns them off", [](State& s) { s.policy_block = std::optional<std::string>("RUDIVEDAVA_UPDATE_CHECK"); },
       false},
      {"the screenshot's sample release", [](State& s) { s.demo = true; }, false},
      {"a window without a checker", [](State& s) { s.checker.reset(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    c.set(rig.state);
    // Two hours on, the first check is long overdue, so only the change made by the case can be
    // what stops it.
    rig.now += 2h;
    rig.tick();
    EXPECT_FALSE(rig.state.checking) << "no scheduled check";
    rig.said(update(rig.state, CheckAgain{}, rig.context()));
    EXPECT_EQ(rig.state.checking, c.sheet_checks);
    // Where nothing was started this is just one more tick, which must not start a check either.
    rig.settle();
    EXPECT_EQ(rig.count.load(), c.sheet_checks ? 1 : 0);
  }
}

TEST(UpdateChecks, ANewerReleaseIsAnnouncedOnceAtAQuietMoment) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::success;
  rig.answer.settings = with_release("99.0.0");
  // Set before the check starts, so the answer arrives while the session is busy and the release
  // has to wait in pending.
  rig.busy.forwarding = true;  // the session records
  rig.now += 30s;
  rig.tick();
  // An announcement can still come while the check is out. Further down, with the release
  // announced and no check running, the same question is answered no.
  EXPECT_TRUE(may_announce(rig.state)) << "a check runs";
  EXPECT_FALSE(rig.settle());
  EXPECT_EQ(rig.state.pending, "99.0.0");
  // The reply's time is noted even though the announcement is held back; opening the sheet relies
  // on it to decide whether to check again.
  EXPECT_EQ(rig.state.last_reply_at, rig.now);
  rig.busy.forwarding = false;
  // One reason to wait is swapped for another with no free tick between them, so this shows that a
  // notice on screen is enough by itself.
  rig.busy.notice_shown = true;
  EXPECT_FALSE(rig.tick()) << "a notice is showing";
  rig.busy.notice_shown = false;
  EXPECT_EQ(rig.tick(), "Rudivedava 99.0.0 is available. Choose Help › Check for Updates… for details.");
  EXPECT_FALSE(rig.tick());
  EXPECT_FALSE(may_announce(rig.state));
  // The next hourly check finds the same release: no second notice.
  rig.now += 3600s;
  rig.tick();
  EXPECT_FALSE(rig.settle());
  // The known release must not be left waiting either, or a later quiet tick would announce it a
  // second time.
  EXPECT_FALSE(rig.state.pending);

  // Skipped before it could be shown: dropped without a word.
  Rig skipped;
  skipped.answer.outcome = Reply::Outcome::success;
  skipped.answer.settings = with_release("99.0.0");
  skipped.busy.own_pending = true;
  skipped.now += 30s;
  skipped.tick();
  skipped.settle();
  ASSERT_EQ(skipped.state.pending, "99.0.0");
  // The skip comes after the release began to wait, so it has to be compared again at the moment
  // of announcing and not only when the reply arrives.
  skipped.state.settings.skipped = "99.0.0";
  skipped.busy.own_pending = false;
  EXPECT_FALSE(skipped.tick());
  EXPECT_FALSE(skipped.state.pending);

  // Up to date: nothing to announce.
  Rig current;
  current.answer.outcome = Reply::Outcome::success;
  current.answer.settings = with_release("0.0.1");
  current.now += 30s;
  current.tick();
  EXPECT_FALSE(current.settle());
  EXPECT_FALSE(current.state.pending);
}

// The windows of one program keep one schedule and one announcement: a
// window opened later checks when the program's hour is up, not 30 s after
// its own start, and a release one window announced is not announced again
// by another.
TEST(UpdateChecks, TheProgramsWindowsShareTheScheduleAndTheAnnouncement) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::success;
  rig.answer.settings = with_release("99.0.0");
  rig.now += 30s;
  rig.tick();
  EXPECT_EQ(rig.settle(), announcement("99.0.0"));
  ASSERT_EQ(rig.count.load(), 1);

  // A second window has a State of its own but the same checker and the same shared part, where
  // the due time and what was already announced are kept.
  State second;
  second.checker = rig.state.checker;
  second.shared = rig.state.shared;
  Context beside = rig.context();
  // This window starts at 5030 s, so at 5061 s its own first 30 seconds are over, yet the shared
  // schedule is not due before 8630 s.
  beside.booted_at = rig.now;
  const auto second_tick = [&] {
    beside.now = rig.now;
    return upkeep(second, beside);
  };
  rig.now += 31s;
  EXPECT_TRUE(second_tick().task.empty()) << "its own 30 s are not the program's";
  rig.now = rig.booted + 30s + 3600s;
  auto u = second_tick();
  ASSERT_TRUE(second.checking) << "the program's hour is up";
  // settle() drives only the rig's own State, so the second window's task is awaited and answered
  // by hand here.
  const auto answer = published(u.task);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(announced(update(second, *answer, beside))) << "announced once in the program";
  EXPECT_FALSE(second.pending);
  EXPECT_EQ(rig.count.load(), 2);
  // The second window's check moved the shared due time on by an hour, so the first window, at the
  // same 8630 s, finds nothing due.
  rig.tick();
  EXPECT_FALSE(rig.state.checking) << "the first window checks nothing again";
}

TEST(UpdateChecks, FailuresOfTheScheduleAreQuietThoseFromTheSheetAreKept) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::failure;
  rig.answer.failure = checks::UpdateError(checks::UpdateError::Kind::unreachable);
  rig.now += 30s;
  rig.tick();
  EXPECT_FALSE(rig.settle());
  EXPECT_FALSE(rig.state.last_failure) << "an automatic failure is not kept";
  // That is 8630 s, counted from the start of the check: a failure brings no earlier retry.
  EXPECT_EQ(rig.state.shared->due, rig.booted + 30s + 3600s) << "the next check stays on schedule";

  rig.said(update(rig.state, CheckAgain{}, rig.context()));
  EXPECT_TRUE(rig.state.checking);
  rig.settle();
  EXPECT_FALSE(rig.last_automatic);
  ASSERT_TRUE(rig.state.last_failure);
  EXPECT_EQ(rig.state.last_failure->kind(), checks::UpdateError::Kind::unreachable);
  EXPECT_EQ(rig.state.shared->due, rig.booted + 30s + 3600s) << "a check from the sheet does not move the schedule";

  // A refusal by policy becomes a lasting block naming its source, whereas other failures asked
  // for from the sheet stay in last_failure.
  rig.answer.failure = checks::UpdateError::policy(checks::PolicySource::environment());
  rig.said(update(rig.state, CheckAgain{}, rig.context()));
  rig.settle();
  EXPECT_EQ(rig.state.policy_block, std::optional<std::string>("RUDIVEDAVA_UPDATE_CHECK"));
  // Now 12230 s, well past the 8630 s at which the next check was due, so the unchanged count can
  // only come from the block.
  rig.now += 2h;
  const int before = rig.count.load();
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), before) << "a policy block ends the schedule";

  // A checker that throws, or threads that cannot start one, end the check
  // with no outcome.
  Rig thrown;
  // settle() still expects a message here: the exception must not escape the worker but end the
  // check, or checking would stay set and no later check could start.
  thrown.state.checker = std::make_shared<const Checker>([](bool) -> Reply { throw std::runtime_error("gone"); });
  thrown.now += 30s;
  thrown.tick();
  thrown.settle();
  EXPECT_FALSE(thrown.state.checking);
  // With no reply time noted, opening the sheet afterwards checks again instead of counting this
  // as a recent answer.
  EXPECT_FALSE(thrown.state.last_reply_at);
  Rig stopped;
  // The context still passes these threads, so this tests a start that is refused and not a window
  // that has none.
  stopped.workers.stop();
  stopped.now += 30s;
  EXPECT_TRUE(upkeep(stopped.state, stopped.context()).task.empty());
  EXPECT_FALSE(stopped.state.checking);
  // One asked for says why it never ran.
  const auto refused = update(stopped.state, CheckAgain{}, stopped.context());
  ASSERT_TRUE(failure(refused));
  EXPECT_EQ(failure(refused)->text, "Couldn't check for updates");
  EXPECT_NE(failure(refused)->detail.value_or("").find("cannot start rudivedava-updates"), std::string::npos)
      << failure(refused)->detail.value_or("");
  EXPECT_FALSE(stopped.state.checking);
  // A release waiting is announced before the scheduled check fails to
  // start: the failure is said last, and so shows.
  stopped.state.settings = with_release("99.0.0");
  stopped.state.pending = "99.0.0";
  // Now 8630 s, when a scheduled check is due again whether or not the refused start at 5030 s
  // moved the schedule.
  stopped.now += 3600s;
  const auto both = upkeep(stopped.state, stopped.context());
  // Has to stop the test when it fails, since both events are then read by index.
  ASSERT_EQ(both.events.size(), 2u);
  EXPECT_EQ(std::get<events::Notice>(both.events[0]).level, notice::Level::info);
  EXPECT_EQ(std::get<events::Notice>(both.events[1]).level, notice::Level::error);
}

// A choice is shown at once and written on a worker under the settings'
// lock; the window's clock schedules an attempt for the next tick when
// checks are turned on. A policy's block is not overruled, and a sample
// release writes nothing.
TEST(UpdateChecks, ChoicesAreWrittenOnAWorkerAndShownAtOnce) {
  rdv_fixtures::TempDir dir{"rdv-gui-update-checks"};
  // Points the settings at the temporary folder, so the person's own are left alone. The Rig is
  // declared after the folder and the variable, so its workers are joined before either goes.
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  // At 5600 s the present differs from both 5030 s and 8630 s, so the due time expected further
  // down can only come from turning the checks on.
  rig.now += 10min;
  auto u = update(rig.state, SetAutomatic{false}, rig.context());
  EXPECT_EQ(rig.state.settings.automatic, false) << "shown before the write";
  auto saved = published(u.task);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(failure(update(rig.state, *saved, rig.context())));
  // Loaded from disk again, which shows that the worker wrote the choice and that it is not only
  // held in memory.
  EXPECT_EQ(checks::Settings::load(checks::state_dir()).automatic, false);

  u = update(rig.state, SetAutomatic{true}, rig.context());
  EXPECT_EQ(rig.state.shared->due, rig.now) << "the next tick makes an attempt";
  update(rig.state, *published(u.task), rig.context());
  EXPECT_EQ(checks::Settings::load(checks::state_dir()).automatic, true);

  // The policy's source is left empty, yet the field itself is set, and that alone counts as a
  // block.
  rig.state.policy_block = std::optional<std::string>();
  EXPECT_TRUE(update(rig.state, SetAutomatic{false}, rig.context()).task.empty());
  EXPECT_EQ(rig.state.settings.automatic, true) << "a policy's block is not overruled";

  State demo;
  ASSERT_TRUE(demo_release(demo, "updates", false, true));
  // The rig's working threads are passed along, so an empty task means that the sample chose not
  // to write, not that it could not.
  EXPECT_TRUE(update(demo, SetAutomatic{false}, rig.context()).task.empty());
  EXPECT_EQ(demo.settings.automatic, false) << "in memory only";
  EXPECT_TRUE(update(demo, SkipVersion{}, rig.context()).task.empty());
  EXPECT_EQ(demo.settings.skipped, "9.9.0");
  EXPECT_EQ(checks::Settings::load(checks::state_dir()).skipped, std::nullopt);
}

// A write that fails takes the shown choice back to what the file holds
// and says why.
TEST(UpdateChecks, AFailedWriteIsSaidAndTakenBack) {
  rdv_fixtures::TempDir dir{"rdv-gui-update-checks"};
  // A plain file where the settings' folder belongs makes the write fail whatever the user's
  // rights, since nothing can be created beneath a file.
  const auto file = dir.path() / "not-a-folder";
  { std::ofstream(file) << "x"; }
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", file.string()};
  Rig rig;
  rig.state.settings = with_release("9.9.0");
  auto u = update(rig.state, SkipVersion{}, rig.context());
  EXPECT_EQ(rig.state.settings.skipped, "9.9.0");
  auto saved = published(u.task);
  ASSERT_TRUE(saved);
  const auto said = update(rig.state, *saved, rig.context());
  ASSERT_TRUE(failure(said));
  EXPECT_EQ(failure(said)->text, "Couldn't save the update setting");
  EXPECT_FALSE(failure(said)->detail.value_or("").empty());
  // Nothing can be read from there, so the choice falls back to unset, as it was before.
  EXPECT_EQ(rig.state.settings.skipped, std::nullopt) << "the file's value again";
}

TEST(UpdateSheet, OpensPastItsGatesAndChecksUnlessAReplyIsRecent) {
  struct Case {
    const char* what;
    Gates gates;
    bool opens;
  };
  const Case cases[] = {
      {"nothing in front", {}, true},
      {"a close confirmation", {.confirming = true}, false},
      {"the Settings window in use", {.settings_window_active = true}, false},
      {"another sheet", {.other_sheet = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    auto context = rig.context();
    context.gates = c.gates;
    const auto u = update(rig.state, Open{}, context);
    EXPECT_EQ(rig.state.open, c.opens);
    EXPECT_EQ(events::raised<events::Focus>(u.events), c.opens);
    // A new State has no reply yet, so an opened sheet always starts a check here; a refused one
    // must not start a check unseen.
    EXPECT_EQ(rig.state.checking, c.opens);
    rig.running = std::move(const_cast<Update&>(u).task);
    if (c.opens) rig.settle();
  }

  Rig rig;
  rig.answer.outcome = Reply::Outcome::success;
  rig.running = std::move(update(rig.state, Open{}, rig.context()).task);
  EXPECT_TRUE(update(rig.state, CheckAgain{}, rig.context()).task.empty()) << "one check at a time";
  rig.settle();
  EXPECT_EQ(rig.count.load(), 1);
  // Set by hand with no task behind it, to stand for a check under way when the open sheet is
  // asked for again.
  rig.state.checking = true;
  EXPECT_TRUE(events::raised<events::Focus>(update(rig.state, Open{}, rig.context()).events))
      << "open already: the focus only";
  rig.state.checking = false;
  rig.state.last_reply_at = rig.now;
  // Closing leaves last_reply_at alone, so the minute runs on across closing and reopening.
  update(rig.state, Close{}, rig.context());
  rig.now += 59s;
  update(rig.state, Open{}, rig.context());
  EXPECT_FALSE(rig.state.checking) << "a reply within the minute";
  update(rig.state, Close{}, rig.context());
  // Exactly 60 s after the reply: 59 s still counts as recent, 60 s no longer does.
  rig.now += 1s;
  rig.running = std::move(update(rig.state, Open{}, rig.context()).task);
  EXPECT_TRUE(rig.state.checking) << "a minute later it checks";
  rig.settle();

  // From the guide, the guide gives way; from Settings, the window hides.
  Rig guide;
  auto context = guide.context();
  // The guide counts as another sheet, which would turn a plain Open away; this message gets past
  // because the sheet in front is the one that gives way.
  context.gates = {.other_sheet = true, .guide_open = true};
  // A reply just now keeps the opening from starting a check, so the events hold only the change
  // of windows.
  guide.state.last_reply_at = guide.now;
  auto u = update(guide.state, ViewFromGuide{}, context);
  // The focus moves once the guide has gone.
  ASSERT_EQ(u.events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<events::CloseGuide>(u.events[0]));
  EXPECT_TRUE(std::holds_alternative<events::Focus>(u.events[1]));
  EXPECT_TRUE(guide.state.open);
  Rig settings;
  context = settings.context();
  context.gates = {.settings_window_active = true};
  settings.state.last_reply_at = settings.now;
  u = update(settings.state, DetailsFromSettings{}, context);
  ASSERT_EQ(u.events.size(), 2u);
  // The order matters here as well: the Settings window is hidden first, then the focus is moved.
  EXPECT_TRUE(std::holds_alternative<HideSettings>(u.events[0]));
  EXPECT_TRUE(std::holds_alternative<events::Focus>(u.events[1]));
  EXPECT_TRUE(settings.state.open);
}

TEST(UpdateSheet, LinksOpenOnlyWhereTheyMayPoint) {
  rdv_fixtures::ScopedEnv off{"RUDIVEDAVA_UPDATE_URL", ""};
  struct Case {
    std::string address;
    bool opens;
  };
  // The refused addresses each miss in their own way: a foreign host, plain http, a longer host
  // that merely begins with the allowed one, the allowed name placed before an @ so that the real
  // host follows it, and a local address. Comparing only the beginning of the text would let some
  // of them through.
  const Case cases[] = {
      {std::string(checks::kDownloadsPage), true},
      {std::string(checks::kReleasePagesPrefix) + "tag/v9.9.0", true},
      {"https://rudivedava.dev/notes/9.9.0", true},
      {"https://example.com/rudivedava.tar.gz", false},
      {"http://rudivedava.dev/download/", false},
      {"https://rudivedava.dev.example.com/download/", false},
      {"https://rudivedava.dev@example.com/", false},
      {"http://127.0.0.1:8080/notes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // link_refusal gives the reason for refusing, so an empty result means that the link may open.
    EXPECT_EQ(!link_refusal(c.address), c.opens);
  }
  rdv_fixtures::ScopedEnv local{"RUDIVEDAVA_UPDATE_URL", "http://127.0.0.1:8080/releases.json"};
  EXPECT_FALSE(link_refusal("http://127.0.0.1:8080/notes")) << "the test server's own links";
  // The port counts too: an update address on 8080 does not admit the same host on 9090.
  EXPECT_TRUE(link_refusal("http://127.0.0.1:9090/notes"));

  Rig rig;
  checks::Outcome o;
  o.latest = "9.9.0";
  // Stands for a release whose notes lead elsewhere: the message must raise a notice naming the
  // address and no OpenLink.
  o.url = "https://example.com/notes";
  rig.state.settings.last_outcome = o;
  auto said = update(rig.state, ReleaseNotes{}, rig.context());
  EXPECT_FALSE(link(said));
  ASSERT_TRUE(failure(said));
  EXPECT_EQ(failure(said)->text, "Couldn't open the link");
  const std::string detail = failure(said)->detail.value_or("");
  EXPECT_TRUE(detail.starts_with("https://example.com/notes: the link is on neither")) << detail;
  EXPECT_TRUE(update(rig.state, Download{}, rig.context()).events.empty()) << "no download: nothing";
  said = update(rig.state, DownloadsPage{}, rig.context());
  ASSERT_TRUE(link(said));
  EXPECT_EQ(link(said)->address, std::string(checks::kDownloadsPage));
}

TEST(UpdateSheet, SkippingANewerReleaseDropsItsAnnouncementAndCloses) {
  rdv_fixtures::TempDir dir{"rdv-gui-update-checks"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  rig.state.open = true;
  // No outcome is recorded yet, so there is no version to skip and the message acts as a plain
  // Close.
  update(rig.state, SkipVersion{}, rig.context());
  EXPECT_FALSE(rig.state.open) << "nothing newer: it only closes";
  rig.state.settings = with_release("9.9.0");
  rig.state.pending = "9.9.0";
  rig.state.open = true;
  auto u = update(rig.state, SkipVersion{}, rig.context());
  EXPECT_FALSE(rig.state.open);
  EXPECT_FALSE(rig.state.pending);
  update(rig.state, *published(u.task), rig.context());
  // Read from the folder itself and not through state_dir(), which shows that the variable names
  // the very folder the settings are kept in.
  EXPECT_EQ(checks::Settings::load(dir.path()).skipped, "9.9.0");
  EXPECT_EQ(rig.state.settings.skipped, "9.9.0");
}

TEST(UpdateSheet, TheStatusAndItsSentences) {
  State s;
  EXPECT_TRUE(std::holds_alternative<status::NotChecked>(status_text(s)));
  // This case and the next hold only for a build numbered 0.5.0. Once the build's number rises,
  // 0.5.0 counts as older and the expected status becomes NewerBuild.
  s.settings = with_release("0.5.0");
  EXPECT_TRUE(std::holds_alternative<status::UpToDate>(status_text(s)));
  s.settings = with_release("0.4.0");
  EXPECT_TRUE(std::holds_alternative<status::NewerBuild>(status_text(s)));
  s.settings = with_release(std::nullopt);
  EXPECT_TRUE(std::holds_alternative<status::NoReleases>(status_text(s)));
  s.last_failure = checks::UpdateError(checks::UpdateError::Kind::timeout);
  EXPECT_TRUE(std::holds_alternative<status::Failed>(status_text(s))) << "a failure from the sheet wins";
  s.settings = with_release("9.9.0");
  const auto st = status_text(s);
  ASSERT_TRUE(std::holds_alternative<status::Available>(st)) << "a newer release wins over the failure";
  // The failure is not lost when the release wins: it travels with the status, so the sheet can
  // show both.
  EXPECT_NE(std::get<status::Available>(st).error, nullptr);
  EXPECT_EQ(sentence("timed out"), "timed out.");
  EXPECT_EQ(sentence("timed out."), "timed out.");
  // The three widths fit a margin of 48 in all, kept between 0 and 520: 40 - 48 would be negative
  // and gives 0, 300 - 48 gives 252, and 2000 - 48 is cut to 520.
  EXPECT_EQ(sheet_width(40), 0);
  EXPECT_EQ(sheet_width(300), 252);
  EXPECT_EQ(sheet_width(2000), 520);
}

TEST(UpdateSheet, TheScenesFillSampleDataAndTouchNothing) {
  for (const char* word : {"updates", "updates-none", "updates-failed", "updates-skipped", "updates-current",
                           "updates-managed", "updates-checking"}) {
    SCOPED_TRACE(word);
    State confirm;
    // The third argument only asks whether the word names a scene, so a known word is confirmed
    // while the State stays as it was.
    EXPECT_TRUE(demo_release(confirm, word, true, true));
    EXPECT_FALSE(confirm.demo || confirm.open) << "confirm only changes nothing";
    State s;
    ASSERT_TRUE(demo_release(s, word, false, true));
    EXPECT_TRUE(s.demo && s.open);
    Rig rig;
    // This replaces the rig's counting checker too, so what follows looks at the task and the flag
    // and not at count.
    rig.state = std::move(s);
    const bool checking = rig.state.checking;
    EXPECT_TRUE(update(rig.state, CheckAgain{}, rig.context()).task.empty()) << "no check starts";
    // Compared with the value before, not with false, because a scene may show a check under way.
    EXPECT_EQ(rig.state.checking, checking);
  }
  State s;
  // Scene words must match as a whole: neither a longer word nor a shorter one is taken for its
  // neighbour.
  EXPECT_FALSE(demo_release(s, "updates-later", false, true));
  EXPECT_FALSE(demo_release(s, "update", false, true));
  ASSERT_TRUE(demo_release(s, "updates-skipped", false, false));
  EXPECT_FALSE(s.open) << "the guide or the Settings show";
  EXPECT_EQ(s.settings.skipped, "9.9.0");
  const auto& o = *s.settings.last_outcome;
  EXPECT_EQ(o.download->platform, "Linux x64");
  // The sample's links go through the same rule as real ones; otherwise its buttons would raise
  // the refusal notice instead of opening.
  EXPECT_FALSE(link_refusal(o.download->url));
  EXPECT_FALSE(link_refusal(*o.url));
  // The same State is filled again, so a scene has to replace whatever the one before it would
  // still show.
  ASSERT_TRUE(demo_release(s, "updates-failed", false, true));
  EXPECT_TRUE(std::holds_alternative<status::Failed>(status_text(s)));
  ASSERT_TRUE(demo_release(s, "updates-managed", false, true));
  EXPECT_EQ(s.policy_block, std::optional<std::string>("/etc/rudivedava/policy.json"));
}

// The control readers work on the root's Message, so the sheet's own messages are wrapped before
// its view is read.
Message to_root(Msg m) { return msg::UpdateChecks{std::move(m)}; }

// "Try Again" answered at once (offline): the check still shows as under
// way for a moment, in the sheet and in the Settings, so the person sees
// that it ran; then its failure shows.
TEST(UpdateSheet, ACheckAnsweredAtOnceStillShowsAsUnderWay) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::failure;
  rig.answer.failure = checks::UpdateError(checks::UpdateError::Kind::offline);
  // Set directly, since Open would start a check of its own before the one asked for below.
  rig.state.open = true;
  rig.said(update(rig.state, CheckAgain{}, rig.context()));
  rig.settle();
  EXPECT_FALSE(rig.state.checking) << "the check has answered";
  EXPECT_TRUE(checking_shown(rig.state, rig.now));
  // The facts are copied into the view builder because the reader outlives this call; the rig is
  // taken by reference and outlives both readers.
  const auto read = [&](bool checking) {
    SheetFacts facts;
    facts.checking = checking;
    return std::make_unique<gui::testing::ControlReader>(
        [&rig, facts](const Palette& p) { return ui::map(sheet_view(rig.state, facts, p), to_root); });
  };
  {
    auto reader = read(checking_shown(rig.state, rig.now));
    EXPECT_TRUE(reader->find("Checking rudivedava.dev for a newer version…"));
    EXPECT_FALSE(reader->find("Try Again"));
  }
  // The check began and was answered at the same instant, so exactly kLeastChecking later the hold
  // is over and the failure may show.
  rig.now += kLeastChecking;
  EXPECT_FALSE(checking_shown(rig.state, rig.now));
  auto reader = read(checking_shown(rig.state, rig.now));
  EXPECT_TRUE(reader->find("No network connection."));
  EXPECT_TRUE(reader->find("Try Again", platform::Role::button));
  // The schedule's own checks are not held on screen.
  Rig quiet;
  quiet.now += 30s;
  quiet.tick();
  quiet.settle();
  EXPECT_FALSE(checking_shown(quiet.state, quiet.now));
}

TEST(UpdateSheet, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  const Control close{"Close Software Update", Role::button, true, "UpdateChecks.Close"};
  const Control downloads{"Open Downloads Page", Role::button, true, "UpdateChecks.DownloadsPage"};
  struct Case {
    const char* scene;
    std::vector<Control> table;
  };
  // Later, Done, Cancel and Close differ only in label: all of them send the one Close message.
  const Case cases[] = {
      {"updates",
       {close,
        {"Download for Linux x64", Role::button, true, "UpdateChecks.Download"},
        {"Release Notes", Role::button, true, "UpdateChecks.ReleaseNotes"},
        {"Copy", Role::button, true, "UpdateChecks.CopyText"},
        {"Skip This Version", Role::button, true, "UpdateChecks.SkipVersion"},
        {"Later", Role::button, true, "UpdateChecks.Close"}}},
      {"updates-failed", {close, {"Try Again", Role::button, true, "UpdateChecks.CheckAgain"}, downloads,
                          {"Close", Role::button, true, "UpdateChecks.Close"}}},
      {"updates-current", {close, {"Done", Role::button, true, "UpdateChecks.Close"}}},
      {"updates-checking", {close, {"Cancel", Role::button, true, "UpdateChecks.Close"}}},
      {"updates-managed", {close, {"Copy", Role::button, true, "UpdateChecks.CopyText"}, downloads,
                           {"Close", Role::button, true, "UpdateChecks.Close"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    State state;
    ASSERT_TRUE(demo_release(state, c.scene, false, true));
    gui::testing::ControlReader reader([&state](const Palette& p) { return ui::map(sheet_view(state, SheetFacts{}, p), to_root); },
                                       {1280, 900});
    gui::testing::expect_controls(reader, c.table);
  }
}

// Every action button keeps 5 above and below its label and 10 at each
// side, the state's main one in the emphasis style and the rest secondary.
TEST(UpdateSheet, EachActionButtonKeepsItsRoomAndLook) {
  // A scene of nullptr leaves the State as it is made, since no sample word stands for a window
  // that never checked.
  struct Case {
    const char* scene;  // none: never checked
    std::vector<std::pair<std::string_view, bool>> buttons;  // label, primary
  };
  const Case cases[] = {
      {nullptr, {{"Check Now", true}, {"Open Downloads Page", false}}},
      {"updates",
       {{"Download for Linux x64", true}, {"Release Notes", false}, {"Skip This Version", false}, {"Later", false}}},
      {"updates-failed", {{"Try Again", true}, {"Open Downloads Page", false}, {"Close", false}}},
      {"updates-current", {{"Done", true}}},
      {"updates-checking", {{"Cancel", false}}},
  };
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene ? c.scene : "never checked");
    State state;
    if (c.scene) {
      ASSERT_TRUE(demo_release(state, c.scene, false, true));
    }
    const auto sheet = sheet_view(state, SheetFacts{}, p);
    for (const auto& [label, primary] : c.buttons) {
      fixtures::expect_button_room(*sheet, label, fixtures::inset(5, 10));
      // At most one button in a state is the main one. While a check runs there is none, so Cancel
      // is secondary although it stands alone.
      fixtures::expect_button_look(*sheet, label, primary ? style::emphasis : style::secondary);
    }
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::update_checks
