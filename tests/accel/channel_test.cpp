#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "accel/channel.hpp"

using namespace rudivedava;
using Chan = accel::Channel<int>;
using Status = Chan::Receiver::Status;
using Clock = std::chrono::steady_clock;

namespace {

// A receive whose deadline has passed, and one that does not wait at all,
// answers from what is there, as a wait that ran out would: an item in the
// queue, the end once the sender is gone and the queue is empty, a timeout
// otherwise.
TEST(Channel, ReceiveAtAPassedDeadlineAnswersFromWhatIsThere) {
  struct Case {
    const char* name;
    bool send, close_sender;
    Status status;
    std::optional<int> item;
  };
  const Case cases[] = {
      {"empty", false, false, Status::timeout, std::nullopt},
      {"an item waiting", true, false, Status::item, 7},
      {"an item left by a closed sender", true, true, Status::item, 7},
      {"closed and empty", false, true, Status::closed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = [&c] {
      auto ends = Chan::make();
      if (c.send) ends.first.send(7);
      if (c.close_sender) ends.first.close();
      return ends;
    };
    auto [tx, rx] = made();
    for (const auto deadline : {Clock::now(), Clock::now() - std::chrono::seconds(1)}) {
      auto [status, item] = rx.recv_until(deadline);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(item, c.item);
      if (c.send) break;  // the item is taken
    }
    auto [tx_now, rx_now] = made();
    for (int look = 0; look < 2; ++look) {
      auto [status, item] = rx_now.try_recv();
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(item, c.item);
      if (c.send) break;
    }
  }
}

// A deadline ahead still waits for an item sent meanwhile.
TEST(Channel, ReceiveBeforeALaterDeadlineWaitsForTheItem) {
  auto ends = Chan::make();
  auto& rx = ends.second;
  std::thread sender([&ends] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ends.first.send(3);
  });
  auto [status, item] = rx.recv_until(Clock::now() + std::chrono::seconds(30));
  sender.join();
  EXPECT_EQ(status, Status::item);
  EXPECT_EQ(item, 3);
}

}  // namespace
