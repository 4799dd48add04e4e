// The newest-frame slot: waits, wake-ups and the sequence wrap.
#include <gtest/gtest.h>

#include <thread>

#include "simulation/server/slot/latest_frame.hpp"

using namespace rudivedava;
using rudivedava::simulation::server::LatestFrame;
using std::chrono::milliseconds;

namespace {
types::Frame frame(std::uint64_t id) {
  types::Frame f;
  f.frame_id = id;
  f.data.assign(16, static_cast<std::uint8_t>(id));
  return f;
}
}  // namespace

TEST(LatestFrame, EmptySlotTimesOutWithSequenceZero) {
  LatestFrame slot;
  auto t0 = std::chrono::steady_clock::now();
  auto got = slot.wait(0, milliseconds(40));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(40));
  EXPECT_EQ(got.sequence, 0u);
  EXPECT_FALSE(got.frame);
}

TEST(LatestFrame, NewerFrameReturnsAtOnceSameSequenceWaitsForTheNext) {
  LatestFrame slot;
  slot.publish(frame(7));
  auto first = slot.wait(0, milliseconds(1000));
  ASSERT_TRUE(first.frame);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.frame->frame_id, 7u);

  // Nothing newer: a timed-out wait keeps the sequence and brings no frame.
  auto none = slot.wait(1, milliseconds(20));
  EXPECT_EQ(none.sequence, 1u);
  EXPECT_FALSE(none.frame);

  std::thread producer([&] {
    std::this_thread::sleep_for(milliseconds(30));
    slot.publish(frame(8));
  });
  auto second = slot.wait(1, milliseconds(2000));
  producer.join();
  ASSERT_TRUE(second.frame);
  EXPECT_EQ(second.sequence, 2u);
  EXPECT_EQ(second.frame->frame_id, 8u);
  // The frame is shared, not copied, and stays after the producer is done.
  EXPECT_EQ(slot.wait(0, milliseconds(1)).frame.get(), second.frame.get());
}

TEST(LatestFrame, SequenceWrapsToOneNeverZero) {
  LatestFrame slot;
  slot.set_sequence_for_test(UINT64_MAX);
  slot.publish(frame(1));
  auto got = slot.wait(UINT64_MAX, milliseconds(100));
  EXPECT_EQ(got.sequence, 1u);
  EXPECT_TRUE(got.frame);
}
