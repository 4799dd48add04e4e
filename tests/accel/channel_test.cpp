#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "accel/channel.hpp"

using namespace rudivedava;
using Chan = accel::Channel<int>;
using Status = Chan::Receiver::Status;
using Clock = std::chrono::steady_clock;

namespace {

// A receive whose deadline has passed answers from what is there, as a
// wait that ran out would: an item in the queue, the end once the sender
// is gone and the queue is empty, a timeout otherwise.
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
    auto [tx, rx] = Chan::make();
    if (c.send) tx.send(7);
    if (c.close_sender) tx.close();
    for (const auto deadline : {Clock::now(), Clock::now() - std::chrono::seconds(1)}) {
      auto [status, item] = rx.recv_until(deadline);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(item, c.item);
      if (c.send) break;  // the item is taken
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
