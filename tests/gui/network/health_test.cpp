#include "gui/network/health.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::network {
namespace {

using rudivedava::network::Health;
using rudivedava::network::NetworkCamera;
using rudivedava::network::NetworkScan;

session::CameraSnapshot streaming(std::uint64_t packets, std::uint64_t lost, std::uint64_t resends = 0) {
  session::CameraSnapshot c;
  c.info.id = "gige:a";
  c.streaming = true;
  c.frames = 40;
  types::TransportStats t;
  t.packets_received = packets;
  t.lost_frames = lost;
  t.resend_requested = resends;
  c.transport = t;
  return c;
}

NetworkScan scan_of(Health health, std::string address = "10.0.0.9", bool tuned_warning = false) {
  NetworkScan scan;
  NetworkCamera c;
  c.camera.id = "gige:a";
  c.camera.address = std::move(address);
  c.health = health;
  c.summary = "link at 1 Gb/s";
  c.active = true;
  c.reachable = true;
  if (tuned_warning) {
    c.tuning.emplace();
    c.tuning->warnings = {"kept settings: recording"};
  }
  scan.cameras.push_back(c);
  return scan;
}

TEST(ConnectionHint, JoinsTheLastScanWithTheLiveCounters) {
  const Identity gige{"gige:a", "10.0.0.9", true};
  session::CameraSnapshot idle;
  idle.info.id = "gige:a";

  EXPECT_FALSE(connection_hint({"usb3:a", std::nullopt, false}, scan_of(Health::ready), {}, false));

  auto s = connection_hint(gige, std::nullopt, std::span(&idle, 1), false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "Stability unverified");
  EXPECT_TRUE(s->detail.ends_with("Scan the network to inspect and tune this connection.")) << s->detail;

  const auto lossy = streaming(12345, 1);
  s = connection_hint(gige, std::nullopt, std::span(&lossy, 1), false);
  EXPECT_EQ(s->title, "Frame loss observed");
  EXPECT_EQ(s->level, 2);
  EXPECT_TRUE(s->detail.starts_with("12,345 packets received · 0 retries requested")) << s->detail;

  const auto clean = streaming(900, 0);
  s = connection_hint(gige, scan_of(Health::limited), std::span(&clean, 1), false);
  EXPECT_EQ(s->title, "Limited link");
  EXPECT_EQ(s->level, 1);
  EXPECT_NE(s->detail.find("\nAt the last scan: link at 1 Gb/s\nRescan after"), std::string::npos);
  s = connection_hint(gige, scan_of(Health::ready, "10.0.0.9", true), std::span(&clean, 1), false);
  EXPECT_EQ(s->title, "Connection needs attention");
  EXPECT_TRUE(s->detail.ends_with("\nAt the last scan: kept settings: recording")) << s->detail;
  s = connection_hint(gige, scan_of(Health::ready), std::span(&clean, 1), true);
  EXPECT_EQ(s->title, "No frames arriving");

  // Not in the session: the scan's verdict, only for the same address.
  s = connection_hint(gige, scan_of(Health::unreachable), {}, false);
  EXPECT_EQ(*s, (ConnectionStatus{"link at 1 Gb/s", "Unreachable", 2}));
  s = connection_hint(gige, scan_of(Health::unreachable, "10.0.0.10"), {}, false);
  EXPECT_EQ(s->title, "Network not checked");
}

TEST(ConnectionHint, StreamHealthInItsOrder) {
  const struct {
    session::CameraSnapshot camera;
    std::string title;
    std::uint8_t level;
  } cases[] = {
      {streaming(10, 0, 3), "Packet retries observed", 1},
      {streaming(10, 0), "No loss observed", 0},
      {streaming(0, 0), "Awaiting traffic", 1},
      {[] {
         auto c = streaming(10, 0);
         c.transport->notes = {"receive buffer small"};
         return c;
       }(),
       "Connection needs attention", 1},
      {[] {
         auto c = streaming(0, 0);
         c.transport.reset();
         c.frames = 0;
         return c;
       }(),
       "Awaiting live checks", 1},
      {[] {
         auto c = streaming(0, 0);
         c.transport.reset();
         return c;
       }(),
       "Stability unverified", 1},
  };
  for (const auto& c : cases) {
    const auto s = stream_health(c.camera, false);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.level, c.level) << c.title;
  }
}

}  // namespace
}  // namespace rudivedava::gui::network
