// The GVCP client, probing and opening against the scripted camera on loopback.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "camera/failures.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/wait_for.hpp"
#include "fake_camera.hpp"
#include "transport/gige/discovery.hpp"
#include "transport/gige/gige.hpp"
#include "transport/gige/gvcp.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;
using namespace rudivedava::transport::gige;
using rdv_test::FakeCamera;
using rdv_test::Reply;
using rdv_test::Request;
using std::chrono::milliseconds;

namespace {

std::vector<std::uint8_t> ack(std::uint16_t status, std::uint16_t answer, std::uint16_t id,
                              std::vector<std::uint8_t> payload, int length_delta = 0) {
  std::vector<std::uint8_t> d(8 + payload.size());
  put16(&d[0], status);
  put16(&d[2], answer);
  put16(&d[4], static_cast<std::uint16_t>(static_cast<int>(payload.size()) + length_delta));
  put16(&d[6], id);
  std::copy(payload.begin(), payload.end(), d.begin() + 8);
  return d;
}

}  // namespace

TEST(GvcpLoopback, RequestIdsStartAtOneAndWrapPastZero) {
  FakeCamera cam;
  Control c = Control::connect(cam.address(), milliseconds(500));
  c.read_register(0x0934);
  c.next_request_id = 65535;
  c.read_register(0x0934);
  c.read_register(0x0934);
  auto rs = cam.requests();
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].id, 1);
  EXPECT_EQ(rs[1].id, 65535);
  EXPECT_EQ(rs[2].id, 1);
  EXPECT_EQ(rs[0].flags, 0x01);
}

TEST(GvcpLoopback, SilentCameraGetsThreeCopiesThenTheTimeoutText) {
  FakeCamera cam;
  cam.script([](const Request&) { return Reply{Reply::drop}; });
  Control c = Control::connect(cam.address(), milliseconds(300));
  auto t0 = Clock::now();
  try {
    c.read_register(0x0A00);
    FAIL();
  } catch (const Error& e) {
    auto timeout = e.find<GvcpTimeout>();
    ASSERT_TRUE(timeout) << e.text();
    EXPECT_EQ(timeout->command, 0x0080);
    EXPECT_GE(timeout->waited, milliseconds(290));
    EXPECT_TRUE(e.text().starts_with("GVCP command 0x0080 timed out after ")) << e.text();
    EXPECT_TRUE(e.text().ends_with(" (three attempts); check camera address, network and firewall"));
  }
  EXPECT_LT(Clock::now() - t0, milliseconds(900));
  // The last copy may still be on its way to the camera; a fourth would
  // have been sent after it.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return cam.count(0x0080) >= 3; }));
  EXPECT_EQ(cam.count(0x0080), 3u);
  // The client stays usable: the next request takes the next id.
  cam.script({});
  EXPECT_EQ(c.read_register(0x0938), 3000u);
  EXPECT_EQ(cam.requests().back().id, 2);
}

TEST(GvcpLoopback, ForeignAndShortAnswersAreIgnoredWrongLengthFails) {
  FakeCamera cam;
  cam.script([](const Request& r) {
    Reply reply{Reply::raw};
    reply.raw_datagrams = {
        {0x00, 0x00, 0x00},                                       // too short
        ack(0, 0x0081, static_cast<std::uint16_t>(r.id + 7), {0, 0, 0, 9}),  // another id
        ack(0, 0x0081, r.id, {0, 0, 0, 42}),
    };
    return reply;
  });
  Control c = Control::connect(cam.address(), milliseconds(500));
  EXPECT_EQ(c.read_register(0x0A00), 42u);

  cam.script([](const Request& r) {
    Reply reply{Reply::raw};
    reply.raw_datagrams = {ack(0, 0x0081, r.id, {0, 0, 0, 42}, 4)};
    return reply;
  });
  EXPECT_EQ(error_of([&] { c.read_register(0x0A00); }), "GVCP acknowledgement length mismatch");
  EXPECT_EQ(cam.count(0x0080), 2u);  // no further attempt
}

TEST(GvcpLoopback, PendingAcknowledgementsStretchTheWaitWithinTheLimit) {
  FakeCamera cam;
  cam.script([](const Request&) {
    Reply r{Reply::pending_then_answer};
    r.pending_ms = 400;
    r.answer_delay_ms = 350;
    return r;
  });
  Control c = Control::connect(cam.address(), milliseconds(150));
  c.pending_limit = milliseconds(1000);
  EXPECT_EQ(c.read_register(0x0938), 3000u);
  EXPECT_EQ(cam.count(0x0080), 1u);

  cam.script([](const Request&) {
    Reply r{Reply::pending_then_answer};
    r.pending_status = 0x8007;
    return r;
  });
  EXPECT_EQ(error_of([&] { c.read_register(0x0938); }), "GVCP status 0x8007: camera busy");

  // Beyond the stretch limit the transaction gives up (the camera answers
  // after 750 ms, the limit is 200 ms).
  cam.script([](const Request&) {
    Reply r{Reply::pending_then_answer};
    r.pending_ms = 400;
    r.answer_delay_ms = 350;
    return r;
  });
  c.pending_limit = milliseconds(200);
  EXPECT_TRUE(error_of([&] { c.read_register(0x0938); }).starts_with("GVCP command 0x0080 timed out"));
}

TEST(GvcpLoopback, MemoryChunksWordsAndFallbacks) {
  FakeCamera cam;
  std::vector<std::uint8_t> data(1300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  cam.set_memory(0x10000, data);
  Control c = Control::connect(cam.address(), milliseconds(500));
  c.word_by_register = false;
  EXPECT_EQ(c.read_memory(0x10000, 1300), data);
  auto rs = cam.requests();
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].address(), 0x10000u);
  EXPECT_EQ(rs[1].address(), 0x10200u);
  EXPECT_EQ(rs[2].address(), 0x10400u);
  EXPECT_EQ(be16(&rs[2].payload[6]), 276);

  cam.clear_requests();
  c.word_by_register = true;
  EXPECT_EQ(c.read_memory(0x10000, 4), (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(cam.count(0x0080), 1u);

  // 516 bytes: one WRITEMEM of 512, then one register write.
  cam.clear_requests();
  std::vector<std::uint8_t> w(516, 0xAB);
  c.write_memory(0x20000, w);
  EXPECT_EQ(cam.count(0x0086), 1u);
  EXPECT_EQ(cam.count(0x0082), 1u);
  EXPECT_EQ(cam.memory(0x20000, 516), w);

  // WRITEMEM not implemented: the same chunk goes word by word.
  cam.clear_requests();
  cam.script([](const Request& r) {
    if (r.command == 0x0086) return Reply{Reply::status, 0x8001};
    return Reply{};
  });
  std::vector<std::uint8_t> small = {1, 2, 3, 4, 5, 6, 7, 8};
  c.write_memory(0x30000, small);
  EXPECT_EQ(cam.count(0x0082), 2u);
  EXPECT_EQ(cam.memory(0x30000, 8), small);

  // Other statuses end the write with their text.
  cam.script([](const Request& r) {
    if (r.command == 0x0086) return Reply{Reply::status, 0x8004};
    return Reply{};
  });
  EXPECT_EQ(error_of([&] { c.write_memory(0x30000, small); }), "GVCP status 0x8004: write protected");

  cam.clear_requests();
  EXPECT_EQ(error_of([&] { c.read_register(0x0A01); }), "unaligned GVCP register address");
  EXPECT_EQ(error_of([&] { c.read_memory(0x10000, 6); }), "unaligned GVCP memory read");
  EXPECT_EQ(error_of([&] { c.write_memory(0x10002, small); }), "unaligned GVCP memory write");
  EXPECT_TRUE(cam.requests().empty());
}

TEST(GigeProbe, IdentifiesByDiscoveryOrByBootstrapRead) {
  runtime::Threads threads;
  FakeCamera cam;
  cam.set_identity(0x00111C000A0Bull, "Acme", "Model A", "S123");
  auto info = probe(cam.address(), milliseconds(500), threads);
  EXPECT_EQ(info.id, "gige:00111c000a0b");
  EXPECT_EQ(info.model, "Model A");
  EXPECT_EQ(info.address, cam.address_text());

  cam.set_identity(0x00111C000A0Bull, "Acme", "", "");
  cam.script([](const Request& r) { return r.command == 0x0002 ? Reply{Reply::drop} : Reply{}; });
  info = probe(cam.address(), milliseconds(400), threads);
  EXPECT_EQ(info.model, "GigE Vision camera");
  EXPECT_GE(cam.count(0x0084), 1u);

  // An answered discovery with a short identity is reported as such; the
  // bootstrap registers are not read in its place.
  cam.clear_requests();
  cam.script([](const Request& r) {
    if (r.command != 0x0002) return Reply{};
    Reply reply{Reply::raw};
    reply.raw_datagrams = {ack(0, 0x0003, r.id, std::vector<std::uint8_t>(100, 0))};
    return reply;
  });
  EXPECT_EQ(error_of([&] { probe(cam.address(), milliseconds(400), threads); }), "truncated GigE discovery data");
  EXPECT_EQ(cam.count(0x0084), 0u);
}

TEST(GigeProbe, SilentAndRefusingAddressesGetAdvice) {
  runtime::Threads threads;
  FakeCamera cam;
  cam.script([](const Request&) { return Reply{Reply::drop}; });
  try {
    probe(cam.address(), milliseconds(200), threads);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::timeout);
    EXPECT_TRUE(e.text().ends_with("(GVCP command 0x0084 went unanswered)")) << e.text();
  }
  // Nothing listens on this loopback address: the kernel refuses.
  try {
    probe(Ipv4{cam.address().value + 15}, milliseconds(200), threads);  // an index no fake of this process uses
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::unavailable) << e.text();
    EXPECT_NE(e.text().find("(GVCP: "), std::string::npos) << e.text();
  }
}

// Off loopback the advice reads the link facts on a thread of the caller's
// set, which the set joins: nothing of the probe is left running.
TEST(GigeProbe, LinkFactsAreReadOnAnOwnedThread) {
  runtime::Threads threads;
  Error e = explain_probe_failure(*Ipv4::parse("192.0.2.10"), milliseconds(200),
                                  gvcp_timeout_error(0x0084, milliseconds(200)), threads);
  EXPECT_EQ(e.category(), Category::timeout);
  EXPECT_TRUE(e.text().ends_with("(GVCP command 0x0084 went unanswered)")) << e.text();
  EXPECT_TRUE(threads.stop().empty());
  EXPECT_EQ(threads.running(), 0u);
}

TEST(GigeProbe, ControlPathNeedsThreeReads) {
  FakeCamera cam;
  EXPECT_EQ(probe_network(cam.address(), milliseconds(500)).text(), "127.0.0.1");
  EXPECT_EQ(cam.count(0x0080), 3u);

  cam.clear_requests();
  int n = 0;
  cam.script([&n](const Request&) { return ++n >= 2 ? Reply{Reply::drop} : Reply{}; });
  auto text = error_of([&] { probe_network(cam.address(), milliseconds(600)); });
  EXPECT_TRUE(text.starts_with("camera control path failed check 2 of 3: GVCP command 0x0080 timed out")) << text;
}

TEST(GigeOpen, RefusesACameraOwnedByAnotherController) {
  FakeCamera cam;
  cam.set_register(0x0A00, 2);
  types::CameraInfo info;
  info.address = cam.address_text();
  cam.set_register(0x0938, 3000);
  const auto held = [&]() -> Error {
    try {
      open(info, milliseconds(500));
    } catch (const Error& e) {
      return e;
    }
    return Error("(no error)");
  }();
  EXPECT_EQ(held.text(),
            "camera is controlled by another application; if that application has gone, its control lapses within "
            "the camera's heartbeat time-out of 3s");
  EXPECT_TRUE(held.has(camera::held_code));
  EXPECT_EQ(cam.count(0x0082), 0u);
  info.address.reset();
  EXPECT_EQ(error_of([&] { open(info, milliseconds(500)); }), "GigE camera has no address");
  info.address = "127.0.0.01";
  EXPECT_TRUE(error_of([&] { open(info, milliseconds(500)); }).starts_with("invalid camera IPv4 address"));
}

TEST(GigeOpen, TakesPrivilegeSetsHeartbeatAndGivesItBack) {
  struct Case {
    int timeout_ms;
    std::uint32_t written;
    int pending_limit_ms;
  };
  for (const Case& c : {Case{1000, 3000, 2000}, Case{5000, 11000, 7333}}) {
    FakeCamera cam;
    cam.set_register(0x0934, 0x26);  // WRITEMEM, PACKETRESEND, PENDING_ACK
    cam.set_register(0x0954, 0x1);
    cam.set_register(0x0958, 6000);  // out of range: ignored
    types::CameraInfo info;
    info.address = cam.address_text();
    {
      auto backend = open(info, milliseconds(c.timeout_ms));
      auto& g = static_cast<GigE&>(*backend);
      EXPECT_EQ(cam.get_register(0x0938), c.written);
      EXPECT_EQ(cam.get_register(0x0A00), 2u);
      EXPECT_EQ(cam.get_register(0x0954), 0x3u);
      EXPECT_TRUE(g.resend_capable());
      EXPECT_EQ(g.tick_frequency(), 1000000000u);
      g.control().with([&](Control& ctl) {
        EXPECT_EQ(ctl.pending_limit, milliseconds(c.pending_limit_ms));
        EXPECT_EQ(ctl.pending_timeout, milliseconds(0));
        EXPECT_FALSE(ctl.little_endian);
      });
    }
    EXPECT_EQ(cam.get_register(0x0938), 3000u);  // previous value back
    EXPECT_EQ(cam.get_register(0x0A00), 0u);
    EXPECT_EQ(cam.get_register(0x0954), 0x1u);
  }
}

// A controller that went away without closing its stream channel may have
// left the camera acquiring for it: the new controller closes the channel
// and says so, so that the camera's acquisition can be stopped before its
// own stream is set up.
TEST(GigeOpen, ClosesAStreamChannelAnEarlierControllerLeftOpen) {
  for (const std::uint32_t left_port : {0u, 40000u}) {
    FakeCamera cam;
    cam.set_register(0x0D18, 0x0A000001u);
    cam.set_register(0x0D00, left_port);
    types::CameraInfo info;
    info.address = cam.address_text();
    auto backend = open(info, milliseconds(500));
    EXPECT_EQ(backend->left_streaming(), left_port != 0) << left_port;
    EXPECT_EQ(cam.get_register(0x0D00), 0u) << left_port;
    std::size_t channel_writes = 0;
    for (const auto& r : cam.requests())
      if (r.command == 0x0082 && r.address() == 0x0D00) ++channel_writes;
    EXPECT_EQ(channel_writes, left_port != 0 ? 1u : 0u) << "a closed channel is left alone";
  }
}

TEST(GigeOpen, UnreadableTickRegistersGiveZero) {
  FakeCamera cam;
  cam.script([](const Request& r) {
    return r.command == 0x0080 && r.address() == 0x093C ? Reply{Reply::status, 0x8003} : Reply{};
  });
  types::CameraInfo info;
  info.address = cam.address_text();
  auto backend = open(info, milliseconds(500));
  EXPECT_EQ(static_cast<GigE&>(*backend).tick_frequency(), 0u);
}

TEST(GigeOpen, UnalignedMemoryAccessReadsAndWritesWholeWords) {
  FakeCamera cam;
  cam.set_memory(0x1000, {0x10, 0x11, 0x12, 0x13});
  types::CameraInfo info;
  info.address = cam.address_text();
  auto backend = open(info, milliseconds(500));
  EXPECT_EQ(backend->read_memory(0x1001, 3), (std::vector<std::uint8_t>{0x11, 0x12, 0x13}));
  backend->write_memory(0x1002, {0xAA, 0xBB});
  EXPECT_EQ(cam.memory(0x1000, 4), (std::vector<std::uint8_t>{0x10, 0x11, 0xAA, 0xBB}));

  cam.clear_requests();
  EXPECT_EQ(error_of([&] { backend->read_memory(0, 134217729); }), "memory request exceeds 128 MiB safety limit");
  EXPECT_EQ(error_of([&] { backend->read_memory(0x100000000ull, 4); }),
            "GigE Vision 1.x memory addresses are limited to 32 bits");
  EXPECT_EQ(error_of([&] { backend->read_memory(0xFFFFFFFCull, 8); }),
            "GigE Vision memory range exceeds 32-bit address space");
  EXPECT_EQ(backend->read_memory(0xFFFFFFFCull, 4).size(), 4u);

  static_cast<GigE&>(*backend).control().mark_broken();
  EXPECT_EQ(error_of([&] { backend->read_memory(0x1000, 4); }), "GVCP mutex poisoned");
}

TEST(GigeOpen, HeartbeatNoticesLostAnswersAndPrivilege) {
  FakeCamera cam;
  types::CameraInfo info;
  info.address = cam.address_text();
  auto backend = open(info, milliseconds(200));
  std::atomic<bool> silent{true};
  cam.script([&silent](const Request& r) {
    return silent && r.command == 0x0080 && r.address() == 0x0A00 ? Reply{Reply::drop} : Reply{};
  });
  using rdv_fixtures::wait_for;
  wait_for([&] { return error_of([&] { backend->read_memory(0x1000, 4); }) != "(no error)"; });
  EXPECT_TRUE(error_of([&] { backend->read_memory(0x1000, 4); }).starts_with("camera heartbeat failed: GVCP command 0x0080"));
  // Only a camera that has forgotten its controller must be opened again.
  auto failure = [&]() -> std::optional<Error> {
    try {
      backend->read_memory(0x1000, 4);
    } catch (const Error& e) {
      return e;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(failure());
  EXPECT_FALSE(failure()->has(camera::reopen_code)) << "a camera that stops answering may answer again";
  silent = false;
  wait_for([&] { return error_of([&] { backend->read_memory(0x1000, 4); }) == "(no error)"; });
  EXPECT_EQ(error_of([&] { backend->read_memory(0x1000, 4); }), "(no error)");
  cam.set_register(0x0A00, 0);
  wait_for([&] { return error_of([&] { backend->read_memory(0x1000, 4); }) != "(no error)"; });
  EXPECT_EQ(error_of([&] { backend->read_memory(0x1000, 4); }), "camera controller privilege was lost");
  EXPECT_TRUE(failure()->has(camera::reopen_code));
  // Another application takes the camera: its control is not this one's,
  // which stays lost, and letting the camera go writes nothing to it.
  cam.set_register(0x0A00, 2);
  std::this_thread::sleep_for(milliseconds(1300));  // a beat reads it
  EXPECT_TRUE(failure()->has(camera::reopen_code));
  cam.clear_requests();
  backend.reset();
  EXPECT_EQ(cam.count(0x0082), 0u);
  EXPECT_EQ(cam.get_register(0x0A00), 2u);
}

// A memory read of many slow chunks holds the control for longer than the
// heartbeat time-out (3 s) of a camera that counts only privilege register
// accesses as heartbeats.
TEST(GigeOpen, LongMemorySequenceKeepsTheController) {
  FakeCamera cam;
  cam.heartbeat_watchdog = true;
  types::CameraInfo info;
  info.address = cam.address_text();
  auto backend = open(info, milliseconds(300));
  ASSERT_EQ(cam.get_register(0x0938), 3000u);
  cam.script([](const Request& r) {
    Reply reply;
    if (r.command == 0x0084) reply.answer_delay_ms = 60;
    return reply;
  });
  EXPECT_EQ(backend->read_memory(0x10000, 64 * 512).size(), 64u * 512);  // about 3.8 s
  EXPECT_EQ(cam.controller_drops, 0);
  EXPECT_EQ(cam.get_register(0x0A00), 2u);
}

// In a child: as nobody with no room for another task, the heartbeat thread
// cannot start.
[[noreturn]] void open_without_threads() {
  FakeCamera cam;
  types::CameraInfo info;
  info.address = cam.address_text();
  rlimit none{0, 0};
  if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(3);
  std::string text = error_of([&] { open(info, milliseconds(2000)); });
  bool ok = text.starts_with("starting GigE heartbeat thread: ");
  // The heartbeat time-out went up to 5000 ms and must be back at 3000.
  ok = ok && cam.get_register(0x0938) == 3000u && cam.get_register(0x0A00) == 0u && cam.count(0x0082) == 4u;
  if (!ok) std::fprintf(stderr, "%s; heartbeat %u, writes %zu\n", text.c_str(), cam.get_register(0x0938), cam.count(0x0082));
  std::_Exit(ok ? 0 : 1);
}

TEST(GigeOpen, HeartbeatThatCannotStartGivesTheCameraBackOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to a user that may start no threads";
  EXPECT_EXIT(open_without_threads(), ::testing::ExitedWithCode(0), "");
}
