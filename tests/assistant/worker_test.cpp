// Credential work on worker threads: sixteen places, a stop or the
// deadline noticed while the work is stuck, and every way a worker answers.

#include "assistant/agent/worker.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "fixtures/wait_for.hpp"

namespace rudivedava::assistant::run {
namespace {

using agent::Deps;
using agent::Stop;
using std::chrono::milliseconds;

// Work that ignores the stop flag until the test lets it go, as a stuck
// credential-store call would.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  // Counts permits, not an open or closed state, so a release that comes before pass() is not
  // lost.
  int released = 0;
  void release(int n = 1) {
    std::lock_guard lock(mutex);
    released += n;
    // Wakes all waiters because n may be more than one. Those that find no permit left go back to
    // sleep.
    opened.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    // The predicate is checked under the mutex, and each passer takes one permit, so release(15)
    // lets exactly 15 calls through.
    opened.wait(lock, [&] { return released > 0; });
    --released;
  }
};

Deps deps() {
  // Only the clock is set. A test whose work needs credentials adds them itself.
  Deps d;
  d.clock = agent::SystemClock::shared();
  return d;
}

// Deadlines are absolute times on the same shared clock that deps() hands out. in_ms(0) is
// therefore already due when run() looks at it.
std::uint64_t in_ms(std::uint64_t ms) { return agent::SystemClock::shared()->now_ms() + ms; }

TEST(CredentialWorkers, SixteenPlacesAndTheNextOneOnceOneReturns) {
  runtime::Threads threads;
  CredentialWorkers workers(threads);
  Gate gate;
  // Atomic because the workers count up from their own threads.
  std::atomic<int> finished{0};
  auto stuck = [&](Deps&, const Stop&) -> Result<int> {
    gate.pass();
    ++finished;
    return 1;
  };
  for (int i = 0; i < 16; ++i) {
    // The deadline is already due, so run() gives up at once while its worker stays blocked at the
    // gate. That fills all sixteen places without sixteen waits.
    auto out = workers.run<int>(deps(), stuck, in_ms(0), std::make_shared<Stop>(false));
    EXPECT_TRUE(std::holds_alternative<Cancelled>(out));
  }
  EXPECT_EQ(workers.in_flight(), 16u);
  // This deadline is a minute away, so an immediate answer can only come from the lack of a place.
  // It is an Error, not Cancelled.
  auto refused = workers.run<int>(deps(), stuck, in_ms(60'000), std::make_shared<Stop>(false));
  ASSERT_TRUE(std::holds_alternative<Error>(refused));
  EXPECT_EQ(std::get<Error>(refused).text(), kWorkersBusy);

  gate.release();
  // One permit lets one worker finish, 16 - 1 = 15. The place is given back on the worker's
  // thread, so the test has to wait for it.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return workers.in_flight() == 15; }));
  auto admitted = workers.run<int>(
      deps(), [](Deps&, const Stop&) -> Result<int> { return 7; }, in_ms(60'000), std::make_shared<Stop>(false));
  ASSERT_TRUE(std::holds_alternative<int>(admitted));
  EXPECT_EQ(std::get<int>(admitted), 7);

  // The 15 remaining workers take these permits. Had the refused call been started, it would be
  // waiting for a seventeenth and in_flight() would not reach 0.
  gate.release(15);
  // The work holds references to gate and finished, so every worker must be done before these
  // locals are destroyed.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return workers.in_flight() == 0; }));
  EXPECT_EQ(finished.load(), 16);
}

TEST(CredentialWorkers, AStopOrTheDeadlineEndsTheWaitWhileTheWorkIsStuck) {
  runtime::Threads threads;
  CredentialWorkers workers(threads);
  Gate gate;
  auto stuck = [&](Deps&, const Stop&) -> Result<int> {
    gate.pass();
    return 1;
  };

  auto stop = std::make_shared<Stop>(false);
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  // The deadline is ten minutes away, so only the flag set after 100 ms can end this wait within
  // the 3 seconds allowed below.
  auto stopped = workers.run<int>(deps(), stuck, in_ms(600'000), stop);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joined before any check, since destroying a std::thread that is still joinable ends the
  // process.
  stopper.join();
  EXPECT_TRUE(std::holds_alternative<Cancelled>(stopped));
  EXPECT_LT(waited, std::chrono::seconds(3)) << "the wait looks at the stop flag between slices";

  auto late = std::make_shared<Stop>(false);
  // Nobody else sets this flag: when the deadline passes, run() sets it itself. The test keeps the
  // pointer so it can read the flag afterwards.
  auto expired = workers.run<int>(deps(), stuck, in_ms(0), late);
  EXPECT_TRUE(std::holds_alternative<Cancelled>(expired));
  EXPECT_TRUE(late->load()) << "the worker's own bounded calls are told to stop";

  auto already = std::make_shared<Stop>(true);
  // A flag that is set beforehand cancels the wait but not the start of the work, so this call
  // also takes a place. Together with the stopped and the expired call that makes the three
  // counted below.
  EXPECT_TRUE(std::holds_alternative<Cancelled>(workers.run<int>(deps(), stuck, in_ms(60'000), already)));

  EXPECT_EQ(workers.in_flight(), 3u) << "abandoned workers keep their places until their work returns";
  gate.release(3);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return workers.in_flight() == 0; }));
}

TEST(CredentialWorkers, AnswersValuesErrorsAndSilence) {
  runtime::Threads threads;
  CredentialWorkers workers(threads);
  // One flag serves all four calls, so an answer of any kind must leave it unset; otherwise the
  // next call would come back as Cancelled.
  auto stop = std::make_shared<Stop>(false);
  auto failed = workers.run<int>(
      deps(), [](Deps&, const Stop&) -> Result<int> { return unexpected(Error("no key for groq")); }, in_ms(60'000),
      stop);
  ASSERT_TRUE(std::holds_alternative<Error>(failed));
  EXPECT_EQ(std::get<Error>(failed).text(), "no key for groq");

  auto thrown = workers.run<int>(
      deps(), [](Deps&, const Stop&) -> Result<int> { throw Error("keyring locked"); }, in_ms(60'000), stop);
  // A thrown Error must arrive just like a returned one. std::get throws if the variant holds
  // something else, which also fails the test.
  EXPECT_EQ(std::get<Error>(thrown).text(), "keyring locked");

  // An exception that is not an Error must not leave the worker's thread, where it would end the
  // process. The caller gets the fixed text kWorkerGone instead.
  auto silent = workers.run<int>(
      deps(), [](Deps&, const Stop&) -> Result<int> { throw 42; }, in_ms(60'000), stop);
  ASSERT_TRUE(std::holds_alternative<Error>(silent));
  EXPECT_EQ(std::get<Error>(silent).text(), kWorkerGone);

  // The work runs on its own copy of the bundle and sees the task's flag.
  auto seen = workers.run<bool>(
      deps(), [](Deps& copy, const Stop& flag) -> Result<bool> { return copy.clock != nullptr && !flag.load(); },
      in_ms(60'000), stop);
  EXPECT_TRUE(std::get<bool>(seen));
  EXPECT_FALSE(stop->load());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return workers.in_flight() == 0; }));
}

// Every way of resolving gives the same error, so the test below does not depend on which of them
// opening or refreshing uses.
struct Refusing final : agent::CredentialResolver {
  Result<agent::Auth> resolve(agent::ProviderId, const agent::ProviderSettings&) const override { return refuse(); }
  Result<agent::Auth> resolve_bounded(agent::ProviderId, const agent::ProviderSettings&, agent::Duration,
                                      const Stop&) const override {
    return refuse();
  }
  Result<agent::Auth> refresh_vertex(agent::ProviderId, agent::Duration, const Stop&) const override { return refuse(); }
  static Result<agent::Auth> refuse() { return unexpected(Error("Set GROQ_API_KEY or save a key for Groq.")); }
};

TEST(CredentialWorkers, OpeningAndRefreshingPassTheirErrorsThrough) {
  runtime::Threads threads;
  CredentialWorkers workers(threads);
  Deps d = deps();
  // Set before both calls, since the work sees only the copy of the bundle that is made from d.
  d.credentials = std::make_shared<Refusing>();
  auto opened = initialize_model(workers, d, *agent::ProviderId::from_text("groq"), {}, true, in_ms(60'000),
                                 std::make_shared<Stop>(false));
  ASSERT_TRUE(std::holds_alternative<Error>(opened));
  EXPECT_EQ(std::get<Error>(opened).text(), "Set GROQ_API_KEY or save a key for Groq.");
  auto refreshed = refresh_credentials(workers, d, {}, in_ms(60'000), std::make_shared<Stop>(false));
  EXPECT_EQ(std::get<Error>(refreshed).text(), "Set GROQ_API_KEY or save a key for Groq.");
  // An answer may arrive before its worker has given back the place, so the count is polled and
  // not read once.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return workers.in_flight() == 0; }));
}

}  // namespace
}  // namespace rudivedava::assistant::run
