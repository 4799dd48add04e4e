// The session-activity watcher against a session whose revision the test
// moves on: it says SessionChanged after each advance, and a change made
// while its last message is still untaken is said later, never lost.
#include "gui/runtime/subscriptions/watchers.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace rudivedava::gui {
namespace {

struct Session final : WatchSource {
  std::mutex lock;
  std::condition_variable_any changed;
  std::uint64_t revision = 0;
  int waits = 0;
  void advance() {
    {
      std::lock_guard l(lock);
      ++revision;
    }
    changed.notify_all();
  }
  std::uint64_t wait_activity(std::uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) override {
    std::unique_lock l(lock);
    ++waits;
    changed.wait_for(l, stop, timeout, [&] { return revision != seen; });
    return revision;
  }
};

// Takes from the channel until a message comes (at most five seconds).
bool take_one(Channel& c) {
  for (int i = 0; i < 5000; ++i) {
    if (c.take()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ActivityWatcher, AChangeMadeWhileTheChannelIsFullIsSaidLater) {
  Session session;
  auto channel = std::make_shared<Channel>(0);
  std::jthread watcher([&](std::stop_token stop) { watch_activity(*channel, session, stop); });
  session.advance();
  ASSERT_TRUE(take_one(*channel));  // the first change
  const int waits = [&] {
    std::lock_guard l(session.lock);
    return session.waits;
  }();
  session.advance();
  // Once the watcher waits again, the next SessionChanged sits in the
  // channel, untaken; ten more changes meanwhile find it full.
  for (int i = 0; i < 5000; ++i) {
    {
      std::lock_guard l(session.lock);
      if (session.waits > waits) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 10; ++i) session.advance();
  ASSERT_TRUE(take_one(*channel));  // the one that waited
  ASSERT_TRUE(take_one(*channel));  // and one after the last change
  channel->close();
  watcher.request_stop();  // wakes the wait at once: no second passes here
}

TEST(ActivityWatcher, OneSessionIsOneSource) {
  auto session = std::make_shared<Session>();
  auto s = watch_activity_stream(session);
  EXPECT_TRUE(s.identity.starts_with("activity:"));
  EXPECT_EQ(s.identity, watch_activity_stream(session).identity);
  EXPECT_NE(s.identity, watch_activity_stream(std::make_shared<Session>()).identity);
}

}  // namespace
}  // namespace rudivedava::gui
