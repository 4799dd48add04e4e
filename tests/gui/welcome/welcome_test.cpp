// The welcome view's lists: which cameras are offered and in what order,
// how many, what the recent list adds, and the subtitle.
#include "gui/welcome/welcome.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::welcome {
namespace {

using types::Transport;

// Leaves vendor, model and serial number empty, since these tests tell cameras apart by id.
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
  m.session_cameras = {cam("sim:1", Transport::of("simulator"))};
  // sim:1 is in the session too and is listed once, in its session place, so six entries make a
  // total of five.
  m.discovered = {cam("sim:0", Transport::of("simulator")), cam("sim:1", Transport::of("simulator")),
                  cam("scanner:sane:test", Transport::of("scanner")), cam("rtsp://cam/a", Transport::of("media")),
                  cam("gige:10.0.0.2", Transport::of("gig_e"))};
  // The kinds are what the cameras' families say they can do.
  m.capabilities = {{"sim:0", {.simulated = true}},
                    {"sim:1", {.simulated = true}},
                    {"scanner:sane:test", {.document_scanner = true}},
                    {"rtsp://cam/a", {.streams = true, .media_source = true}},
                    {"gige:10.0.0.2", {.machine_vision = true}}};
  const auto l = listed(m, false);
  // Four places are offered: the session's camera, then machine vision, media and simulated ones.
  // The scanner comes after these and falls outside the limit, though total still counts it.
  EXPECT_EQ(ids(l.entries), (std::vector<std::string>{"sim:1", "gige:10.0.0.2", "rtsp://cam/a", "sim:0"}));
  EXPECT_EQ(l.total, 5u);
  EXPECT_EQ(ids(listed(m, true).entries).size(), 3u);  // compact
  // Lifts the limit, so the scanner appears as well.
  m.show_all = true;
  EXPECT_EQ(listed(m, false).entries.size(), 5u);
  EXPECT_EQ(subtitle(m, false), "Choose a camera to see a live image.");
}

TEST(Welcome, RecentCamerasFillWhatIsLeft) {
  Model m;
  m.discovered = {cam("sim:0", Transport::of("simulator"))};
  // sim:0 is already listed, which leaves exactly three targets for the three free places.
  m.recent = {{"sim:0", "Pattern", ""}, {"gige:10.0.0.2", "Line camera", ""}, {"usb3:1", "", ""}, {"x", "", ""}};
  const auto l = listed(m, false);
  // Limit 4, one entry shown: three recent places, the listed camera skipped.
  ASSERT_EQ(l.recent.size(), 3u);
  EXPECT_EQ(l.recent[0].target, "gige:10.0.0.2");
  // With nothing discovered sim:0 is no longer listed elsewhere, so all four targets are
  // candidates and the limit alone decides.
  m.discovered.clear();
  EXPECT_EQ(listed(m, true).recent.size(), 2u);  // compact: 3 - max(0, 1)
}

TEST(Welcome, RecentTargetsOfCamerasOfferedOtherwiseArePassedOver) {
  // Sets the serial number and the address besides the id, because a recent target may name a
  // camera by any of the three.
  auto with = [](std::string id, std::string serial, std::optional<std::string> address) {
    types::CameraInfo c = cam(std::move(id), Transport::of("gig_e"));
    c.serial = std::move(serial);
    c.address = std::move(address);
    return c;
  };
  const std::vector<types::CameraInfo> session = {with("gige:10.0.0.2", "S1", std::nullopt)};
  const std::vector<types::CameraInfo> search = {with("gige:10.0.0.3", "S2", "10.0.0.3")};
  const std::vector<types::CameraInfo> remembered = {with("usb3:1", "", "1-2")};
  const std::vector<prefs::Recent> recent = {
      {"gige:10.0.0.2", "", ""},  // the session's camera, by id
      {"S2", "", ""},             // found again, by serial number
      {"1-2", "", ""},            // remembered from an earlier search, by address
      {"sim:3", "", ""},
      {"rtsp://cam/a", "", ""},
      {"sim:4", "", ""},
  };
  RecentIterator it{recent, session, search, remembered, 2};
  std::vector<std::string> offered;
  while (const prefs::Recent* r = welcome_recent_pop(it)) offered.push_back(r->target);
  EXPECT_EQ(offered, (std::vector<std::string>{"sim:3", "rtsp://cam/a"})) << "at most the count asked for";
  // Asking again after the end still gives null.
  EXPECT_EQ(welcome_recent_pop(it), nullptr);
  // A camera without a serial number does not pass over an empty target.
  const std::vector<prefs::Recent> blank = {{"", "", ""}};
  // The remembered camera has an empty serial number, equal to the empty target; such a match must
  // not count.
  RecentIterator none{blank, remembered, {}, {}, 1};
  EXPECT_NE(welcome_recent_pop(none), nullptr);
}

TEST(Welcome, RevealClipsToItsShareOfTheHeightOnlyWhileMoving) {
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  struct Case {
    float progress;
    bool moving;
    float height;
  };
  // Half of 53.2 is 26.6, and a progress of -1 is held at 0. When nothing moves the full height is
  // kept, even at a progress of 0.5.
  const Case cases[] = {{0.5f, true, 26.6f}, {0, true, 0}, {1, true, 53.2f}, {0.5f, false, 53.2f}, {-1, true, 0}};
  for (const auto& c : cases) {
    ui::Element<Message> card = std::make_unique<ui::Space<Message>>(ui::Length::fixed(100), ui::Length::fixed(53.2f));
    // Taken before the move, as card is empty afterwards; it serves for comparison, while shown
    // owns the widget.
    const ui::Widget<Message>* raw = card.get();
    auto shown = reveal_height(std::move(card), 53.2f, c.progress, c.moving);
    if (c.progress >= 1 || !c.moving) EXPECT_EQ(shown.get(), raw) << "returned as it is";
    ui::Tree tree;
    const ui::Node node = ui::layout_root(*shown, tree, {400, 400}, ctx);
    EXPECT_NEAR(node.bounds.height, c.height, 1e-3) << c.progress << " " << c.moving;
    // Clipping affects the height alone, even where that comes to 0.
    EXPECT_EQ(node.bounds.width, 100);
  }
}

TEST(Welcome, SubtitleWhileSearchingAndAfter) {
  Model m;
  m.searching = true;
  EXPECT_EQ(subtitle(m, false), "Looking for webcams, GigE Vision, USB3 Vision, ONVIF and saved hub cameras…");
  m.searching = false;
  // The model has no cameras at all; one with cameras gets the invitation to choose instead.
  EXPECT_EQ(subtitle(m, false), "No cameras found yet.");
}

}  // namespace
}  // namespace rudivedava::gui::welcome
