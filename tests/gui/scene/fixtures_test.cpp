// The fixture a screenshot scene lays over each snapshot.
#include "gui/scene/fixtures.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scene {
namespace {

// Both cameras stream and sim:0 is the active one. The only device, sim:5, is neither of them, so
// a test can tell whether the fixture kept, dropped or followed it.
session::SessionSnapshot two_streaming() {
  session::SessionSnapshot s;
  for (const char* id : {"sim:0", "sim:1"}) {
    session::CameraSnapshot c;
    c.info.id = id;
    c.streaming = true;
    s.cameras.push_back(c);
  }
  s.active_camera = "sim:0";
  s.streaming = true;
  s.devices = {fixture_camera("sim:5", types::Transport::of("simulator"), "", "", std::nullopt)};
  return s;
}

// Keeps order and duplicates, so comparing the result checks the sequence of devices as well as
// which ones are there.
std::vector<std::string> ids(const std::vector<types::CameraInfo>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

TEST(DisplayFixtures, ReplacesOrExtendsTheDevices) {
  SceneFixture none;
  none.replace_devices = none.no_devices = true;
  auto s = two_streaming();
  display_fixtures(none, s);
  EXPECT_TRUE(s.devices.empty());

  SceneFixture display;
  display.replace_devices = true;
  display.device_set = 7;
  s = two_streaming();
  display_fixtures(display, s);
  // Must be an ASSERT: with a shorter list the indexes below would read past its end.
  ASSERT_EQ(s.devices.size(), 6u);
  EXPECT_EQ(s.devices[4].serial, "flatbed");
  EXPECT_EQ(s.devices[3].transport, types::Transport::of("gig_e"));
  // The address is the id without its first five characters.
  EXPECT_EQ(s.devices[3].address, s.devices[3].id.substr(5));

  SceneFixture three;
  three.replace_devices = true;
  three.device_set = 2;
  // The snapshot still holds the six devices from the case above, so exactly three afterwards
  // means they were replaced, not added to.
  display_fixtures(three, s);
  EXPECT_EQ(ids(s.devices), (std::vector<std::string>{"sim:0", "sim:line", "sim:thermal"}));

  SceneFixture hubs;
  hubs.hub_devices = true;
  s = two_streaming();
  display_fixtures(hubs, s);
  EXPECT_EQ(ids(s.devices), (std::vector<std::string>{"sim:5", "hub:home/camera.front_door", "hub:home/camera.garage",
                                                      "hub:nvr/driveway"}));
  EXPECT_EQ(s.devices[1].serial, "home/camera.front_door");
  // A hub camera already listed, in capitals, adds none.
  s = two_streaming();
  // Renames the only device, sim:5. Its id equals none of the three hub cameras, yet the count
  // stays 1: one hub device, matched whatever its case, holds back all three.
  s.devices[0].id = "HUB:x/y";
  display_fixtures(hubs, s);
  EXPECT_EQ(s.devices.size(), 1u);
}

TEST(DisplayFixtures, StoppedOrForwardingChangesTheActiveCameraAndTheSession) {
  SceneFixture stopped;
  stopped.stopped = true;
  auto s = two_streaming();
  display_fixtures(stopped, s);
  EXPECT_FALSE(s.streaming);
  EXPECT_FALSE(s.cameras[0].streaming);
  EXPECT_TRUE(s.cameras[1].streaming) << "other cameras keep theirs";
  EXPECT_FALSE(s.cameras[0].forwarding);

  SceneFixture forwarding;
  forwarding.forwarding = "rtsp://192.168.1.60:8554/line-1";
  forwarding.forwarding_since_ms = 5;
  s = two_streaming();
  // Without an active camera there is no entry to mark, so cameras[0] stays unforwarded while the
  // session's own fields are still filled in.
  s.active_camera.reset();
  display_fixtures(forwarding, s);
  EXPECT_EQ(s.forwarding, forwarding.forwarding);
  EXPECT_EQ(s.forwarding_id, kFixtureForwardingId);
  EXPECT_EQ(s.forwarding_since_ms, 5u);
  EXPECT_FALSE(s.cameras[0].forwarding) << "no active camera: only the session's fields";
  EXPECT_TRUE(s.streaming);
}

}  // namespace
}  // namespace rudivedava::gui::scene
