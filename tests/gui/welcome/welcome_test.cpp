// The welcome view's lists: which cameras are offered and in what order,
// how many, what the recent list adds, and the subtitle.
#include "gui/welcome/welcome.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::welcome {
namespace {

using types::Transport;

types::CameraInfo cam(std::string id, Transport t) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = t;
  return c;
}

std::vector<std::string> ids(const std::vector<types::CameraInfo>& v) {
  std::vector<std::string> out;
  for (const auto& c : v) out.push_back(c.id);
  return out;
}

TEST(Welcome, SessionCamerasFirstThenDiscoveredByKind) {
  Model m;
  m.session_cameras = {cam("sim:1", Transport::simulator)};
  m.discovered = {cam("sim:0", Transport::simulator), cam("sim:1", Transport::simulator),
                  cam("scanner:sane:test", Transport::scanner), cam("rtsp://cam/a", Transport::media),
                  cam("gige:10.0.0.2", Transport::gig_e)};
  const auto l = listed(m, false);
  EXPECT_EQ(ids(l.entries), (std::vector<std::string>{"sim:1", "gige:10.0.0.2", "rtsp://cam/a", "sim:0"}));
  EXPECT_EQ(l.total, 5u);
  EXPECT_EQ(ids(listed(m, true).entries).size(), 3u);  // compact
  m.show_all = true;
  EXPECT_EQ(listed(m, false).entries.size(), 5u);
  EXPECT_EQ(subtitle(m, false), "Choose a camera to see a live image.");
}

TEST(Welcome, RecentCamerasFillWhatIsLeft) {
  Model m;
  m.discovered = {cam("sim:0", Transport::simulator)};
  m.recent = {{"sim:0", "Pattern", ""}, {"gige:10.0.0.2", "Line camera", ""}, {"usb3:1", "", ""}, {"x", "", ""}};
  const auto l = listed(m, false);
  // Limit 4, one entry shown: three recent places, the listed camera skipped.
  ASSERT_EQ(l.recent.size(), 3u);
  EXPECT_EQ(l.recent[0].target, "gige:10.0.0.2");
  m.discovered.clear();
  EXPECT_EQ(listed(m, true).recent.size(), 2u);  // compact: 3 - max(0, 1)
}

TEST(Welcome, SubtitleWhileSearchingAndAfter) {
  Model m;
  m.searching = true;
  EXPECT_EQ(subtitle(m, false), "Looking for webcams, GigE Vision, USB3 Vision, ONVIF and saved hub cameras…");
  m.searching = false;
  EXPECT_EQ(subtitle(m, false), "No cameras found yet.");
}

}  // namespace
}  // namespace rudivedava::gui::welcome
