// The window's update checks on their schedule, with a checker the test
// answers, and when a newer release is announced.
#include "gui/updates/updates.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rudivedava::gui::updates {
namespace {

using namespace std::chrono_literals;

// Settings as a finished check would hand them back, with latest as the release it found.
checks::Settings with_release(std::optional<std::string> latest) {
  checks::Settings s;
  checks::Outcome o;
  o.latest = std::move(latest);
  s.last_outcome = o;
  return s;
}

// Drives the schedule with a clock moved by hand, while the checks themselves run on the workers.
// That is why count and last_automatic are atomic. answer is a plain value, so a test may change
// it only while no check is running.
struct Rig {
  Instant booted{std::chrono::seconds(5000)};
  Instant now = booted;
  State state;
  std::atomic<int> count{0};
  std::atomic<bool> last_automatic{false};
  Reply answer;  // what every check answers
  // Holds this, so a Rig must not be moved. The automatic flag is copied into the reply, which
  // lets the state tell a scheduled check from one asked for by hand.
  Checker checker = [this](bool automatic) {
    ++count;
    last_automatic = automatic;
    Reply r = answer;
    r.automatic = automatic;
    return r;
  };
  Busy busy;
  runtime::Threads workers;  // joined first, before what its checks use goes
  std::optional<std::string> tick() { return updates::tick(state, now, booted, busy, workers, &checker); }
  // Ticks until the running check has answered (bounded).
  std::optional<std::string> settle() {
    // Waits at most about two seconds, 2000 times 1 ms. With no check running the loop is skipped,
    // and settle amounts to a single tick.
    for (int i = 0; i < 2000 && state.reply; ++i) {
      state.reply->wait_for(1ms);
      if (state.reply->wait_for(0s) == std::future_status::ready) break;
    }
    // The reply is taken in by a tick, not by the waiting, so this is the call that updates the
    // state and may return a notice.
    return tick();
  }
};

TEST(UpdateChecks, FirstThirtySecondsAfterBootThenHourly) {
  Rig rig;
  rig.tick();
  rig.now += 29s;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 0) << "nothing in the first 30 s";
  // Exactly 30 s is already late enough; one second earlier was not.
  rig.now = rig.booted + 30s;
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), 1);
  EXPECT_TRUE(rig.last_automatic);
  rig.now += 3599s;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 1);
  // 3599 s + 1 s makes the full hour since the check at 30 s, and the limit again counts as due.
  rig.now += 1s;
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), 2);

  // A check held back (a screenshot runs) starts on the first tick it may.
  rig.now += 4000s;
  rig.busy.screenshot = true;
  rig.tick();
  EXPECT_EQ(rig.count.load(), 2);
  // The clock does not move here, so the check that starts next is the one held back and not a
  // later one.
  rig.busy.screenshot = false;
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), 3);
}

TEST(UpdateChecks, NoneWhenTurnedOffOrShowingTheSample) {
  struct Case {
    const char* what;
    void (*set)(State&);
  };
  const Case cases[] = {
      {"settings say no", [](State& s) { s.settings.automatic = false; }},
      {"a policy turns them off", [](State& s) { s.policy_block = std::optional<std::string>("RUDIVEDAVA_UPDATE_CHECK"); }},
      {"the screenshot's sample release", [](State& s) { s.demo = true; }},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.set(rig.state);
    // Well past the first 30 s, so a check would be due if the case did not prevent it.
    rig.now += 2h;
    rig.tick();
    rig.settle();
    EXPECT_EQ(rig.count.load(), 0) << c.what;
  }
  Rig none;
  none.now += 2h;
  // Called directly because Rig::tick passes a checker each time. With nothing to count, an empty
  // reply is the evidence.
  updates::tick(none.state, none.now, none.booted, none.busy, none.workers, nullptr);
  EXPECT_FALSE(none.state.reply) << "a window without a checker checks nothing";
}

TEST(UpdateChecks, ANewerReleaseIsAnnouncedOnceAtAQuietMoment) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::success;
  rig.answer.settings = with_release("99.0.0");
  rig.busy.forwarding = true;  // the session records
  rig.now += 30s;
  rig.tick();
  // The reply arrives but the session is busy, so the version waits in pending instead of being
  // returned.
  EXPECT_FALSE(rig.settle());
  EXPECT_EQ(rig.state.pending, "99.0.0");
  EXPECT_EQ(rig.state.last_reply_at, rig.now);
  rig.busy.forwarding = false;
  // Each busy flag holds the notice back on its own; forwarding has just been cleared.
  rig.busy.notice_shown = true;
  EXPECT_FALSE(rig.tick()) << "a notice is showing";
  rig.busy.notice_shown = false;
  EXPECT_EQ(rig.tick(), "Rudivedava 99.0.0 is available. Choose Rudivedava › Check for Updates… for details.");
  // Returning the text uses it up, so the next tick has nothing to say.
  EXPECT_FALSE(rig.tick());
  // The next hourly check finds the same release: no second notice.
  rig.now += 3600s;
  rig.tick();
  EXPECT_FALSE(rig.settle());
  // The announced version has to be remembered in the state, since the checker gives the same
  // answer again.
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
  // The choice to skip comes after the version was put in pending, so it must be compared again
  // when the notice could be shown.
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

TEST(UpdateChecks, FailuresOfTheScheduleAreQuietThoseFromTheSheetAreKept) {
  Rig rig;
  rig.answer.outcome = Reply::Outcome::failure;
  rig.answer.failure = checks::UpdateError(checks::UpdateError::Kind::unreachable);
  rig.now += 30s;
  rig.tick();
  EXPECT_FALSE(rig.settle());
  EXPECT_FALSE(rig.state.last_failure) << "an automatic failure is not kept";
  // The next due time counts from the tick that started the check, at 30 s, and a failed answer
  // leaves it there.
  EXPECT_EQ(rig.state.due, rig.booted + 30s + 3600s) << "the next check stays on schedule";

  // Starts a check directly, past the schedule; false marks it as asked for by hand, so its
  // failure is kept for display.
  spawn(rig.state, rig.workers, rig.checker, false);
  rig.settle();
  ASSERT_TRUE(rig.state.last_failure);
  EXPECT_EQ(rig.state.last_failure->kind(), checks::UpdateError::Kind::unreachable);
  EXPECT_EQ(rig.state.due, rig.booted + 30s + 3600s) << "a check from the sheet does not move the schedule";

  // Safe to write now because settle has taken in the previous reply and no worker reads answer.
  rig.answer.failure = checks::UpdateError::policy(checks::PolicySource::environment());
  spawn(rig.state, rig.workers, rig.checker, false);
  rig.settle();
  // This kind of failure does more than get reported: it fills policy_block, which tick respects
  // from then on.
  EXPECT_EQ(rig.state.policy_block, std::optional<std::string>("RUDIVEDAVA_UPDATE_CHECK"));
  // Two hours lie beyond the due time of 30 s + 3600 s, so it is the block and not the clock that
  // prevents a check.
  rig.now += 2h;
  const int before = rig.count.load();
  rig.tick();
  rig.settle();
  EXPECT_EQ(rig.count.load(), before) << "a policy block ends the schedule";

  // A checker that throws ends the check with no outcome.
  Rig thrown;
  // The exception must not escape from the tick that collects the result. The check is cleared
  // away, and no reply time is recorded because no reply came.
  thrown.checker = [](bool) -> Reply { throw std::runtime_error("gone"); };
  thrown.now += 30s;
  thrown.tick();
  thrown.settle();
  EXPECT_FALSE(thrown.state.reply);
  EXPECT_FALSE(thrown.state.last_reply_at);
}

}  // namespace
}  // namespace rudivedava::gui::updates
