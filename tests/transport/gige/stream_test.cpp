// Stream channel set-up, frames, resends and the device description against
// the scripted camera on loopback.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fixtures/error_of.hpp"
#include "fixtures/wait_for.hpp"
#include "fake_camera.hpp"
#include "transport/gige/gige.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;
using namespace rudivedava::transport::gige;
using rdv_test::FakeCamera;
using rdv_test::FrameSpec;
using rdv_test::Reply;
using rdv_test::Request;
using std::chrono::milliseconds;

namespace {

std::unique_ptr<types::Backend> open_camera(FakeCamera& cam, int timeout_ms = 300) {
  types::CameraInfo info;
  info.address = cam.address_text();
  return open(info, milliseconds(timeout_ms));
}

FrameSpec frame(std::uint64_t block, std::uint16_t packet, std::uint32_t w = 200, std::uint32_t h = 100) {
  FrameSpec s;
  s.block_id = block;
  s.width = w;
  s.height = h;
  s.packet_size = packet;
  s.timestamp = 123456789;
  s.data.resize(std::size_t{w} * h);
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<std::uint8_t>(i * 13 + block);
  return s;
}

}  // namespace

TEST(GvspStart, StatisticsLifecycleAndPayloadBounds) {
  FakeCamera cam;
  auto b = open_camera(cam);
  auto idle = b->stats();
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, types::TransportStats{});

  cam.clear_requests();
  b->stop();  // idle: nothing sent
  EXPECT_TRUE(cam.requests().empty());
  EXPECT_EQ(error_of([&] { b->start(0); }), "camera payload size must be 1..=128 MiB");
  EXPECT_EQ(error_of([&] { b->start(134217729); }), "camera payload size must be 1..=128 MiB");
  EXPECT_TRUE(cam.requests().empty());

  b->start(20000);
  EXPECT_EQ(error_of([&] { b->start(20000); }), "GigE receiving is already started");
  auto s = b->stats();
  EXPECT_EQ(s->packet_size, 9000u);
  EXPECT_TRUE(s->receive_buffer_bytes);
  EXPECT_TRUE(s->notes.empty());
  cam.send_frame(frame(1, 9000));
  EXPECT_EQ(types::take(b->next_frame(milliseconds(1000))).frame_id, 1u);
  std::uint64_t first_run = b->stats()->packets_received;
  EXPECT_EQ(first_run, 5u);
  b->stop();
  EXPECT_EQ(cam.get_register(0x0D00), 0u);
  EXPECT_EQ(b->stats()->packets_received, first_run);

  cam.send_test_packets = false;
  b->start(20000);
  s = b->stats();
  EXPECT_EQ(s->packets_received, first_run);
  ASSERT_EQ(s->notes.size(), 1u);
  EXPECT_EQ(s->notes[0], "camera did not pass repeated stream packet tests; if frames time out, allow inbound UDP from " +
                             cam.address_text());
  b->stop();
  EXPECT_NO_THROW(b->start(134217728));  // the largest payload is accepted
}

TEST(GvspStart, PacketSizeSearch) {
  struct Case {
    std::uint32_t max, round;
    bool tests;
    std::uint32_t size;
    bool verified;
  };
  for (const Case& c : {Case{9000, 4, true, 9000, true}, Case{1500, 4, true, 1500, true},
                        Case{8998, 8, true, 8992, true}, Case{9000, 4, false, 1500, false}}) {
    FakeCamera cam;
    cam.max_packet_size = c.max;
    cam.packet_round = c.round;
    cam.send_test_packets = c.tests;
    auto b = open_camera(cam, 100);
    b->start(10000);
    EXPECT_EQ(b->stats()->packet_size, c.size) << c.max;
    EXPECT_EQ(b->stats()->notes.empty(), c.verified) << c.max;
    EXPECT_EQ(cam.get_register(0x0D04) & 0xFFFF, c.size);
    EXPECT_EQ(cam.get_register(0x0D04) & 0x80000000u, 0u);
    EXPECT_EQ(Ipv4{cam.get_register(0x0D18)}.text(), "127.0.0.1");
    b->stop();
  }
}

// A camera that never fires test packets (as many do not) is asked once
// whether it fires any, not at every candidate size, and its size is not
// tested rather than failed: its first whole frame proves the path, and the
// note goes. Later starts ask it no more.
TEST(GvspStart, ACameraWithoutTestPacketsIsNotTestedAndItsFramesProveThePath) {
  FakeCamera cam;
  cam.send_test_packets = false;
  auto b = open_camera(cam, 2000);
  cam.clear_requests();
  b->start(20000);
  auto fired = [&cam] {
    std::vector<std::uint32_t> sizes;
    for (const auto& r : cam.requests())
      if (r.command == 0x0082 && r.address() == 0x0D04 && (be32(&r.payload[4]) & 0x80000000u))
        sizes.push_back(be32(&r.payload[4]) & 0xFFFF);
    return sizes;
  };
  EXPECT_EQ(fired(), std::vector<std::uint32_t>{576});
  EXPECT_EQ(b->stats()->packet_size, 1500u);
  const std::vector<std::string> untested{
      "stream packet size of 1500 bytes not tested: the camera sends no test packets"};
  EXPECT_EQ(b->stats()->notes, untested);
  cam.send_frame(frame(1, 1500));
  EXPECT_EQ(types::take(b->next_frame(milliseconds(1000))).frame_id, 1u);
  EXPECT_TRUE(b->stats()->notes.empty());
  b->stop();
  EXPECT_TRUE(b->stats()->notes.empty());

  cam.clear_requests();
  b->start(20000);
  EXPECT_TRUE(fired().empty());
  EXPECT_EQ(b->stats()->notes, untested);
}

// A camera whose first test packet came but whose later ones are lost has a
// real delivery problem: that is said, and a whole frame proves it solved.
TEST(GvspStart, TestPacketsThatStopComingLeaveTheSizeUnverified) {
  FakeCamera cam;
  cam.test_packets_left = 1;
  auto b = open_camera(cam, 100);
  b->start(20000);
  EXPECT_EQ(b->stats()->packet_size, 1500u);
  const std::vector<std::string> unverified{
      "camera did not pass repeated stream packet tests; if frames time out, allow inbound UDP from " +
      cam.address_text()};
  EXPECT_EQ(b->stats()->notes, unverified);
  cam.send_frame(frame(1, 1500));
  EXPECT_EQ(types::take(b->next_frame(milliseconds(1000))).frame_id, 1u);
  EXPECT_TRUE(b->stats()->notes.empty());
}

// A camera that counts only privilege register accesses as heartbeats,
// sends only its first test packet and answers reads of its packet-size
// register only to the third copy: the search holds the control for longer
// than the camera's heartbeat time-out of 5 s.
TEST(GvspStart, SlowPacketSearchKeepsTheController) {
  FakeCamera cam;
  cam.heartbeat_watchdog = true;
  cam.test_packets_left = 1;
  auto b = open_camera(cam, 2000);
  ASSERT_EQ(cam.get_register(0x0938), 5000u);
  std::map<std::uint16_t, int> copies;  // the camera's own thread only
  cam.script([&copies](const Request& r) {
    if (r.command != 0x0080 || r.address() != 0x0D04) return Reply{};
    return ++copies[r.id] < 3 ? Reply{Reply::drop} : Reply{};
  });
  const auto began = std::chrono::steady_clock::now();
  b->start(20000);
  ASSERT_GT(std::chrono::steady_clock::now() - began, milliseconds(5000)) << "the search must outlast the heartbeat";
  cam.script(nullptr);
  EXPECT_EQ(cam.controller_drops, 0);
  EXPECT_EQ(cam.get_register(0x0A00), 2u);
  ASSERT_EQ(b->stats()->packet_size, 1500u);
  for (std::uint64_t block = 1; block <= 3; ++block) {
    cam.send_frame(frame(block, 1500));
    EXPECT_EQ(types::take(b->next_frame(milliseconds(2000))).frame_id, block);
  }
}

// A camera that stops answering its control channel under a stream (it is
// restarting, a cable moved) still holds this controller until its
// heartbeat time-out (3 s here) lapses: the stream waits for it, and goes
// on when it answers again; past the time-out the stream fails.
TEST(GvspStart, AStreamWaitsForAnUnansweringCameraUntilItsHeartbeatTimeOut) {
  FakeCamera cam;
  auto b = open_camera(cam, 200);
  ASSERT_EQ(cam.get_register(0x0938), 3000u);
  std::atomic<bool> silent{false};
  cam.script([&silent](const Request& r) {
    return silent && r.command == 0x0080 && r.address() == 0x0A00 ? Reply{Reply::drop} : Reply{};
  });
  b->start(20000);
  const auto packet = static_cast<std::uint16_t>(*b->stats()->packet_size);
  auto beat_failed = [&] { return error_of([&] { b->read_memory(0x1000, 4); }).starts_with("camera heartbeat failed"); };
  silent = true;
  ASSERT_TRUE(rdv_fixtures::wait_for(beat_failed, std::chrono::seconds(5)));
  const auto failed_at = std::chrono::steady_clock::now();
  auto waited = b->next_frame(milliseconds(50));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, types::FrameMissKind::timed_out);
  silent = false;
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !beat_failed(); }, std::chrono::seconds(5)));
  cam.send_frame(frame(1, packet));
  EXPECT_EQ(types::take(b->next_frame(milliseconds(1000))).frame_id, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - failed_at, milliseconds(3000)) << "the test outlasted the time-out";

  silent = true;
  ASSERT_TRUE(rdv_fixtures::wait_for(beat_failed, std::chrono::seconds(5)));
  std::this_thread::sleep_for(milliseconds(3100));
  EXPECT_TRUE(error_of([&] { (void)b->next_frame(milliseconds(50)); }).starts_with("camera heartbeat failed"));
}

TEST(GvspStart, UnsupportedReadBackClosesTheChannel) {
  FakeCamera cam;
  auto b = open_camera(cam, 100);
  cam.script([](const Request& r) {
    if (r.command != 0x0080 || r.address() != 0x0D04) return Reply{};
    Reply reply{Reply::raw};
    std::vector<std::uint8_t> d(12, 0);
    put16(&d[2], 0x0081);
    put16(&d[4], 4);
    put16(&d[6], r.id);
    put32(&d[8], 9004);
    reply.raw_datagrams = {d};
    return reply;
  });
  EXPECT_EQ(error_of([&] { b->start(10000); }), "camera selected unsupported stream packet size 9004");
  EXPECT_EQ(cam.get_register(0x0D00), 0u);
  EXPECT_FALSE(b->stats()->packet_size);
}

TEST(GvspFrames, DeliveredWholeWithResendsWrapAndExtendedIds) {
  FakeCamera cam;
  auto b = open_camera(cam);
  b->start(20000);
  std::uint16_t packet = static_cast<std::uint16_t>(*b->stats()->packet_size);

  auto lossy = frame(65535, 1200);
  lossy.packet_size = packet;
  lossy.drop_ids = {2};
  lossy.duplicate_ids = {1};
  lossy.reverse_payload = true;
  cam.send_frame(lossy);
  auto f = types::take(b->next_frame(milliseconds(2000)));
  EXPECT_EQ(f.frame_id, 65535u);
  EXPECT_EQ(f.data, lossy.data);
  EXPECT_EQ(f.width, 200u);
  EXPECT_EQ(f.timestamp_ns, 123456789u);  // 1 GHz ticks

  // 65535 wraps to 1: nothing counted lost.
  cam.send_frame(frame(1, packet));
  EXPECT_EQ(types::take(b->next_frame(milliseconds(1000))).frame_id, 1u);
  auto s = b->stats();
  EXPECT_EQ(s->resend_requested, 1u);
  EXPECT_EQ(s->resend_recovered, 1u);
  EXPECT_EQ(s->lost_frames, 0u);
  EXPECT_EQ(s->incomplete_frames, 0u);
  b->stop();

  b->start(20000);
  auto ext = frame(0x1234567890ull, packet);
  ext.extended = true;
  cam.send_frame(ext);
  f = types::take(b->next_frame(milliseconds(1000)));
  EXPECT_EQ(f.frame_id, 0x1234567890ull);
  EXPECT_EQ(f.data, ext.data);
}

// A camera that paces its packets: they are taken from the socket in
// batches, the receiving thread waiting for a few dozen at a time instead
// of for every one, and the frame comes whole.
TEST(GvspFrames, PacedPacketsAreTakenInBatches) {
  FakeCamera cam;
  auto b = open_camera(cam);
  b->start(1280 * 800);
  auto sent = frame(7, static_cast<std::uint16_t>(*b->stats()->packet_size), 1280, 800);
  const auto packets = FakeCamera::frame_packets(sent);
  ASSERT_GT(packets.size(), 100u);
  std::thread camera([&] {
    for (const auto& p : packets) {
      cam.send_stream(p);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  auto f = b->next_frame(milliseconds(2000));
  getrusage(RUSAGE_THREAD, &after);
  camera.join();
  ASSERT_TRUE(f) << f.error().error.text();
  EXPECT_EQ(f->data, sent.data);
  const auto waits = static_cast<std::size_t>(after.ru_nvcsw - before.ru_nvcsw);
  EXPECT_LT(waits, packets.size() / 4) << packets.size() << " packets";
}

TEST(GvspFrames, UnrepairedFramesExpireAndTimeoutsExplain) {
  FakeCamera cam;
  cam.answer_resends = false;
  auto b = open_camera(cam);
  b->start(20000);
  std::uint16_t packet = static_cast<std::uint16_t>(*b->stats()->packet_size);
  auto broken = frame(5, packet);
  broken.drop_ids = {1};
  cam.send_frame(broken);
  auto text = error_of([&] { (void)types::take(b->next_frame(milliseconds(400))); });
  EXPECT_EQ(text,
            "frame receive timed out; no complete image received; 1 expired/evicted frame(s); check "
            "AcquisitionStart, trigger mode and stream firewall");

  // Only a leader: the diagnosis names the trigger.
  auto leader = FakeCamera::frame_packets(frame(6, packet))[0];
  cam.send_stream(leader);
  EXPECT_EQ(error_of([&] { (void)types::take(b->next_frame(milliseconds(100))); }),
            "frame receive timed out; an image leader arrived but no image data; 1 expired/evicted frame(s); check "
            "trigger mode and trigger source");

  // Packets from the control port never reach the assembler.
  auto before = b->stats()->packets_received;
  std::vector<std::uint8_t> stray = FakeCamera::frame_packets(frame(7, packet))[0];
  int s = udp_socket();
  bind_to(s, Endpoint{Ipv4{0x7F000001}, 0});
  send_to(s, stray, Endpoint{Ipv4{0x7F000001}, static_cast<std::uint16_t>(cam.get_register(0x0D00))});
  ::close(s);
  error_of([&] { (void)types::take(b->next_frame(milliseconds(50))); });
  EXPECT_EQ(b->stats()->packets_received, before);
  auto late = b->next_frame(milliseconds(0));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, types::FrameMissKind::timed_out);
  EXPECT_EQ(late.error().error.text().substr(0, 24), "frame receive timed out;");
}

// A stream that never brought a packet says what is known of why: a camera
// whose test packets came through is not blocked by a firewall; one whose
// test packets stopped coming, or that sent none, may be.
TEST(GvspFrames, AStreamWithoutAnyPacketSaysWhy) {
  for (const int tests : {-1, 1, 0}) {
    FakeCamera cam;
    cam.test_packets_left = tests;
    auto b = open_camera(cam);
    b->start(20000);
    const std::string from = "frame receive timed out; no stream packet arrived from " + cam.address_text();
    const std::string firewall =
        "; check AcquisitionStart and trigger mode, that the camera streams to this computer, and that the firewall "
        "allows inbound UDP from it";
    const std::string expected =
        tests < 0   ? "frame receive timed out; no stream packet arrived since the stream started, though the camera's "
                      "test packets reach this computer; check AcquisitionStart and trigger mode, and that no other "
                      "application took the camera's stream"
        : tests > 0 ? from + " since the stream started" + firewall
                    : from + " since the stream started, and no test packet before it" + firewall;
    EXPECT_EQ(error_of([&] { (void)types::take(b->next_frame(milliseconds(100))); }), expected) << tests;
  }
}

TEST(GvspTuning, OptimizeRestoresTheChannelAndReports) {
  FakeCamera cam;
  auto b = open_camera(cam);
  // The channel as the test finds it (open closes one left from before).
  cam.set_register(0x0D18, 0x0A000001);
  cam.set_register(0x0D00, 5555);
  auto t = b->optimize_network(1000);
  EXPECT_EQ(t.packet_size, 9000u);
  EXPECT_FALSE(t.throughput_limit_bps);
  ASSERT_GE(t.changes.size(), 1u);
  EXPECT_EQ(t.changes[0], "Stream packet size: 9000 bytes, verified with three consecutive test packets");
  EXPECT_TRUE(t.warnings.empty());
  EXPECT_EQ(cam.get_register(0x0D18), 0x0A000001u);
  EXPECT_EQ(cam.get_register(0x0D00), 5555u);
  EXPECT_EQ(b->stats()->packet_size, 9000u);

  // Its test packets stop coming: that is a delivery problem.
  cam.send_test_packets = false;
  t = b->optimize_network(1000);
  EXPECT_EQ(t.packet_size, 1500u);
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_TRUE(t.warnings[0].starts_with("Stream delivery is unverified"));
  EXPECT_EQ(t.changes[0], "Stream packet size: 1500 bytes (conservative default)");

  b->start(1000);
  EXPECT_EQ(error_of([&] { b->optimize_network(1000); }), "stop GigE receiving before optimizing the network");
}

// A camera that has never fired a test packet is not tested, which is no
// warning: its frames prove the path.
TEST(GvspTuning, ACameraWithoutTestPacketsIsNotTestedWithoutAWarning) {
  FakeCamera cam;
  cam.send_test_packets = false;
  auto b = open_camera(cam);
  auto t = b->optimize_network(1000);
  EXPECT_EQ(t.packet_size, 1500u);
  EXPECT_TRUE(t.warnings.empty());
  ASSERT_FALSE(t.changes.empty());
  EXPECT_EQ(t.changes[0],
            "Stream packet size: 1500 bytes (conservative default; not tested, as the camera sends no test packets)");
  EXPECT_TRUE(b->stats()->notes.empty());
}

// A camera left streaming by an earlier controller, which sends no test
// packets: the search closes the channel first and takes none of the
// stream's packets for test packets.
TEST(GvspTuning, StreamPacketsFromAnEarlierSessionAreNoTestPackets) {
  FakeCamera cam;
  cam.send_test_packets = false;
  cam.keep_streaming();
  // The stream channel writes before the first test packet, as (register, value).
  auto channel_writes_before_test = [&cam] {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& r : cam.requests()) {
      if (r.command != 0x0082) continue;
      std::uint32_t value = be32(&r.payload[4]);
      if (r.address() == 0x0D04 && (value & 0x80000000u)) break;
      if (r.address() == 0x0D00 || r.address() == 0x0D18) out.emplace_back(r.address(), value);
    }
    return out;
  };
  {
    auto b = open_camera(cam, 100);
    cam.clear_requests();
    auto t = b->optimize_network(1000);
    EXPECT_EQ(t.packet_size, 1500u);
    ASSERT_FALSE(t.changes.empty());
    EXPECT_EQ(t.changes[0],
              "Stream packet size: 1500 bytes (conservative default; not tested, as the camera sends no test packets)");
    auto writes = channel_writes_before_test();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], std::make_pair(0x0D00u, 0u));
    EXPECT_EQ(writes[1], std::make_pair(0x0D18u, 0u));
    EXPECT_EQ(writes[2], std::make_pair(0x0D18u, 0x7F000001u));
  }
  auto b = open_camera(cam, 100);  // a new backend searches again
  cam.clear_requests();
  b->start(10000);
  EXPECT_EQ(b->stats()->packet_size, 1500u);
  ASSERT_EQ(b->stats()->notes.size(), 1u);
  EXPECT_TRUE(b->stats()->notes[0].starts_with("stream packet size of 1500 bytes not tested"));
  auto writes = channel_writes_before_test();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0], std::make_pair(0x0D00u, 0u));
  EXPECT_EQ(writes[1], std::make_pair(0x0D18u, 0u));
}

namespace {
const std::string kXml =
    "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"M\" VendorName=\"V\" SchemaMajorVersion=\"1\" "
    "SchemaMinorVersion=\"1\"><Port Name=\"Device\"/></RegisterDescription>";
}

TEST(GigeXml, LocalUrlsAndTheRegisterSwitch) {
  FakeCamera cam;
  cam.set_memory(0x10000, std::vector<std::uint8_t>(kXml.begin(), kXml.end()));
  cam.set_url(0x200, "file:///Camera.xml");
  cam.set_url(0x400, " Local:///dir/Camera.xml;10000;" + fmt::format("{:x}", kXml.size()) + "?SchemaVersion=1.1.0 ");
  auto b = open_camera(cam);
  auto& g = static_cast<GigE&>(*b);
  EXPECT_EQ(b->xml(), kXml);
  g.control().with([](Control& c) { EXPECT_FALSE(c.word_by_register); });
  cam.clear_requests();
  EXPECT_EQ(b->xml(), kXml);  // cached
  EXPECT_TRUE(cam.requests().empty());

  struct Case {
    std::string url;
    std::string note;
  };
  for (const Case& c : {Case{"Local:Camera.xml;0x10000", "missing local XML filename"},
                        Case{"Local:Camera.xml", "missing local XML address"},
                        Case{"Local:Camera.xml;0x10000;0x1000001", "local XML exceeds 16 MiB safety limit"},
                        Case{"", "empty or malformed GenICam URL"},
                        Case{"http:x;1;2", "unsupported XML URL scheme \"http\"; camera must expose a Local: XML URL"}}) {
    FakeCamera other(1);
    other.set_url(0x200, c.url);
    other.set_url(0x400, c.url);
    auto ob = open_camera(other);
    other.clear_requests();
    auto text = error_of([&] { ob->xml(); });
    EXPECT_EQ(text, "unable to load camera GenICam XML: URL at 0x200: " + c.note + "; URL at 0x400: " + c.note);
    for (const auto& r : other.requests()) EXPECT_LT(r.address(), 0x1000u) << c.url;  // nothing read beyond URLs
  }
}
