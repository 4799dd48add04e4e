// The window's update checks on their own state: the schedule, with a
// checker the test answers, a check from the Settings window, when a newer
// release is announced, and the automatic checks switched on or off.
#include "gui/features/update_checks/update_checks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "../published.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "runtime/threads.hpp"
#include "updates/report.hpp"

namespace rudivedava::gui::features::update_checks {
namespace {

using namespace std::chrono_literals;
using fixtures::published;

checks::Settings with_release(std::optional<std::string> latest) {
  checks::Settings s;
  checks::Outcome o;
  o.latest = std::move(latest);
  s.last_outcome = o;
  return s;
}

struct Rig {
  Instant booted{std::chrono::seconds(5000)};
  Instant now = booted;
  std::atomic<int> count{0};
  std::atomic<bool> last_automatic{false};
  Reply answer;  // what every check answers
  State state;
  Busy busy;
  runtime::Threads workers;  // joined first, before what its checks use goes
  BasicTask<Msg> running;    // the task of the check started last

  Rig() {
    state.checker = std::make_shared<const Checker>([this](bool automatic) {
      ++count;
      last_automatic = automatic;
      Reply r = answer;
      r.automatic = automatic;
      return r;
    });
  }
  Context context() { return {now, booted, &workers, busy}; }
  // What an update said, keeping the task of a check it started.
  std::optional<std::string> said(Update u) {
    if (!u.task.empty()) running = std::move(u.task);
    return u.said.announcement;
  }
  std::optional<std::string> tick() { return said(upkeep(state, context())); }
  // The running check's answer handed back (bounded); a tick when none runs.
  std::optional<std::string> settle() {
    if (!state.checking) return tick();
    const auto answer = published(running);
    EXPECT_TRUE(answer) << "the check answered";
    return answer ? said(update(state, *answer, context())) : std::nullopt;
  }
};

TEST(UpdateChecks, FirstThirtySecondsAfterBootThenHourly) {
  Rig rig;
  rig.tick();
  rig.now += 29s;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 0) << "nothing in the first 30 s";
  rig.now = rig.booted + 30s;
  rig.tick();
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
    rig.now += 2h;
    rig.tick();
    EXPECT_FALSE(rig.state.checking) << "no scheduled check";
    rig.said(update(rig.state, CheckNow{}, rig.context()));
    EXPECT_EQ(rig.state.checking, c.sheet_checks);
    rig.settle();
    EXPECT_EQ(rig.count.load(), c.sheet_checks ? 1 : 0);
  }
}

TEST(UpdateChecks, ANewerReleaseIsAnnouncedOnceAtAQuietMoment) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::success;
  rig.answer.settings = with_release("99.0.0");
  rig.busy.forwarding = true;  // the session records
  rig.now += 30s;
  rig.tick();
  EXPECT_TRUE(may_announce(rig.state)) << "a check runs";
  EXPECT_FALSE(rig.settle());
  EXPECT_EQ(rig.state.pending, "99.0.0");
  EXPECT_EQ(rig.state.last_reply_at, rig.now);
  rig.busy.forwarding = false;
  rig.busy.notice_shown = true;
  EXPECT_FALSE(rig.tick()) << "a notice is showing";
  rig.busy.notice_shown = false;
  EXPECT_EQ(rig.tick(), "Rudivedava 99.0.0 is available. Choose Rudivedava › Check for Updates… for details.");
  EXPECT_FALSE(rig.tick());
  EXPECT_FALSE(may_announce(rig.state));
  // The next hourly check finds the same release: no second notice.
  rig.now += 3600s;
  rig.tick();
  EXPECT_FALSE(rig.settle());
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

  State second;
  second.checker = rig.state.checker;
  second.shared = rig.state.shared;
  Context beside = rig.context();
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
  const auto answer = published(u.task);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(update(second, *answer, beside).said.announcement) << "announced once in the program";
  EXPECT_FALSE(second.pending);
  EXPECT_EQ(rig.count.load(), 2);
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
  EXPECT_EQ(rig.state.shared->due, rig.booted + 30s + 3600s) << "the next check stays on schedule";

  rig.said(update(rig.state, CheckNow{}, rig.context()));
  EXPECT_TRUE(rig.state.checking);
  rig.settle();
  EXPECT_FALSE(rig.last_automatic);
  ASSERT_TRUE(rig.state.last_failure);
  EXPECT_EQ(rig.state.last_failure->kind(), checks::UpdateError::Kind::unreachable);
  EXPECT_EQ(rig.state.shared->due, rig.booted + 30s + 3600s) << "a check from the sheet does not move the schedule";

  rig.answer.failure = checks::UpdateError::policy(checks::PolicySource::environment());
  rig.said(update(rig.state, CheckNow{}, rig.context()));
  rig.settle();
  EXPECT_EQ(rig.state.policy_block, std::optional<std::string>("RUDIVEDAVA_UPDATE_CHECK"));
  rig.now += 2h;
  const int before = rig.count.load();
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), before) << "a policy block ends the schedule";

  // A checker that throws, or threads that cannot start one, end the check
  // with no outcome.
  Rig thrown;
  thrown.state.checker = std::make_shared<const Checker>([](bool) -> Reply { throw std::runtime_error("gone"); });
  thrown.now += 30s;
  thrown.tick();
  thrown.settle();
  EXPECT_FALSE(thrown.state.checking);
  EXPECT_FALSE(thrown.state.last_reply_at);
  Rig stopped;
  stopped.workers.stop();
  stopped.now += 30s;
  EXPECT_TRUE(upkeep(stopped.state, stopped.context()).task.empty());
  EXPECT_FALSE(stopped.state.checking);
}

TEST(UpdateChecks, TheAutomaticChecksAreSavedOnOrOffUnlessAPolicyDecides) {
  rdv_fixtures::TempDir dir{"rdv-gui-update-checks"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Rig rig;
  EXPECT_FALSE(update(rig.state, SetAutomatic{true}, rig.context()).said.error);
  EXPECT_EQ(rig.state.settings.automatic, true);
  EXPECT_TRUE(rig.state.settings.last_checked) << "turning checks on starts the daily period";
  EXPECT_EQ(checks::Settings::load(checks::state_dir()).automatic, true);
  update(rig.state, SetAutomatic{false}, rig.context());
  EXPECT_EQ(checks::Settings::load(checks::state_dir()).automatic, false);

  rig.state.policy_block = std::optional<std::string>();
  update(rig.state, SetAutomatic{true}, rig.context());
  EXPECT_EQ(checks::Settings::load(checks::state_dir()).automatic, false) << "a policy's block is not overruled";
}

}  // namespace
}  // namespace rudivedava::gui::features::update_checks
