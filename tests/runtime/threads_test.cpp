#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/wait_for.hpp"
#include "process/process.hpp"
#include "runtime/process.hpp"
#include "runtime/threads.hpp"

using namespace rudivedava;
using namespace std::chrono_literals;
using runtime::Threads;

namespace {

// A body that blocks until its stop request, as a helper's watcher does,
// then notes its name.
struct Journal {
  std::mutex lock;
  std::vector<std::string> ended;
  void note(const std::string& name) {
    std::lock_guard g(lock);
    ended.push_back(name);
  }
};

Threads::Body until_stopped(Journal& journal, std::string name) {
  return [&journal, name](std::stop_token token) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock g(m);
    cv.wait(g, token, [] { return false; });
    journal.note(name);
  };
}

}  // namespace

// Stopping asks the newest thread first and waits for it before the next,
// so a later thread never loses what an earlier one serves.
TEST(Threads, StopNewestFirstAndJoinAll) {
  Journal journal;
  Threads threads(10s);
  for (const char* name : {"rudivedava-first", "rudivedava-second", "rudivedava-third"})
    threads.start(name, until_stopped(journal, name));
  EXPECT_EQ(threads.running(), 3u);
  EXPECT_THAT(threads.stop(), testing::IsEmpty());
  EXPECT_THAT(journal.ended, testing::ElementsAre("rudivedava-third", "rudivedava-second", "rudivedava-first"));
  EXPECT_EQ(threads.running(), 0u);

  try {
    threads.start("rudivedava-late", [](std::stop_token) {});
    ADD_FAILURE() << "started a thread after the stop";
  } catch (const Error& e) {
    EXPECT_TRUE(e.has(runtime::stopping_code));
    EXPECT_EQ(e.text(), "cannot start rudivedava-late: the program is shutting down");
  }
}

// A callback on another part's thread holds the set: stopping waits until
// it lets go, and once stopping has begun no callback gets a hold, so the
// owner can tear down what callbacks reach right after its stop.
TEST(Threads, AHoldKeepsTheStopWaitingAndNoneIsGivenOnceItBegan) {
  Threads threads(10s);
  std::optional<Threads::Hold> held = threads.hold();
  ASSERT_TRUE(held);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    EXPECT_THAT(threads.stop(), testing::IsEmpty());
    stopped = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped.load()) << "the stop returned while a callback held the set";
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return !threads.hold().has_value(); }, 5s));
  held.reset();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(threads.hold());
}

// A hold kept past the bound is named among what did not stop.
TEST(Threads, AHoldPastTheBoundIsNamed) {
  Threads threads(30ms);
  std::optional<Threads::Hold> held = threads.hold();
  EXPECT_THAT(threads.stop(), testing::ElementsAre("1 callback(s) holding the threads"));
  held.reset();
}

// The caller of start never waits; a body blocked in a read of a pipe is
// woken by its stop callback and joined when the owner goes, and the owner
// of the process stops its threads before its settings go.
TEST(Threads, ADetachedStyleTaskStillRunningIsStoppedAndJoinedAtExit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<bool> started{false}, ended{false};
  {
    runtime::Process owner(efficiency::HostFacts{}, std::nullopt, 10s);
    owner.threads().start("rudivedava-reader", [&, wake = fds[1]](std::stop_token token) {
      std::stop_callback on_stop(token, [wake] { ::close(wake); });
      started = true;
      char c;
      while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
      }
      ended = owner.settings().host().cpu_cores == 1;  // the settings still live
    });
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return started.load(); }));
    EXPECT_FALSE(ended);
    EXPECT_EQ(owner.threads().running(), 1u);
  }
  EXPECT_TRUE(ended) << "the reader was not stopped and joined before its owner went";
  ::close(fds[0]);
}

// Finished threads are pruned; an exception leaving a body is written with
// the thread's name instead of ending the process.
TEST(Threads, EndedAndFailedBodiesAreReapedAsTheyGo) {
  Threads threads;
  testing::internal::CaptureStderr();
  threads.start("rudivedava-fails", [](std::stop_token) { throw Error("no such device"); });
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return threads.running() == 0; }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "rudivedava: rudivedava-fails failed: no such device\n");
  for (int i = 0; i < 50; ++i) threads.start("rudivedava-quick", [](std::stop_token) {});
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return threads.running() == 0; }));
  EXPECT_THAT(threads.stop(), testing::IsEmpty());
}

// A thread that does not heed its stop request is named at the bound, not
// waited for without end; its owner going away then ends the process rather
// than let it run on after main.
TEST(Threads, AThreadPastTheBoundIsNamedAndEndsTheProcessAtExit) {
  std::atomic<bool> release{false};
  {
    Threads threads(50ms);
    threads.start("rudivedava-stubborn", [&](std::stop_token) {
      while (!release) std::this_thread::sleep_for(1ms);
    });
    EXPECT_THAT(threads.stop(), testing::ElementsAre("rudivedava-stubborn"));
    release = true;
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return threads.running() == 0; }));
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Threads threads(50ms);
        threads.start("rudivedava-stubborn", [](std::stop_token) {
          for (;;) std::this_thread::sleep_for(1s);
        });
      },
      testing::ExitedWithCode(EXIT_FAILURE), "rudivedava: rudivedava-stubborn did not stop within 50 ms; ending the process");
}

// A helper process handed over is killed and reaped on a thread of the set;
// none is left as a zombie once the set has stopped, started before or
// during the stop.
TEST(Threads, HandedOverChildrenAreKilledAndReaped) {
  Threads threads;
  auto sleeper = [] {
    process::Command c;
    c.program = "/bin/sleep";
    c.args = {"60"};
    return process::spawn(c);
  };
  process::Child first = sleeper(), second = sleeper();
  const pid_t pids[] = {first.pid(), second.pid()};
  threads.reap(std::move(first), "rudivedava-reap");
  EXPECT_THAT(threads.stop(), testing::IsEmpty());
  threads.reap(std::move(second), "rudivedava-reap");  // stopping: reaped in the call
  for (pid_t pid : pids) {
    EXPECT_EQ(::kill(pid, 0), -1) << pid;
    EXPECT_EQ(errno, ESRCH) << pid;
  }
}

// A group's thread holds its place until it has ended, so the bound counts
// threads, not answers; going away stops and joins what is left.
TEST(ThreadGroup, HoldsItsBoundUntilAThreadHasEndedAndJoinsTheRestAtTheEnd) {
  Journal journal;
  std::atomic<bool> release{false};
  {
    runtime::ThreadGroup group(2);
    ASSERT_TRUE(group.try_start("rudivedava-held", until_stopped(journal, "rudivedava-held")));
    ASSERT_TRUE(group.try_start("rudivedava-brief", [&](std::stop_token) {
      while (!release) std::this_thread::sleep_for(1ms);
      journal.note("rudivedava-brief");
    }));
    EXPECT_FALSE(group.try_start("rudivedava-third", until_stopped(journal, "rudivedava-third")));
    EXPECT_EQ(group.size(), 2u);
    release = true;
    ASSERT_TRUE(rdv_fixtures::wait_for(
        [&] { return group.try_start("rudivedava-third", until_stopped(journal, "rudivedava-third")); }));
    EXPECT_EQ(group.size(), 2u);
  }
  EXPECT_THAT(journal.ended, testing::UnorderedElementsAre("rudivedava-brief", "rudivedava-held", "rudivedava-third"));
}
