// The virtual GigE Vision device on loopback: raw GVCP for the exact
// statuses, and our own GigE Vision client for discovery, the XML, control
// and streaming.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "camera/camera.hpp"
#include "fixtures/netns_pair.hpp"
#include "fixtures/run.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/wait_for.hpp"
#include "simulation/server/gige/gige.hpp"
#include "sys/scope.hpp"
#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"
#include "transport/gige/gvcp.hpp"
#include "transport/simulator/simulator.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation::server;
using namespace rudivedava::transport::gige;
using rdv_fixtures::wait_for;
using std::chrono::milliseconds;

namespace {

// 127.X.Y.Z unique to this process and index, so tests side by side never
// share a device address on the standard port.
Ipv4 loopback_for(int index) {
  auto pid = static_cast<std::uint32_t>(::getpid());
  std::uint32_t host = ((pid & 0xFFFFF) << 4) | (static_cast<std::uint32_t>(index) & 0xF);
  if ((host >> 8) == 0) host |= 0x400000;
  return Ipv4{(127u << 24) | host};
}

// One virtual device over the pattern camera, with a minimal source pump.
struct VirtualDevice {
  explicit VirtualDevice(int index) : VirtualDevice(loopback_for(index)) {}
  explicit VirtualDevice(Ipv4 at, std::uint16_t port = kGvcpPort) {
    address = at;
    auto backend = transport::simulator::open("sim:0", milliseconds(1000), rdv_fixtures::settings(), nullptr);
    camera = std::make_shared<SharedCamera>(
        camera::Camera::from_backend(transport::simulator::info_named("sim:0"), std::move(backend)));
    {
      std::lock_guard g(camera->mutex);
      camera->camera.set("Width", "320");
      camera->camera.set("Height", "240");
      camera->camera.set("PixelFormat", "Mono8");
    }
    ServerOptions o;
    o.name = "Bench camera with a long name";
    o.bind = o.advertise = address;
    server.emplace(gige::GigEServer::start(o, port, camera, latest, started, stop));
    pump = std::thread([this] {
      while (!stop->load()) {
        if (!started->load()) {
          std::this_thread::sleep_for(milliseconds(5));
          continue;
        }
        std::unique_lock g(camera->mutex);
        if (!camera->camera.streaming()) continue;
        auto f = camera->camera.backend().next_frame(milliseconds(100));
        g.unlock();
        if (f) latest->publish(*std::move(f));
        // As the server's pump: a pause, so that control requests get the camera.
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
  }
  ~VirtualDevice() {
    server.reset();
    pump.join();
  }
  Ipv4 address;
  std::shared_ptr<SharedCamera> camera;
  std::shared_ptr<LatestFrame> latest = std::make_shared<LatestFrame>();
  Flag started = make_flag(false);
  Flag stop = make_flag(false);
  std::optional<gige::GigEServer> server;
  std::thread pump;
};

// A raw GVCP peer: exact acknowledgements, no retries.
struct Peer {
  explicit Peer(Endpoint to, Ipv4 from = Ipv4{0}) : to(to) {
    fd = Fd(udp_socket());
    bind_to(fd.get(), Endpoint{from, 0});
    set_receive_timeout(fd.get(), milliseconds(500));
  }
  struct Ack {
    std::uint16_t status = 0xFFFF, code = 0;
    std::vector<std::uint8_t> payload;
  };
  Ack send(std::uint16_t command, std::vector<std::uint8_t> payload) {
    auto d = gvcp_request(0x01, command, ++id, payload);
    send_to(fd.get(), d, to);
    return receive();
  }
  Ack receive() {
    std::uint8_t buf[2048];
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    Ack a;
    if (n >= 8) {
      a.status = be16(buf);
      a.code = be16(buf + 2);
      a.payload.assign(buf + 8, buf + n);
    }
    return a;
  }
  Ack readreg(std::uint32_t address) { return send(cmd::readreg, words({address})); }
  Ack writereg(std::vector<std::uint32_t> pairs) { return send(cmd::writereg, words(pairs)); }
  Ack readmem(std::uint32_t address, std::uint16_t count) {
    auto p = words({address, count});
    return send(cmd::readmem, p);
  }
  Ack writemem(std::uint32_t address, std::vector<std::uint8_t> data) {
    auto p = words({address});
    p.insert(p.end(), data.begin(), data.end());
    return send(cmd::writemem, p);
  }
  static std::vector<std::uint8_t> words(std::vector<std::uint32_t> ws) {
    std::vector<std::uint8_t> out(ws.size() * 4);
    for (std::size_t i = 0; i < ws.size(); ++i) put32(&out[4 * i], ws[i]);
    return out;
  }
  Endpoint to;
  Fd fd;
  std::uint16_t id = 0;
};

std::uint32_t word(const Peer::Ack& a, std::size_t at = 0) { return a.payload.size() >= at + 4 ? be32(&a.payload[at]) : 0xDEADBEEF; }

std::int64_t integer(camera::Camera& c, std::string_view name) { return c.nodes().value(c.backend(), name).get<std::int64_t>(); }

}  // namespace

TEST(VirtualGigE, BootstrapPrivilegeAndAddressSpace) {
  VirtualDevice dev(1);
  Peer holder({dev.address, kGvcpPort}), other({dev.address, kGvcpPort});

  // Reads need no privilege; writes do.
  EXPECT_EQ(word(other.readreg(0x0934)), 0xC0000007u);
  EXPECT_EQ(other.writereg({0x0D00, 5000}).status, 0x8006);
  ASSERT_EQ(holder.writereg({0x0A00, 2}).status, 0);
  EXPECT_EQ(other.writereg({0x0A00, 1}).status, 0x8006);
  EXPECT_EQ(holder.writereg({0x0A00, 4}).status, 0x8006);

  struct Case {
    const char* what;
    Peer::Ack ack;
    std::uint16_t status;
  } cases[] = {
      {"read-only capability", holder.writereg({0x0934, 1}), 0x8004},
      {"heartbeat below 500 ms", holder.writereg({0x0938, 499}), 0x8002},
      {"packet size range", holder.writereg({0x0D04, 9001}), 0x8002},
      {"multicast destination", holder.writereg({0x0D18, 0xE0000001}), 0x8002},
      {"unaligned read", holder.readreg(0x0002), 0x8005},
      {"read across the bootstrap end", holder.readmem(4092, 8), 0x8003},
      {"read of the gap", holder.readmem(0x1000, 4), 0x8003},
      {"camera register", holder.readmem(0x10100, 4), 0},
      // Served by the camera, which has nothing there: its own failure.
      {"read ending at the XML window", holder.readmem(0xFFFFC, 4), 0x8002},
      {"write ending past camera memory", holder.writemem(0xFFFFC, {0, 0, 0, 0}), 0x8003},
      {"read wrapping past 2^32", holder.readmem(0xFFFFFFF0, 512), 0x8003},
      {"read of zero bytes", holder.readmem(0, 0), 0x8002},
      {"acquisition command of two bytes", holder.writemem(0x10130, {1, 0}), 0x8002},
      {"unknown acquisition value", holder.writemem(0x10130, {7, 0, 0, 0}), 0x8002},
      {"unsupported command", holder.send(0x1234, {}), 0x8001},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ack.status, c.status) << c.what;
  EXPECT_EQ(holder.send(0x1234, {}).code, 0x1235);
  // Device address 0x10100 is the camera's Width register (little-endian 320).
  EXPECT_EQ(holder.readmem(0x10100, 4).payload, (std::vector<std::uint8_t>{0x00, 0x01, 0x01, 0x00, 0x40, 0x01, 0, 0}));

  // The first pair of three is written, the second fails at index 1.
  auto partial = holder.writereg({0x0D08, 1000, 0x0934, 0, 0x0D08, 2000});
  EXPECT_EQ(partial.status, 0x8004);
  EXPECT_EQ(word(partial), 1u);
  EXPECT_EQ(word(holder.readreg(0x0D08)), 1000u);

  // The bootstrap identity, the name cut to 15 bytes, and the URL naming the XML.
  auto identity = other.send(cmd::discovery, {});
  ASSERT_EQ(identity.payload.size(), 248u);
  EXPECT_EQ(field_text(std::span(identity.payload).subspan(0xD8, 16)), fmt::format("SIM{:08X}", dev.address.value));
  EXPECT_EQ(field_text(std::span(identity.payload).subspan(0xE8, 16)), "Bench camera wi");
  std::string url;
  for (std::uint32_t at = 0x200; at < 0x240; at += 4) {
    auto w = holder.readmem(at, 4).payload;
    url.append(w.begin() + 4, w.end());
  }
  url = url.c_str();
  std::string length_hex = url.substr(url.rfind(';') + 1);
  std::uint64_t length = std::stoull(length_hex, nullptr, 16);
  EXPECT_TRUE(url.starts_with("Local:Rudivedava.xml;100000;")) << url;
  // Past the text and up to the padding the XML window reads NUL bytes.
  std::uint32_t padded = static_cast<std::uint32_t>((length + 3) & ~std::uint64_t{3});
  auto last = holder.readmem(0x100000 + padded - 4, 4);
  ASSERT_EQ(last.status, 0);
  for (std::size_t i = 4 + (length % 4 ? length % 4 : 4); i < 8; ++i) EXPECT_EQ(last.payload[i], 0);
  EXPECT_EQ(holder.readmem(0x100000 + padded, 4).status, 0x8003);

  // Releasing frees the privilege for the other host.
  EXPECT_EQ(holder.writereg({0x0A00, 0}).status, 0);
  EXPECT_EQ(other.writereg({0x0A00, 1}).status, 0);
}

TEST(VirtualGigE, SilentControllerLosesControlAndTheCameraStops) {
  VirtualDevice dev(2);
  Peer holder({dev.address, kGvcpPort});
  ASSERT_EQ(holder.writereg({0x0A00, 2}).status, 0);
  ASSERT_EQ(holder.writereg({0x0938, 500}).status, 0);
  ASSERT_EQ(holder.writemem(0x10130, {1, 0, 0, 0}).status, 0);
  EXPECT_TRUE(dev.started->load());
  auto silent = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for([&] { return !dev.started->load(); }, milliseconds(2000)));
  EXPECT_GT(std::chrono::steady_clock::now() - silent, milliseconds(480));
  EXPECT_EQ(word(holder.readreg(0x0A00)), 0u);
  std::lock_guard g(dev.camera->mutex);
  EXPECT_FALSE(dev.camera->camera.streaming());
}

TEST(VirtualGigE, OurClientDiscoversOpensAndStreams) {
  VirtualDevice dev(3);
  // Time-outs a loaded host can keep: each ends when the device answers.
  auto info = probe(dev.address, milliseconds(3000));
  EXPECT_EQ(info.vendor, "Rudivedava");
  EXPECT_EQ(info.model, "Virtual GigE camera");
  EXPECT_EQ(info.address, dev.address.text());

  camera::Camera cam = camera::Camera::from_backend(info, open(info, milliseconds(3000)));
  EXPECT_EQ(integer(cam, "Width"), 320);
  cam.set("Width", "256");
  {
    std::lock_guard g(dev.camera->mutex);
    EXPECT_EQ(integer(dev.camera->camera, "Width"), 256);
  }
  EXPECT_TRUE(cam.nodes().contains("GevSCPSPacketSize"));
  cam.start();
  EXPECT_TRUE(dev.started->load());
  int frames = 0;
  for (int i = 0; i < 40 && frames < 5; ++i) {
    auto f = cam.backend().next_frame(milliseconds(1000));
    if (!f) continue;
    EXPECT_EQ(f->width, 256u);
    EXPECT_EQ(f->height, 240u);
    EXPECT_EQ(f->data.size(), 256u * 240u);
    ++frames;
  }
  EXPECT_EQ(frames, 5);
  auto stats = cam.backend().stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->incomplete_frames, 0u);
  cam.stop();
  EXPECT_FALSE(dev.started->load());
}

TEST(VirtualGigE, ResendsKeptBlocksAndReportsDroppedOnes) {
  VirtualDevice dev(4);
  Peer holder({dev.address, kGvcpPort});
  Fd sink(udp_socket());
  bind_to(sink.get(), Endpoint{Ipv4{0x7F000001}, 0});
  set_receive_timeout(sink.get(), milliseconds(1000));
  auto sink_port = local_endpoint(sink.get())->port;
  auto receive = [&](std::vector<std::uint8_t>& out) {
    out.resize(9000);
    ssize_t n = ::recv(sink.get(), out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n > 0;
  };
  ASSERT_EQ(holder.writereg({0x0A00, 2, 0x0D18, 0x7F000001, 0x0D00, sink_port}).status, 0);

  // The test packet: P - 28 zero bytes, and the size stored without bit 31.
  ASSERT_EQ(holder.writereg({0x0D04, 0x80000000u | 1500}).status, 0);
  std::vector<std::uint8_t> packet;
  ASSERT_TRUE(receive(packet));
  EXPECT_EQ(packet.size(), 1472u);
  EXPECT_EQ(word(holder.readreg(0x0D04)), 1500u);

  ASSERT_EQ(holder.writereg({0x0D04, 576}).status, 0);
  ASSERT_EQ(holder.writemem(0x10130, {1, 0, 0, 0}).status, 0);
  // 320 x 240 Mono8 in 540-byte pieces: 142 full ones and 120 bytes, trailer 144.
  std::uint16_t block = 0;
  std::size_t payload_packets = 0;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(receive(packet));
    if (packet[4] == 1 && !block) block = be16(&packet[2]);
    if (!block || be16(&packet[2]) != block) continue;
    if (packet[4] == 3) {
      ++payload_packets;
      EXPECT_EQ(packet.size(), (be32(&packet[4]) & 0xFFFFFF) < 143 ? 548u : 128u);
    }
    if (packet[4] == 2) {
      EXPECT_EQ(be32(&packet[4]) & 0xFFFFFF, 144u);
      break;
    }
  }
  EXPECT_EQ(payload_packets, 143u);
  ASSERT_EQ(holder.writemem(0x10130, {0, 0, 0, 0}).status, 0);
  // Drain what was sent until the stop; the last block seen is kept.
  std::uint16_t kept = block;
  set_receive_timeout(sink.get(), milliseconds(300));
  while (receive(packet)) kept = be16(&packet[2]);
  set_receive_timeout(sink.get(), milliseconds(1000));

  auto resend = [](std::uint16_t b, std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint8_t> p(12);
    put16(&p[2], b);
    put32(&p[4], first);
    put32(&p[8], last);
    return gvcp_request(0, cmd::packetresend, 1, p);
  };
  send_to(holder.fd.get(), resend(kept, 2, 5), holder.to);
  for (std::uint32_t id = 2; id <= 5; ++id) {
    ASSERT_TRUE(receive(packet));
    EXPECT_EQ(be16(&packet[0]), 0);
    EXPECT_EQ(be32(&packet[4]) & 0xFFFFFF, id);
    EXPECT_EQ(packet.size(), 548u);
  }
  // Past the trailer it stops at the trailer; first > last sends nothing.
  send_to(holder.fd.get(), resend(kept, 143, 900), holder.to);
  ASSERT_TRUE(receive(packet));
  EXPECT_EQ(packet[4], 3);
  ASSERT_TRUE(receive(packet));
  EXPECT_EQ(packet[4], 2);
  send_to(holder.fd.get(), resend(kept, 9, 8), holder.to);
  // A block no longer kept: the packet-unavailable header naming the first id.
  send_to(holder.fd.get(), resend(static_cast<std::uint16_t>(kept - 10), 7, 9), holder.to);
  ASSERT_TRUE(receive(packet));
  ASSERT_EQ(packet.size(), 8u);
  EXPECT_EQ(be16(&packet[0]), 0x800C);
  EXPECT_EQ(be16(&packet[2]), static_cast<std::uint16_t>(kept - 10));
  EXPECT_EQ(be32(&packet[4]) & 0xFFFFFF, 7u);
  // A host that is neither controller nor destination is ignored, and no
  // resend is ever acknowledged.
  Peer stranger({dev.address, kGvcpPort}, Ipv4{0x7F000003});
  send_to(stranger.fd.get(), resend(kept, 1, 1), stranger.to);
  set_receive_timeout(sink.get(), milliseconds(150));
  EXPECT_FALSE(receive(packet));
  set_receive_timeout(holder.fd.get(), milliseconds(50));
  EXPECT_EQ(holder.receive().status, 0xFFFF);
}

// Aravis, an independent GigE Vision client, reads the XML, reads and
// writes features and streams from the device.
TEST(VirtualGigE, AravisToolsControlAndStream) {
  if (rdv_fixtures::run({"arv-tool-0.8", "--help"}).status != 0) GTEST_SKIP() << "aravis-tools-cli is not installed";
  VirtualDevice dev(5);
  const std::string at = dev.address.text();
  auto xml = rdv_fixtures::run({"arv-tool-0.8", "-a", at, "genicam"});
  EXPECT_EQ(xml.status, 0) << xml.err;
  EXPECT_NE(xml.out.find("GevSCPSPacketSize"), std::string::npos) << xml.out.substr(0, 400);
  auto width = rdv_fixtures::run({"arv-tool-0.8", "-a", at, "control", "Width=288", "Width"});
  EXPECT_EQ(width.status, 0) << width.err;
  EXPECT_NE(width.out.find("Width = 288"), std::string::npos) << width.out;
  auto features = rdv_fixtures::run({"arv-tool-0.8", "-a", at, "features"});
  EXPECT_EQ(features.status, 0) << features.err;
  EXPECT_NE(features.out.find("PixelFormat"), std::string::npos) << features.out;

  // Three seconds of streaming at 30 frames/s, then interrupted.
  auto stream = rdv_fixtures::run(
      {"timeout", "-s", "INT", "3", "stdbuf", "-oL", "arv-camera-test-0.8", "-n", at, "--no-packet-socket"},
      std::chrono::milliseconds(8000));
  auto figure = [&](std::string_view key) -> long {
    auto p = stream.out.find(std::string(key) + " ");
    if (p == std::string::npos) return -1;
    return std::stol(stream.out.substr(stream.out.find('=', p) + 1));
  };
  EXPECT_GE(figure("n_completed_buffers"), 10) << stream.out << stream.err;
  EXPECT_EQ(figure("n_failures"), 0) << stream.out;
  EXPECT_EQ(figure("n_size_mismatch_errors"), 0) << stream.out;
  EXPECT_NE(stream.out.find("image width            = 288"), std::string::npos) << stream.out;
}

// On a real interface the device answers broadcast discovery from its
// subnet, from the control port; tshark decodes the whole exchange,
// streaming included, without a malformed packet.
TEST(VirtualGigE, BroadcastDiscoveryInANamespaceAndTsharkDecodes) {
  rdv_fixtures::NetnsPair ns("vgige");
  if (!ns.ok()) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";
  std::unique_ptr<VirtualDevice> dev;
  ns.in(false, [&] { dev = std::make_unique<VirtualDevice>(ns.camera()); });
  EXPECT_TRUE(dev->server->discovery());

  const std::string pcap = fmt::format("/tmp/rdv-vgige-{}.pcap", ::getpid());
  const std::string pid_file = pcap + ".pid";
  std::filesystem::remove(pcap);
  std::filesystem::remove(pid_file);
  // The capture lasts until the exchange is over, however long a loaded
  // host takes: tshark (the shell's own process, through exec) writes its
  // file out when interrupted. A joining thread: a failed assertion below
  // must not end the process.
  std::jthread capture([&] {
    rdv_fixtures::run(
        {"/bin/sh", "-c", "echo $$ > \"$0\"; exec ip netns exec \"$1\" tshark -q -i any -a duration:240 -w \"$2\"",
         pid_file, ns.name(true), pcap},
        std::chrono::seconds(270));
  });
  auto interrupt_capture = [&] {
    std::error_code ec;
    if (!wait_for([&] { return std::filesystem::file_size(pid_file, ec) > 0 && !ec; }, std::chrono::seconds(60))) return;
    std::ifstream in(pid_file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGINT);
  };
  sys::ScopeExit end_capture(interrupt_capture);  // on every way out, before the join
  // tshark creates its file once it captures; a loaded machine may take many
  // seconds to start it.
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(pcap); }, std::chrono::seconds(60)));
  // It captures once the answer to a discovery shows in its file.
  auto acks_in_capture = [&] {
    return rdv_fixtures::run({"tshark", "-r", pcap, "-Y", "gvcp.ack == 0x0003", "-T", "fields", "-e", "udp.srcport"});
  };
  EXPECT_TRUE(wait_for(
      [&] {
        ns.in(true, [&] { (void)discover(milliseconds(200)); });
        return acks_in_capture().out.find("3956") != std::string::npos;
      },
      std::chrono::seconds(60)));

  std::vector<types::CameraInfo> found;
  for (int attempt = 0; attempt < 3 && found.empty(); ++attempt) {
    ns.in(true, [&] { found = discover(milliseconds(500)); });
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, ns.camera().text());
  EXPECT_EQ(found[0].id, fmt::format("gige:0200{:08x}", ns.camera().value));
  EXPECT_EQ(found[0].serial, fmt::format("SIM{:08X}", ns.camera().value));
  // Aravis finds it by broadcast too.
  if (rdv_fixtures::run({"arv-tool-0.8", "--help"}).status == 0) {
    auto listed = rdv_fixtures::run({"ip", "netns", "exec", ns.name(true), "arv-tool-0.8"}, std::chrono::seconds(10));
    EXPECT_EQ(listed.out, fmt::format("Rudivedava-Virtual GigE camera-SIM{:08X} ({})\n", ns.camera().value, ns.camera().text()))
        << listed.err;
  }

  ns.in(true, [&] {
    camera::Camera cam = camera::Camera::from_backend(found[0], open(found[0], milliseconds(1000)));
    cam.start();
    int frames = 0;
    for (int i = 0; i < 20 && frames < 3; ++i) frames += cam.backend().next_frame(milliseconds(1000)).has_value();
    EXPECT_EQ(frames, 3);
    cam.stop();
  });
  // tshark may still hold the last packets when the exchange ends: the
  // capture ends once the file shows the frames streamed.
  auto leaders_in_capture = [&] {
    return rdv_fixtures::run({"tshark", "-r", pcap, "-Y", "gvsp.format == 0x01 && gvsp.payloadtype == 0x0001", "-T",
                              "fields", "-e", "gvsp.blockid16"});
  };
  wait_for(
      [&] {
        auto leaders = leaders_in_capture();
        return std::count(leaders.out.begin(), leaders.out.end(), '\n') >= 3;
      },
      std::chrono::seconds(60));
  end_capture.dismiss();
  interrupt_capture();
  capture.join();
  std::filesystem::remove(pid_file);
  ns.in(false, [&] { dev.reset(); });

  auto malformed = rdv_fixtures::run({"tshark", "-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= 8388608"});
  EXPECT_EQ(malformed.status, 0);
  EXPECT_EQ(malformed.out, "") << "tshark flagged packets";
  auto acks = acks_in_capture();
  EXPECT_NE(acks.out.find("3956"), std::string::npos) << acks.out;
  auto leaders = leaders_in_capture();
  EXPECT_GE(std::count(leaders.out.begin(), leaders.out.end(), '\n'), 3) << leaders.out;
  if (!HasFailure()) std::filesystem::remove(pcap);
}

// Under induced loss (nftables drops about 2 in 100 stream packets as they
// arrive, inside a private namespace) our client asks for resends and the
// device serves them.
TEST(VirtualGigE, ResendsRecoverInducedLoss) {
  rdv_fixtures::NetnsPair ns("vloss");
  if (!ns.ok()) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";
  const std::string& n = ns.name(true);
  for (const auto& rule : std::vector<std::vector<std::string>>{
           {"add", "table", "ip", "loss"},
           {"add", "chain", "ip", "loss", "in", "{ type filter hook input priority 0; }"},
           {"add", "rule", "ip", "loss", "in", "udp", "sport", "!=", "3956", "udp", "dport", "!=", "3956", "numgen",
            "random", "mod", "100", "<", "2", "drop"}}) {
    std::vector<std::string> command = {"ip", "netns", "exec", n, "nft"};
    command.insert(command.end(), rule.begin(), rule.end());
    if (rdv_fixtures::run(command).status != 0) GTEST_SKIP() << "nftables is not available";
  }
  ns.in(true, [&] {
    VirtualDevice dev(Ipv4{0x7F000001});
    {
      auto info = probe(dev.address, milliseconds(1000));
      camera::Camera cam = camera::Camera::from_backend(info, open(info, milliseconds(1000)));
      cam.start();
      // A few packets a frame are lost, and a resend may be lost as well or
      // come too late on a loaded host: frames go on until one resend has
      // recovered its packet, within a bound.
      int frames = 0;
      std::optional<types::TransportStats> stats;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < until) {
        frames += cam.backend().next_frame(milliseconds(1000)).has_value();
        stats = cam.backend().stats();
        if (frames >= 20 && stats && stats->resend_recovered > 0) break;
      }
      cam.stop();
      EXPECT_GE(frames, 20);
      ASSERT_TRUE(stats);
      EXPECT_GT(stats->resend_requested, 0u);
      EXPECT_GT(stats->resend_recovered, 0u) << stats->resend_requested;
    }  // gives the privilege back

    // Aravis asks for resends too and completes its frames.
    if (rdv_fixtures::run({"arv-tool-0.8", "--help"}).status != 0) return;
    // It prints its figures when interrupted after streaming; a loaded host
    // may spend the first window opening the camera or streaming too few
    // frames to meet a lost packet, so a second, longer one follows unless
    // the first already showed both.
    rdv_fixtures::Output stream;
    auto figure = [&](std::string_view key) -> long {
      auto p = stream.out.find(std::string(key) + " ");
      return p == std::string::npos ? -1 : std::stol(stream.out.substr(stream.out.find('=', p) + 1));
    };
    for (const char* window : {"3", "8", "8"}) {
      stream = rdv_fixtures::run({"timeout", "-s", "INT", window, "stdbuf", "-oL", "arv-camera-test-0.8", "-n",
                                  "127.0.0.1", "--no-packet-socket"},
                                 std::chrono::seconds(20));
      if (figure("n_completed_buffers") >= 10 && figure("n_resent_packets") > 0) break;
      // A window cut short while it opened the camera may leave its control
      // session behind, which the device ends only when its heartbeat
      // lapses (3 s); the next window would find the camera controlled.
      if ((stream.out + stream.err).find("privilege") != std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    }
    EXPECT_GE(figure("n_completed_buffers"), 10) << stream.out << stream.err;
    EXPECT_GT(figure("n_resent_packets"), 0) << stream.out;
  });
}
