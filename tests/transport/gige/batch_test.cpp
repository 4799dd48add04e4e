// Batched reception on loopback: payload read straight into its frame only
// when it is the packet expected there, held datagrams moved out before
// their frame changes, and the socket path assembling exactly what
// packet-by-packet processing assembles from the same datagrams.
#include <gtest/gtest.h>

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <functional>
#include <thread>

#include "fake_camera.hpp"
#include "fixtures/wait_for.hpp"
#include "transport/gige/receive_batch.hpp"
#include "transport/gige/receiver.hpp"

using namespace rudivedava;
using namespace rudivedava::transport::gige;
using rdv_test::FakeCamera;
using rdv_test::FrameSpec;
using std::chrono::milliseconds;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Ipv4 kCamera{0x7F000001};   // 127.0.0.1
const Ipv4 kStranger{0x7F000002};  // 127.0.0.2, another local address

Fd bound_socket(Ipv4 address) {
  Fd fd(udp_socket());
  EXPECT_EQ(bind_to(fd.get(), Endpoint{address, 0}), 0);
  return fd;
}

Bytes payload_packet(std::uint64_t block, std::uint32_t id, std::size_t n, std::uint8_t fill) {
  Bytes d(8 + n, fill);
  std::fill(d.begin(), d.begin() + 8, 0);
  put16(&d[2], static_cast<std::uint16_t>(block));
  d[4] = 3;
  d[5] = static_cast<std::uint8_t>(id >> 16);
  d[6] = static_cast<std::uint8_t>(id >> 8);
  d[7] = static_cast<std::uint8_t>(id);
  return d;
}

// Memory the kernel holds for the datagrams queued on a socket.
std::uint32_t queued_bytes(int fd) {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0) return 0;
  return info[SK_MEMINFO_RMEM_ALLOC];
}

Bytes whole(const Datagram& d) {
  EXPECT_EQ(d.payload, nullptr);
  return Bytes(d.head, d.head + d.size);
}

struct Link {
  Fd rx = bound_socket(kCamera);
  Fd camera = bound_socket(kCamera);
  Fd stranger = bound_socket(kStranger);
  Endpoint to = *local_endpoint(rx.get());
  Link() {
    set_receive_timeout(rx.get(), std::chrono::seconds(1));
    size_receive_buffer(rx.get(), 1 << 20);
  }
  void send(const Bytes& d, bool from_stranger = false) {
    ASSERT_EQ(send_to((from_stranger ? stranger : camera).get(), d, to), 0);
  }
};

}  // namespace

TEST(GvspBatch, PayloadLandsInItsFrameOnlyWhenItIsThePacketExpectedThere) {
  struct Case {
    const char* name;
    std::function<Bytes()> datagram;
    bool from_stranger;
    bool in_place;
  };
  const std::vector<Case> cases = {
      {"expected packet", [] { return payload_packet(7, 1, 100, 0x11); }, false, true},
      {"short last packet", [] { return payload_packet(7, 1, 40, 0x11); }, false, true},
      {"other id", [] { return payload_packet(7, 2, 100, 0x11); }, false, false},
      {"other block", [] { return payload_packet(8, 1, 100, 0x11); }, false, false},
      {"leader", [] { auto d = payload_packet(7, 1, 100, 0x11); d[4] = 1; return d; }, false, false},
      {"error status", [] { auto d = payload_packet(7, 1, 100, 0x11); d[1] = 2; return d; }, false, false},
      {"extended header", [] { auto d = payload_packet(7, 1, 100, 0x11); d[4] |= 0x80; return d; }, false, false},
      {"longer than a packet", [] { return payload_packet(7, 1, 300, 0x11); }, false, false},
      {"from another host", [] { return payload_packet(7, 1, 100, 0x11); }, true, false},
  };
  for (const Case& c : cases) {
    Link link;
    ReceiveBatch batch(kCamera, std::nullopt);
    Bytes image(1000, 0);
    Bytes sent = c.datagram();
    link.send(sent, c.from_stranger);
    ASSERT_EQ(batch.receive(link.rx.get(), Expectation{image.data(), image.size(), 7, false, 1, 1, 100}), 1) << c.name;
    const Datagram* d = batch.take();
    if (c.from_stranger) {
      EXPECT_EQ(d, nullptr) << c.name;
    } else {
      ASSERT_NE(d, nullptr) << c.name;
      EXPECT_EQ(d->size, sent.size()) << c.name;
      if (c.in_place) {
        EXPECT_EQ(d->payload, image.data()) << c.name;
        EXPECT_EQ(Bytes(d->head, d->head + 8), Bytes(sent.begin(), sent.begin() + 8)) << c.name;
      } else {
        EXPECT_EQ(whole(*d), sent) << c.name;
      }
    }
    // What did not land where it belongs leaves the frame as it was.
    auto expect_image = c.in_place ? Bytes(sent.begin() + 8, sent.end()) : Bytes{};
    expect_image.resize(1000, 0);
    EXPECT_EQ(image, expect_image) << c.name;
    EXPECT_TRUE(batch.empty());
  }
}

TEST(GvspBatch, HeldPayloadMovesOutBeforeItsFrameChanges) {
  Link link;
  ReceiveBatch batch(kCamera, std::nullopt);
  Bytes image(300, 0);
  std::vector<Bytes> sent;
  // Loopback queues a datagram within sendto unless softirq work was put
  // off under load: the socket's memory shows when all three are queued,
  // each taking what the first took.
  std::uint32_t one = 0;
  for (std::uint32_t id = 1; id <= 3; ++id) {
    sent.push_back(payload_packet(7, id, 100, static_cast<std::uint8_t>(0x10 * id)));
    link.send(sent.back());
    if (id == 1) {
      rdv_fixtures::wait_for([&] { return queued_bytes(link.rx.get()) > 0; });
      one = queued_bytes(link.rx.get());
    }
  }
  rdv_fixtures::wait_for([&] { return queued_bytes(link.rx.get()) >= 3 * one; });
  ASSERT_EQ(batch.receive(link.rx.get(), Expectation{image.data(), image.size(), 7, false, 1, 3, 100}), 3);
  EXPECT_EQ(image[0], 0x10);
  EXPECT_EQ(image[150], 0x20);
  EXPECT_EQ(image[299], 0x30);

  const Datagram* first = batch.take();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->payload, image.data());
  // Another copy of id 3 is about to be written: only that one moves out.
  batch.release(image.data(), 3);
  EXPECT_EQ(image[150], 0x20);
  EXPECT_EQ(image[299], 0);
  // The frame goes away: everything still held moves out; the one taken stays.
  batch.release(image.data());
  EXPECT_EQ(image[0], 0x10);
  EXPECT_EQ(image[150], 0);
  for (std::size_t k = 1; k < 3; ++k) {
    const Datagram* d = batch.take();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(whole(*d), sent[k]);
  }
  EXPECT_TRUE(batch.empty());
}

namespace {

constexpr std::uint16_t kPacket = 136;      // 100 payload bytes per standard packet
constexpr std::uint64_t kImage = 59 * 50;   // 30 payload packets, the last one short

FrameSpec shape(std::uint64_t block, bool extended = false) {
  FrameSpec s;
  s.block_id = block;
  s.width = 59;
  s.height = 50;
  s.extended = extended;
  s.packet_size = extended ? kPacket + 12 : kPacket;
  s.timestamp = 1000 + block;
  s.data.resize(kImage);
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<std::uint8_t>(i * 7 + block);
  return s;
}

struct Sent {
  Bytes datagram;
  bool from_stranger = false;
};
using Step = std::vector<Sent>;  // sent together, then drained

struct Outcome {
  std::vector<types::Frame> frames;
  types::TransportStats stats;
  std::string last_error;
};

ReceiverConfig config(bool extended) {
  ReceiverConfig c;
  c.packet_size = extended ? kPacket + 12 : kPacket;
  c.payload_size = kImage;
  c.camera = kCamera;
  c.tick_frequency = 1000;
  return c;
}

Outcome by_packets(const std::vector<Step>& steps, bool extended) {
  StreamReceiver rx(Fd(udp_socket()), config(extended), types::TransportStats{});
  Outcome out;
  for (const Step& step : steps) {
    for (const Sent& s : step) {
      if (s.from_stranger) continue;
      rx.process_packet(s.datagram, Clock::now());
      while (auto f = rx.pop_ready()) out.frames.push_back(std::move(*f));
    }
  }
  out.stats = rx.stats();
  out.last_error = rx.last_packet_error().value_or("");
  return out;
}

Outcome by_socket(const std::vector<Step>& steps, bool extended) {
  Link link;
  set_receive_timeout(link.rx.get(), milliseconds(10));
  StreamReceiver rx(std::move(link.rx), config(extended), types::TransportStats{});
  Outcome out;
  for (const Step& step : steps) {
    for (const Sent& s : step) link.send(s.datagram, s.from_stranger);
    for (int call = 0; call < 10; ++call) {
      bool timed_out = false;
      try {
        out.frames.push_back(types::take(rx.next_frame(milliseconds(20), {})));
      } catch (const Error&) {
        timed_out = true;
      }
      if (rx.last_packet_error()) out.last_error = *rx.last_packet_error();
      if (timed_out) break;
    }
  }
  out.stats = rx.stats();
  return out;
}

Step packets(const std::vector<Bytes>& frame, std::initializer_list<std::size_t> ids) {
  Step s;
  for (std::size_t id : ids) s.push_back({frame[id]});
  return s;
}

Step range(const std::vector<Bytes>& frame, std::size_t from, std::size_t to) {
  Step s;
  for (std::size_t id = from; id <= to; ++id) s.push_back({frame[id]});
  return s;
}

Step operator+(Step a, const Step& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(GvspBatch, SocketPathAssemblesWhatPacketByPacketProcessingAssembles) {
  const auto f = FakeCamera::frame_packets(shape(5));
  const auto g = FakeCamera::frame_packets(shape(6));
  const auto h = FakeCamera::frame_packets(shape(7));
  const auto x = FakeCamera::frame_packets(shape(0x100000005ull, true));
  auto changed = [](Bytes d) {
    d[20] ^= 0xFF;
    return d;
  };
  auto status = [](Bytes d, std::uint16_t s) {
    put16(&d[0], s);
    return d;
  };
  // The leader and first payload packet come first, on their own, so that
  // the frame's bytes exist and the rest is read straight into them.
  const Step primer = packets(f, {0, 1});
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool extended = false;
    std::size_t frames;
  };
  const std::vector<Case> cases = {
      {"in order", {primer, range(f, 2, 31)}, false, 1},
      {"extended ids", {packets(x, {0, 1}), range(x, 2, 31)}, true, 1},
      {"swapped pairs", {primer, packets(f, {3, 2, 5, 4}) + range(f, 6, 31)}, false, 1},
      {"gap filled last", {primer, range(f, 2, 9) + range(f, 11, 31) + packets(f, {10})}, false, 1},
      {"identical duplicate", {primer, range(f, 2, 5) + packets(f, {5}) + range(f, 6, 31)}, false, 1},
      {"conflicting copy lands in place", {primer, packets(f, {2}) + Step{{changed(f[3])}} + range(f, 3, 31)}, false, 0},
      {"conflicting copy written over a held one",
       {primer, Step{{changed(f[3])}} + packets(f, {3, 2}) + range(f, 4, 31)}, false, 0},
      {"copy from another host in a slot", {primer, Step{{f[2]}, {changed(f[3]), true}} + range(f, 3, 31)}, false, 1},
      {"error status drops the frame under held packets",
       {primer, range(f, 2, 5) + Step{{status(f[6], 0x0002)}} + range(f, 7, 31) + range(g, 0, 31)}, false, 1},
      {"abandoned block under held packets",
       {primer, range(f, 2, 5) + Step{{status(f[6], 0x8001)}} + range(f, 7, 31) + range(g, 0, 31)}, false, 1},
      {"frames back to back, several batches",
       {primer, range(f, 2, 31) + range(g, 0, 31) + range(h, 0, 31)}, false, 3},
  };
  for (const Case& c : cases) {
    Outcome a = by_packets(c.steps, c.extended);
    Outcome b = by_socket(c.steps, c.extended);
    ASSERT_EQ(a.frames.size(), c.frames) << c.name;
    ASSERT_EQ(b.frames.size(), a.frames.size()) << c.name;
    for (std::size_t k = 0; k < a.frames.size(); ++k) {
      EXPECT_EQ(b.frames[k].frame_id, a.frames[k].frame_id) << c.name;
      EXPECT_EQ(b.frames[k].timestamp_ns, a.frames[k].timestamp_ns) << c.name;
      EXPECT_TRUE(b.frames[k].data == a.frames[k].data) << c.name << ": frame " << k;
    }
    if (!a.frames.empty()) {
      EXPECT_EQ(a.frames[0].data, shape(a.frames[0].frame_id, c.extended).data) << c.name;
    }
    EXPECT_EQ(b.stats.packets_received, a.stats.packets_received) << c.name;
    EXPECT_EQ(b.stats.incomplete_frames, a.stats.incomplete_frames) << c.name;
    EXPECT_EQ(b.stats.lost_frames, a.stats.lost_frames) << c.name;
    EXPECT_EQ(b.last_error, a.last_error) << c.name;
  }
}
