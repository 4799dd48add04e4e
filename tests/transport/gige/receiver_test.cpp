// Frame assembly fed packet by packet: no sockets, no clocks but our own.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_camera.hpp"
#include "transport/gige/receiver.hpp"
#include "transport/gige/socket.hpp"

using namespace rudivedava;
using namespace rudivedava::transport::gige;
using rdv_test::FakeCamera;
using rdv_test::FrameSpec;
using std::chrono::milliseconds;

namespace {

// Drives StreamReceiver by handing it packets directly and checks the frames, errors and counters
// that come out. FakeCamera::frame_packets turns a FrameSpec into a list with the leader at index
// 0, the payload packets from 1 and the trailer last, so a list index is also the packet id; tests
// drop, reorder or alter entries before feeding them. The Assembly fixture holds the receiver and
// a clock of its own, and make must run before any feed. Finished frames are taken with pop_ready,
// while unfinished ones show up in partials and pending.
constexpr std::uint16_t kPacket = 136;  // 100 payload bytes per standard packet

struct Assembly : ::testing::Test {
  std::unique_ptr<StreamReceiver> rx;
  // Time moves only through advance, so time-outs are tested to the millisecond without sleeping.
  Clock::time_point now = Clock::now();

  // Every call replaces the receiver, so counters, partial frames and the resend budget start
  // afresh, while the fixture's clock runs on.
  void make(std::uint64_t payload, bool resend = true, std::uint16_t packet = kPacket, ResendPolicy policy = {}) {
    ReceiverConfig c;
    c.resend = policy;
    c.packet_size = packet;
    c.payload_size = payload;
    c.camera = Ipv4{0x7F000001};
    c.resend_capable = resend;
    // At 1000 ticks per second one tick is 1,000,000 ns, which makes the timestamps easy to check
    // by hand.
    c.tick_frequency = 1000;
    rx = std::make_unique<StreamReceiver>(Fd(udp_socket()), c, types::TransportStats{});
  }
  // Packets fed between two calls of advance all carry the same arrival time.
  void feed(const std::vector<std::uint8_t>& p) { rx->process_packet(p, now); }
  void feed_all(const std::vector<std::vector<std::uint8_t>>& ps) {
    for (const auto& p : ps) feed(p);
  }
  static FrameSpec shape(std::uint64_t block, std::uint32_t w, std::uint32_t h) {
    FrameSpec s;
    s.block_id = block;
    s.width = w;
    s.height = h;
    s.packet_size = kPacket;
    s.timestamp = 5000;
    s.data.resize(std::size_t{w} * h);
    // Neighbouring bytes differ by 7 and the block number shifts the pattern, so a payload packet
    // put in its neighbour's place, or taken from the next frame, shows up in the comparison. The
    // sum wraps at 256.
    for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<std::uint8_t>(i * 7 + block);
    return s;
  }
  // Moving the clock does nothing by itself: retries and expiry happen in housekeeping, which
  // therefore runs with every step.
  void advance(milliseconds d) {
    now += d;
    rx->housekeeping(now, {});
  }
};

}  // namespace

TEST_F(Assembly, WholeFrameInOrderAndOutOfOrder) {
  make(1000);
  auto s = shape(1, 50, 20);
  feed_all(FakeCamera::frame_packets(s));
  auto f = rx->pop_ready();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, s.data);
  EXPECT_EQ(f->frame_id, 1u);
  EXPECT_EQ(f->timestamp_ns, 5000000000u);  // 5000 ticks at 1 kHz
  EXPECT_EQ(f->width, 50u);
  EXPECT_EQ(f->height, 20u);

  // Payload reversed and the trailer before the last payload packet.
  auto s2 = shape(2, 50, 20);
  auto ps = FakeCamera::frame_packets(s2);
  feed(ps[0]);
  // 50 x 20 bytes make 10 payload packets, so the list has 12 entries. This feeds 10 down to 2 and
  // keeps back packet 1, which alone must complete the frame after the trailer.
  for (std::size_t i = ps.size() - 2; i >= 2; --i) feed(ps[i]);
  feed(ps.back());
  EXPECT_FALSE(rx->pop_ready());
  feed(ps[1]);
  f = rx->pop_ready();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, s2.data);
  EXPECT_EQ(rx->stats().incomplete_frames, 0u);
  // Both frames count in full: 2 x 12 = 24 packets.
  EXPECT_EQ(rx->stats().packets_received, 2 * ps.size());
}

TEST_F(Assembly, IdenticalDuplicatesAreAcceptedConflictingOnesDropTheFrame) {
  make(1000);
  auto ps = FakeCamera::frame_packets(shape(1, 50, 20));
  feed(ps[0]);
  feed(ps[0]);
  feed(ps[3]);
  feed(ps[3]);
  // Packet 3 now comes for the third time, still with the same bytes, and must not spoil the
  // frame.
  for (std::size_t i = 1; i < ps.size(); ++i) feed(ps[i]);
  ASSERT_TRUE(rx->pop_ready());

  struct Case {
    std::size_t index;
    std::size_t byte;
    const char* error;
  };
  std::uint64_t block = 10;
  // The leader byte changed at 8 + 11 lies before the width at 8 + 16, so the image size stays
  // valid and only the comparison with the first copy can reject it.
  for (const Case& c : {Case{0, 8 + 11, "conflicting duplicate GVSP leader"},
                        Case{3, 8 + 5, "conflicting duplicate GVSP payload packet"}}) {
    // Each case takes a new block number, since a dropped block stays closed to later packets.
    auto frame = FakeCamera::frame_packets(shape(block++, 50, 20));
    feed(frame[c.index]);
    auto changed = frame[c.index];
    changed[c.byte] ^= 0xFF;
    feed(changed);
    EXPECT_EQ(rx->last_packet_error(), c.error);
    EXPECT_TRUE(rx->partials().empty());
    // Late packets of the dropped block are ignored.
    feed_all(frame);
    EXPECT_FALSE(rx->pop_ready());
  }
  // One per dropped block: the late packets fed afterwards must not count a second time.
  EXPECT_EQ(rx->stats().incomplete_frames, 2u);
}

TEST_F(Assembly, MalformedPacketsCostOnlyTheirFrame) {
  make(1000);
  struct Case {
    // Changes the complete packet list of one good frame in place, so a case can alter, shorten or
    // reorder packets.
    std::function<void(std::vector<std::vector<std::uint8_t>>&)> spoil;
    const char* error;
  };
  // Field offsets are written as 8, the packet header, plus the place in the leader or trailer. A
  // leader height of 200 makes 50 x 200 = 10000 bytes against the 1000 configured, and packet id
  // 200 lies far beyond the 10 payload packets that 1000 bytes need.
  std::vector<Case> cases = {
      {[](auto& ps) { ps[0].resize(20); }, "truncated GVSP image leader"},
      {[](auto& ps) { ps[0][4] = 5; }, "unsupported GVSP packet content 5; multipart/GenDC/all-in packets are not supported"},
      {[](auto& ps) { ps[0][1] = 0x02; }, "GVSP camera error status 0x0002"},
      {[](auto& ps) { ps[0][8 + 16 + 3] = 0; ps[0][8 + 16 + 2] = 0; ps[0][8+16+1]=0; ps[0][8+16]=0; },
       "invalid GVSP image dimensions or pixel format"},
      {[](auto& ps) { ps[0][8 + 20 + 3] = 200; }, "GVSP image exceeds configured payload size (10000 > 1000)"},
      {[](auto& ps) { ps.back()[8 + 7] = 30; }, "GVSP trailer height 30 does not fit the leader's 20"},
      {[](auto& ps) { ps[2].resize(50); std::swap(ps[2], ps[3]); }, "GVSP payload packet is short but not the last"},
      {[](auto& ps) { ps[1][7] = 200; }, "GVSP packet ID exceeds payload bounds"},
  };
  std::uint64_t block = 1;
  for (auto& c : cases) {
    auto ps = FakeCamera::frame_packets(shape(block++, 50, 20));
    c.spoil(ps);
    // The rest of the frame is fed even after the bad packet. The first error must survive that,
    // and the remaining packets must not complete the frame.
    feed_all(ps);
    EXPECT_FALSE(rx->pop_ready()) << c.error;
    EXPECT_EQ(rx->last_packet_error(), c.error);
  }
  // The stream goes on: the next good frame is delivered.
  feed_all(FakeCamera::frame_packets(shape(block, 50, 20)));
  EXPECT_TRUE(rx->pop_ready());
}

// Some cameras leave the trailer's height at 0: the leader's height stands.
TEST_F(Assembly, TrailerHeightZeroStandsForTheLeadersHeight) {
  // Twice the size of the frame, so that the 30-line leader further down (1500 bytes) passes the
  // payload limit and gets as far as the trailer check.
  make(2000);
  std::uint64_t block = 1;
  for (bool trailer_before_leader : {false, true}) {
    auto s = shape(block++, 50, 20);
    s.trailer_height = 0;
    auto ps = FakeCamera::frame_packets(s);
    // Moves the trailer to the front, so its height of 0 has to be resolved when the leader comes
    // later.
    if (trailer_before_leader) std::rotate(ps.begin(), ps.end() - 1, ps.end());
    feed_all(ps);
    auto f = rx->pop_ready();
    ASSERT_TRUE(f) << rx->last_packet_error().value_or("no packet error");
    EXPECT_EQ(f->height, 20u);
    EXPECT_EQ(f->data, s.data);
  }
  // The size checks still apply, against the leader's height: a leader of
  // 30 lines does not fit a trailer after 20 lines of data.
  auto s = shape(block, 50, 20);
  s.trailer_height = 0;
  auto ps = FakeCamera::frame_packets(s);
  // The low byte of the leader's height. 30 lines of 50 bytes need 15 payload packets and a
  // trailer with id 16, but the trailer sent has id 11.
  ps[0][8 + 23] = 30;
  feed_all(ps);
  EXPECT_FALSE(rx->pop_ready());
  EXPECT_EQ(rx->last_packet_error(), "GVSP trailer packet ID does not match image size");
}

TEST_F(Assembly, UnsupportedPayloadTypeEndsTheCallWithItsCategory) {
  make(1000);
  auto ps = FakeCamera::frame_packets(shape(1, 50, 20));
  ps[0][8 + 3] = 6;  // JPEG
  try {
    // Unlike the malformed packets above, which are only noted in last_packet_error, this one
    // leaves the call as an exception.
    feed(ps[0]);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "unsupported GVSP payload type 0x0006 (JPEG); select an uncompressed pixel format");
    EXPECT_EQ(e.category(), Category::unsupported);
  }
}

TEST_F(Assembly, BlockIdWrapAndExtendedIdsCountNoLoss) {
  make(1000);
  // All five frames are fed before the first is taken, so the receiver must also queue them in
  // order. Block 1 follows 65535 directly: the 0 left out is no lost frame.
  for (std::uint64_t block : {65533u, 65534u, 65535u, 1u, 2u}) feed_all(FakeCamera::frame_packets(shape(block, 50, 20)));
  for (std::uint64_t expect : {65533u, 65534u, 65535u, 1u, 2u}) {
    auto f = rx->pop_ready();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frame_id, expect);
  }
  EXPECT_EQ(rx->stats().lost_frames, 0u);

  // Extended packets have 12 more header bytes, so the packet size grows to 148 to keep 100
  // payload bytes.
  make(1000, true, kPacket + 12);
  for (std::uint64_t block : {0x100000000ull, 0x100000001ull}) {
    auto s = shape(block, 50, 20);
    s.extended = true;
    s.packet_size = kPacket + 12;  // same 100 bytes per packet
    feed_all(FakeCamera::frame_packets(s));
    auto f = rx->pop_ready();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frame_id, block);
    EXPECT_EQ(f->data, s.data);
  }
}

TEST_F(Assembly, SkippedBlocksCountAsLostOnceTheWindowMoves) {
  make(1000);
  // Blocks 1 and 40: 38 ids in between never arrive.
  for (std::uint64_t block : {1u, 40u}) feed_all(FakeCamera::frame_packets(shape(block, 50, 20)));
  // Of the 38 absent ids, 16 may still arrive, so 38 - 16 = 22 are given up.
  EXPECT_EQ(rx->stats().lost_frames, 22u);  // the window keeps the 16 newest places open
  for (std::uint64_t block = 41; block < 60; ++block) feed_all(FakeCamera::frame_packets(shape(block, 50, 20)));
  // The 19 further blocks push the last 16 open places out of the window: 22 + 16 = 38, and the
  // delivered blocks add nothing.
  EXPECT_EQ(rx->stats().lost_frames, 38u);
}

TEST_F(Assembly, MissingPacketsAreAskedForAndRecovered) {
  make(20000);
  auto s = shape(7, 100, 50);  // 50 data packets
  auto ps = FakeCamera::frame_packets(s);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i == 5 || i == 6 || i == 30) continue;
    feed(ps[i]);
  }
  // The trailer stalls the frame: one round asks for 5..6 and 30.
  ASSERT_EQ(rx->pending().size(), 2u);
  EXPECT_EQ(rx->pending()[0].first, 5u);
  EXPECT_EQ(rx->pending()[0].last, 6u);
  EXPECT_EQ(rx->pending()[1].first, 30u);
  EXPECT_EQ(rx->stats().resend_requested, 3u);
  // Feeding packets only queues the requests; this call takes the separate step of sending them.
  rx->send_pending();
  for (std::size_t i : {5, 6, 30}) feed(ps[i]);
  auto f = rx->pop_ready();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, s.data);
  EXPECT_EQ(rx->stats().resend_recovered, 3u);
}

TEST_F(Assembly, TooMuchMissingEvictsInTheFirstRound) {
  make(20000);
  struct Case {
    int missing;  // single packets missing from 200
    bool evicted;
  };
  // Allowance max(200 / 8, 16) = 25; more than 32 ranges always evicts.
  for (const Case& c : {Case{25, false}, Case{30, true}, Case{40, true}}) {
    make(20000);
    auto ps = FakeCamera::frame_packets(shape(1, 100, 200));
    for (std::size_t i = 0; i < ps.size(); ++i) {
      // Leaves out the even ids 2, 4 up to 2 x missing. No two are adjacent, so each is a range of
      // its own: 30 breaks the allowance of 25 but not the limit of 32 ranges, and 40 breaks both.
      if (i >= 2 && i % 2 == 0 && static_cast<int>(i / 2) <= c.missing) continue;
      feed(ps[i]);
    }
    EXPECT_EQ(rx->partials().empty(), c.evicted) << c.missing;
    EXPECT_EQ(rx->stats().incomplete_frames, c.evicted ? 1u : 0u) << c.missing;
  }
}

TEST_F(Assembly, UnansweredResendsEvictAfterThreeRoundsOrQuietFrames) {
  make(20000);
  auto ps = FakeCamera::frame_packets(shape(1, 100, 50));
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i != 9) feed(ps[i]);
  }
  // The trailer started the first round at once, before any time passed.
  EXPECT_EQ(rx->stats().resend_requested, 1u);
  // Each step of 21 ms is long enough for one more round. All three add up to 63 ms, well below
  // the 250 ms quiet limit, so the eviction below comes from the number of rounds.
  advance(milliseconds(21));
  advance(milliseconds(21));
  EXPECT_EQ(rx->stats().resend_requested, 3u);
  EXPECT_EQ(rx->partials().size(), 1u);
  advance(milliseconds(21));  // fourth round: evicted
  EXPECT_TRUE(rx->partials().empty());
  EXPECT_EQ(rx->stats().incomplete_frames, 1u);

  // Without resend support a frame with a hole expires after 250 ms.
  make(20000, false);
  ps = FakeCamera::frame_packets(shape(2, 100, 50));
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i != 9) feed(ps[i]);
  }
  advance(milliseconds(200));
  EXPECT_EQ(rx->partials().size(), 1u);
  // 260 ms without a packet in total, now past the limit.
  advance(milliseconds(60));
  EXPECT_TRUE(rx->partials().empty());
  EXPECT_EQ(rx->stats().resend_requested, 0u);
}

// The resend timing and limits are the configuration's: one round allowed
// and a 5 ms retry evict at the second round; a 40 ms quiet limit drops a
// frame that the default would keep for 250 ms.
TEST_F(Assembly, ResendPolicyIsTheConfigurations) {
  ResendPolicy one_round;
  one_round.max_rounds = 1;
  one_round.next_round_after = milliseconds(5);
  make(20000, true, kPacket, one_round);
  auto ps = FakeCamera::frame_packets(shape(1, 100, 50));
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i != 9) feed(ps[i]);
  }
  EXPECT_EQ(rx->stats().resend_requested, 1u);
  advance(milliseconds(6));
  EXPECT_TRUE(rx->partials().empty());
  EXPECT_EQ(rx->stats().incomplete_frames, 1u);

  ResendPolicy quick;
  quick.evict_after = milliseconds(40);
  // With resends off no rounds are counted, so only the quiet limit can drop the frame: it is
  // there after 30 ms and gone after 45 ms.
  make(20000, false, kPacket, quick);
  ps = FakeCamera::frame_packets(shape(2, 100, 50));
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i != 9) feed(ps[i]);
  }
  advance(milliseconds(30));
  EXPECT_EQ(rx->partials().size(), 1u);
  advance(milliseconds(15));
  EXPECT_TRUE(rx->partials().empty());
}

TEST_F(Assembly, ResendBudgetSkipsWhatDoesNotFitAndRefillsWithTime) {
  make(4000000);
  // 40000 data packets each: up to 5000 may be missing in a first round.
  auto lacking = [this](std::uint64_t block, std::uint32_t first, std::uint32_t last) {
    auto s = shape(block, 2000, 2000);
    auto ps = FakeCamera::frame_packets(s);
    for (std::uint32_t i = 0; i < ps.size(); ++i) {
      if (i < first || i > last) feed(ps[i]);
    }
  };
  lacking(1, 100, 4099);  // 4000 of the 4096 tokens
  EXPECT_EQ(rx->stats().resend_requested, 4000u);
  lacking(2, 10, 209);  // 200 do not fit: skipped, but the round counts
  EXPECT_EQ(rx->stats().resend_requested, 4000u);
  ASSERT_EQ(rx->partials().size(), 2u);
  // The round counts although nothing was asked for, so a frame that never gets tokens still moves
  // towards its round limit.
  EXPECT_EQ(rx->partials()[1].resend_rounds, 1u);
  EXPECT_EQ(rx->pending().size(), 1u);
  // 30 ms bring 122.88 tokens: still not the 4000 of the first frame, enough
  // for the 200 of the second.
  advance(milliseconds(30));
  // The 96 tokens left over and the 122.88 new ones make 218.88. The first frame is passed over
  // without blocking the second, whose 200 bring the total to 4200.
  EXPECT_EQ(rx->stats().resend_requested, 4200u);
  EXPECT_EQ(rx->partials()[0].resend_rounds, 2u);
  EXPECT_EQ(rx->partials()[1].resend_rounds, 2u);
}

TEST(GvspResend, CommandLayoutAndIds) {
  // The request fields are block, first packet, extended flag and last packet. The header length
  // 0x0C covers the 12 bytes after the 8-byte header.
  auto std_cmd = packetresend_command(ResendRequest{0x1234, 5, false, 9}, 7);
  EXPECT_EQ(std_cmd, (std::vector<std::uint8_t>{0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x07, 0, 0, 0x12, 0x34, 0, 0,
                                                0, 5, 0, 0, 0, 9}));
  auto ext = packetresend_command(ResendRequest{0x0102030405060708ull, 1, true, 2}, 0xFFFF);
  // The extended form adds 8 bytes for a 64-bit block id at the end: bytes 10 and 11, which held
  // the 16-bit id, stay 0. The id's bytes are all different, so its first and last byte prove the
  // order.
  ASSERT_EQ(ext.size(), 28u);
  EXPECT_EQ(ext[1], 0x10);
  EXPECT_EQ(ext[5], 20);
  EXPECT_EQ(ext[10], 0);
  EXPECT_EQ(ext[11], 0);
  EXPECT_EQ(ext[20], 0x01);
  EXPECT_EQ(ext[27], 0x08);
}

TEST_F(Assembly, RowPaddingIsRemovedAndBigEndianSamplesSwapped) {
  // Two 4-byte lines, each followed by 2 padding bytes.
  make(1000);
  auto s = shape(1, 4, 2);
  // Replaces the generated 8 bytes by 2 x (4 + 2) = 12. The leader must then announce the padding,
  // or the data would not match the image size.
  s.data = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE};
  auto ps = FakeCamera::frame_packets(s);
  put16(&ps[0][8 + 32], 2);  // padding x
  feed_all(ps);
  auto f = rx->pop_ready();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // The configuration is filled in by hand because make has no parameter for the byte order.
  ReceiverConfig c;
  c.packet_size = kPacket;
  c.payload_size = 1000;
  c.camera = Ipv4{0x7F000001};
  c.big_endian = true;
  rx = std::make_unique<StreamReceiver>(Fd(udp_socket()), c, types::TransportStats{});
  auto m16 = shape(2, 2, 2);
  m16.pixel_format = wire::pfnc::kMono16;
  m16.data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  feed_all(FakeCamera::frame_packets(m16));
  f = rx->pop_ready();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, (std::vector<std::uint8_t>{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}));

  // The sample size of big-endian pixels by format: codes with rules of
  // their own, then the upper 16 bits. One line of one or two pixels.
  struct Case {
    std::uint32_t format, width;
    std::vector<std::uint8_t> expected;  // from the bytes 0, 1, 2 ...
  };
  const std::vector<std::uint8_t> two{1, 0, 3, 2, 5, 4, 7, 6}, four{3, 2, 1, 0, 7, 6, 5, 4},
      kept{0, 1, 2, 3, 4, 5, 6, 7};
  std::uint64_t block = 3;
  // The upper bits alone do not decide: 0x024000C2 and 0x02400064 share 0x0240, yet the first
  // reverses groups of four bytes and the second swaps pairs.
  for (const Case& k :
       {Case{0x022000BB, 2, two}, Case{0x022000BC, 2, two}, Case{0x024000C2, 1, four}, Case{0x024000C3, 1, four},
        Case{0x0230004F, 1, {0, 1, 2, 3, 4, 5}}, Case{0x02300062, 1, {0, 1, 2, 3, 4, 5}},
        Case{0x02300033, 1, {1, 0, 3, 2, 5, 4}}, Case{0x02400064, 1, two}, Case{0x012000BF, 2, four},
        Case{0x02200016, 2, kept}, Case{0x01080001, 8, kept}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << k.format);
    auto one = shape(block++, k.width, 1);
    one.pixel_format = k.format;
    // shape allots one byte per pixel, so the data is resized to the true frame size: one pixel of
    // 0x024000C2 takes 8 bytes.
    one.data.resize(k.expected.size());
    for (std::size_t i = 0; i < one.data.size(); ++i) one.data[i] = static_cast<std::uint8_t>(i);
    feed_all(FakeCamera::frame_packets(one));
    f = rx->pop_ready();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->data, k.expected);
  }
}
