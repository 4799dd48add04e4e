#include "gui/workbench/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/jobs/channel.hpp"
#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

struct Loop final : platform::EventHandler {
  void on_event(const platform::Event&) override {}
  void draw(platform::WindowId, platform::Renderer&) override {}
};

struct Jobs : ::testing::Test {
  platform::fake::Shell shell;
  Loop loop;
  std::vector<Message> got;
  void start(const Task& t) {
    t.run(shell, [this](Message m) { got.push_back(std::move(m)); });
  }
  std::optional<std::string> saved() {
    EXPECT_EQ(got.size(), 1u);
    auto* s = got.empty() ? nullptr : got[0].get<msg::SettingsSaved>();
    EXPECT_TRUE(s);
    return s ? s->error : std::nullopt;
  }
};

TEST_F(Jobs, AWorkerResultArrivesOnceOnTheInterfaceThread) {
  auto [tx, rx] = jobs::OneShot<Message>::make();
  start(worker_result_task(std::move(rx)));
  std::thread worker([tx = std::move(tx)]() mutable { tx.send(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{"done"}}); });
  worker.join();
  EXPECT_TRUE(got.empty());  // nothing before the loop runs it
  shell.pump(loop);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].is<msg::CopiedAndDismissed>());
  EXPECT_EQ(std::get<features::copied_and_dismissed::CopyText>(got[0].get<msg::CopiedAndDismissed>()->msg).text, "done");

  // A worker that ends without answering yields nothing; one that answered
  // before the task started still delivers.
  got.clear();
  {
    auto [tx2, rx2] = jobs::OneShot<Message>::make();
    start(worker_result_task(std::move(rx2)));
  }
  auto [tx3, rx3] = jobs::OneShot<Message>::make();
  tx3.send(msg::DisplayChanged{});
  start(worker_result_task(std::move(rx3)));
  shell.pump(loop);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].is<msg::DisplayChanged>());
}

TEST_F(Jobs, AMappedTaskThatAnswersAfterItsRunStillTagsItsMessage) {
  // The host maps every window task; a worker's answer comes long after the
  // step that registered it has returned.
  auto [tx, rx] = jobs::OneShot<Message>::make();
  {
    Task t = worker_result_task(std::move(rx));
    Task mapped = std::move(t).map([](Message m) { return for_window(7, std::move(m)); });
    start(mapped);
  }
  std::thread([tx = std::move(tx)]() mutable { tx.send(msg::DisplayChanged{}); }).join();
  shell.pump(loop);
  ASSERT_EQ(got.size(), 1u);
  const auto* tagged = got[0].get<msg::ForWindow>();
  ASSERT_TRUE(tagged);
  EXPECT_TRUE(unwrapped(got[0]).is<msg::DisplayChanged>());
}

TEST_F(Jobs, SettleSavesReportsThePreferencesWriterFirst) {
  using Reply = jobs::OneShot<std::optional<std::string>>;
  {
    // The preferences writer ended; the assistant writer has its own problem.
    auto [ptx, prx] = Reply::make();
    { auto gone = std::move(ptx); }
    start(settle_saves_task(std::move(prx), assistant_writer::Gone{}));
    shell.pump(loop);
    EXPECT_EQ(saved(), "The settings writer stopped before saving.");
  }
  got.clear();
  {
    // Both idle: nothing to report.
    auto [ptx, prx] = Reply::make();
    start(settle_saves_task(std::move(prx), assistant_writer::Idle{}));
    ptx.send(std::nullopt);
    shell.pump(loop);
    EXPECT_EQ(saved(), std::nullopt);
  }
  got.clear();
  {
    // The assistant save in flight answers last, from another thread.
    auto [ptx, prx] = Reply::make();
    auto [atx, arx] = Reply::make();
    start(settle_saves_task(std::move(prx), assistant_writer::Saving{std::move(arx)}));
    ptx.send(std::nullopt);
    shell.pump(loop);
    EXPECT_TRUE(got.empty());  // still waiting for the assistant writer
    std::thread([atx = std::move(atx)]() mutable { atx.send(std::string("disk full")); }).join();
    shell.pump(loop);
    EXPECT_EQ(saved(), "disk full");
  }
  got.clear();
  {
    auto [ptx, prx] = Reply::make();
    ptx.send(std::nullopt);
    start(settle_saves_task(std::move(prx), assistant_writer::Idle{true}));
    shell.pump(loop);
    EXPECT_EQ(saved(), "The assistant settings writer stopped. Reopen Settings and retry saving before quitting.");
  }
}

}  // namespace
}  // namespace rudivedava::gui

namespace rudivedava::gui::jobs {
namespace {

using IntChannel = Channel<int>;
using Poll = IntChannel::Poll;

// The tick's look: values in order, empty while a sender is left, and the
// values a sender left before it went still read before the end.
TEST(JobsChannel, APollReadsWhatWasSentBeforeItAndTheEndOnlyOnceEmpty) {
  auto [tx, rx] = IntChannel::make();
  std::optional<int> out;
  EXPECT_EQ(rx.try_receive(out), Poll::empty);
  {
    auto second = tx;
    EXPECT_TRUE(second.send(1));
    EXPECT_TRUE(tx.send(2));
  }
  EXPECT_EQ(rx.try_receive(out), Poll::value);
  EXPECT_EQ(out, 1);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_receive(out), Poll::value);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(rx.try_receive(out), Poll::disconnected);
  EXPECT_FALSE(out);
}

// A worker's value is found by the first look after its send returned,
// however many looks found nothing before it.
TEST(JobsChannel, AValueFromAnotherThreadIsFoundByTheFirstLookAfterItsSend) {
  auto [tx, rx] = IntChannel::make();
  std::atomic<int> sent{0};   // the last value whose send returned
  std::atomic<int> taken{0};  // the last value the looks took
  std::thread worker([&, tx = std::move(tx)]() mutable {
    for (int i = 1; i <= 2000; ++i) {
      EXPECT_TRUE(tx.send(i));
      sent.store(i, std::memory_order_release);
      while (taken.load(std::memory_order_acquire) != i) std::this_thread::yield();
    }
  });
  std::optional<int> out;
  for (int i = 1; i <= 2000; ++i) {
    for (;;) {
      const bool returned = sent.load(std::memory_order_acquire) == i;
      const Poll p = rx.try_receive(out);
      if (p == Poll::value) break;
      ASSERT_EQ(p, Poll::empty);
      ASSERT_FALSE(returned) << "value " << i << " was sent and not found";
      std::this_thread::yield();
    }
    ASSERT_EQ(out, i);
    taken.store(i, std::memory_order_release);
  }
  worker.join();
  EXPECT_EQ(rx.try_receive(out), Poll::disconnected);
}

}  // namespace
}  // namespace rudivedava::gui::jobs
