// The welcome view's lists: which cameras are offered and in what order,
// how many, what the recent list adds, and the subtitle.
#include "gui/workbench/welcome/welcome.hpp"

#include <gtest/gtest.h>

#include "fixtures/owner.hpp"
#include "gui/features/insets.hpp"
#include "gui/features/tips.hpp"
#include "gui/format/format.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/ui/widgets.hpp"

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
  m.session_cameras = {cam("sim:1", Transport::of("simulator"))};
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
  EXPECT_EQ(ids(l.entries), (std::vector<std::string>{"sim:1", "gige:10.0.0.2", "rtsp://cam/a", "sim:0"}));
  EXPECT_EQ(l.total, 5u);
  EXPECT_EQ(ids(listed(m, true).entries).size(), 3u);  // compact
  m.show_all = true;
  EXPECT_EQ(listed(m, false).entries.size(), 5u);
  EXPECT_EQ(subtitle(m, false), "Choose a camera to see a live image.");
}

TEST(Welcome, RecentCamerasFillWhatIsLeft) {
  Model m;
  m.discovered = {cam("sim:0", Transport::of("simulator"))};
  m.recent = {{"sim:0", "Pattern", ""}, {"gige:10.0.0.2", "Line camera", ""}, {"usb3:1", "", ""}, {"x", "", ""}};
  const auto l = listed(m, false);
  // Limit 4, one entry shown: three recent places, the listed camera skipped.
  ASSERT_EQ(l.recent.size(), 3u);
  EXPECT_EQ(l.recent[0].target, "gige:10.0.0.2");
  m.discovered.clear();
  EXPECT_EQ(listed(m, true).recent.size(), 2u);  // compact: 3 - max(0, 1)
}

TEST(Welcome, RecentTargetsOfCamerasOfferedOtherwiseArePassedOver) {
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
  EXPECT_EQ(welcome_recent_pop(it), nullptr);
  // A camera without a serial number does not pass over an empty target.
  const std::vector<prefs::Recent> blank = {{"", "", ""}};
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
  const Case cases[] = {{0.5f, true, 26.6f}, {0, true, 0}, {1, true, 53.2f}, {0.5f, false, 53.2f}, {-1, true, 0}};
  for (const auto& c : cases) {
    ui::Element<Message> card = std::make_unique<ui::Space<Message>>(ui::Length::fixed(100), ui::Length::fixed(53.2f));
    const ui::Widget<Message>* raw = card.get();
    auto shown = reveal_height(std::move(card), 53.2f, c.progress, c.moving);
    if (c.progress >= 1 || !c.moving) {
      EXPECT_EQ(shown.get(), raw) << "returned as it is";
    }
    ui::Tree tree;
    const ui::Node node = ui::layout_root(*shown, tree, {400, 400}, ctx);
    EXPECT_NEAR(node.bounds.height, c.height, 1e-3) << c.progress << " " << c.moving;
    EXPECT_EQ(node.bounds.width, 100);
  }
}

// What a screen reader and the eye get of a view: every node, depth first,
// and every text drawn.
struct Shown {
  std::vector<platform::Node> nodes;
  std::vector<std::string> texts;
  std::vector<platform::fake::draw::Text> drawn;
  std::vector<platform::fake::draw::Polyline> strokes;
  std::size_t images = 0;
  const platform::Node* named(std::string_view label) const {
    for (const auto& n : nodes)
      if (n.label == label) return &n;
    return nullptr;
  }
  bool says(std::string_view text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

Shown show(const Model& m, Size room = {720, 640}) {
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx(shaper, theme);
  auto v = view(m, rdv_fixtures::families(), Palette::from(theme), room);
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*v, tree, room, ctx);
  Operation refresh;
  v->operate(tree, node, refresh, ctx);
  Shown out;
  std::vector<platform::Node> stack = ui::accessibility_nodes<Message>(*v, tree, node);
  while (!stack.empty()) {
    platform::Node n = std::move(stack.back());
    stack.pop_back();
    for (auto& c : n.children) stack.push_back(std::move(c));
    n.children.clear();
    out.nodes.push_back(std::move(n));
  }
  platform::fake::Renderer r;
  v->draw(tree, node, ctx, r);
  out.texts = r.texts();
  out.drawn = r.all<platform::fake::draw::Text>();
  out.strokes = r.all<platform::fake::draw::Polyline>();
  out.images = r.all<platform::fake::draw::DrawImage>().size();
  return out;
}

// The lines of the tip of the control of that label.
std::vector<std::string> tip_of(const Model& m, std::string_view label, Size room = {720, 640}) {
  const auto v = view(m, rdv_fixtures::families(), Palette::from(style::theme_for(true, false, false)), room);
  return features::fixtures::tip_of(*v, room, label);
}

// A card tells a failed connect, a connect under way and a saved sign-in;
// the actions say what they do and spin while busy.
TEST(Welcome, CardsShowTheirConnectStateAndSignIn) {
  Model m;
  m.discovered = {cam("gige:10.0.0.2", Transport::of("gig_e")), cam("rtsp://10.0.0.7/line", Transport::of("media")),
                  cam("usb3:1-2", Transport::of("usb3"))};
  m.capabilities = {{"gige:10.0.0.2", {.machine_vision = true, .network_scan = true}},
                    {"rtsp://10.0.0.7/line", {.streams = true, .needs_sign_in = true, .media_source = true}},
                    {"usb3:1-2", {.machine_vision = true}}};
  m.errors = {{"gige:10.0.0.2", "the camera did not answer within 5 s\nGVCP 0x0084"}};
  m.signed_in = {{"rtsp://10.0.0.7/line", "operator"}};
  m.connecting = {"usb3:1-2"};
  m.recent = {{"rtsp://10.0.0.9/dock", "Dock", "Media · rtsp://10.0.0.9/dock"}};
  m.signed_in["rtsp://10.0.0.9/dock"] = "dock";
  m.simulator_connecting = true;
  const Shown s = show(m);

  const auto* failed = s.named(format::camera_label(rdv_fixtures::families(), "gige:10.0.0.2"));
  ASSERT_NE(failed, nullptr);
  // The detail line starts with a capital; the tip quotes the error's line
  // as it came.
  EXPECT_TRUE(s.says("The camera did not answer within 5 s"));
  EXPECT_FALSE(s.says("GVCP 0x0084")) << "only the first line";
  EXPECT_EQ(tip_of(m, failed->label), (std::vector<std::string>{"Could not connect: the camera did not answer within 5 s"}));
  EXPECT_EQ(failed->description, "Could not connect: the camera did not answer within 5 s");

  const auto* signed_in = s.named(format::camera_label(rdv_fixtures::families(), "rtsp://10.0.0.7/line"));
  ASSERT_NE(signed_in, nullptr);
  EXPECT_NE(signed_in->description.find("Signed in · user operator"), std::string::npos) << signed_in->description;

  const auto* connecting = s.named(format::camera_label(rdv_fixtures::families(), "usb3:1-2"));
  ASSERT_NE(connecting, nullptr);
  EXPECT_EQ(connecting->description, "Connecting…");
  EXPECT_TRUE(connecting->disabled);

  const auto* forget = s.named("Forget Dock");
  ASSERT_NE(forget, nullptr);
  EXPECT_EQ(forget->description, "Forget camera and saved sign-in");

  const auto* simulator = s.named("Try a simulated camera");
  ASSERT_NE(simulator, nullptr);
  EXPECT_TRUE(simulator->disabled) << "busy while its camera connects";
  const auto* search = s.named("Search again");
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->description.starts_with("Find webcams, GigE Vision, USB3 Vision, ONVIF and saved hub cameras"))
      << search->description;

  EXPECT_EQ(s.images, 1u) << "the brand mark";
  EXPECT_EQ(show(m, {720, 599}).images, 0u) << "none when compact";
}

// A card's detail line says where the camera is (its address, else its
// serial) and by what transport; a session camera's says it is connected.
TEST(Welcome, CardsDetailTheAddressOrSerialAndTransport) {
  Model m;
  auto sim = cam("sim:0", Transport::of("simulator"));
  sim.serial = "SIM0";
  auto gige = cam("gige:10.0.0.2", Transport::of("gig_e"));
  gige.serial = "21900001";
  gige.address = "10.0.0.2";
  auto usb = cam("usb3:1-2", Transport::of("usb3"));
  usb.serial = "0117A3F2";
  auto bare = cam("gige:10.0.0.3", Transport::of("gig_e"));  // neither address nor serial
  m.capabilities = {{"sim:0", {.simulated = true}},
                    {"gige:10.0.0.2", {.machine_vision = true}},
                    {"usb3:1-2", {.machine_vision = true}},
                    {"gige:10.0.0.3", {.machine_vision = true}}};
  for (auto* c : {&sim, &gige, &usb, &bare}) c->model = "Camera " + c->id;
  m.session_cameras = {sim};
  m.discovered = {sim, gige, usb, bare};
  const Shown s = show(m);
  const std::string bare_line = format::camera_label(rdv_fixtures::families(), "gige:10.0.0.3") + " · GigE";
  for (const std::string line : {"Connected · S/N SIM0 · Simulator", "10.0.0.2 · GigE", "S/N 0117A3F2 · USB3", bare_line.c_str()})
    EXPECT_TRUE(s.says(line)) << line;
  EXPECT_FALSE(s.says(format::camera_label(rdv_fixtures::families(), "gige:10.0.0.2"))) << "not the camera id";
  EXPECT_FALSE(s.says("S/N  · GigE"));
}

std::string glyph(Icon i) {
  const char32_t c = icon_glyph(i).code;  // the icon font's codes lie in U+E000 to U+FFFF
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// A recent camera's card shows the kind its entry keeps, as its family
// states it; an entry written before the kind was kept still reads.
TEST(Welcome, RecentCardsShowTheKindTheirEntryKeeps) {
  struct Case {
    prefs::Recent entry;
    Icon icon;
  };
  const Case cases[] = {
      {{"usb3:1-2", "Line camera", "", Transport::of("usb3")}, Icon::usb},
      {{"gige:10.0.0.2", "Dock camera", "", Transport::of("gig_e")}, Icon::network},
      {{"sim:3", "Pattern camera", "", Transport::of("simulator")}, Icon::cube},
      {{"scanner:sane:test", "Flatbed", "", Transport::of("scanner")}, Icon::scan},
      {{"v4l2:/dev/video0", "Desk webcam", "", Transport::of("media")}, Icon::video_camera},
      {{"rtsp://10.0.0.7/line", "Gate stream", "", Transport::of("media")}, Icon::network},
      {{"usb3:1-3", "Old entry", "", std::nullopt}, Icon::network},
  };
  for (const auto& c : cases) {
    Model m;
    m.recent = {c.entry};
    const Shown s = show(m);
    const auto name = std::find(s.texts.begin(), s.texts.end(), c.entry.label);
    ASSERT_NE(name, s.texts.end()) << c.entry.target;
    ASSERT_NE(name, s.texts.begin());
    EXPECT_EQ(*(name - 1), glyph(c.icon)) << c.entry.target << ": the icon is drawn just before the name";
  }
}

// Discovery's problems: a warning with the first of them, all of them in
// its tip, and Details opening the activity log.
TEST(Welcome, IssueLineShowsTheFirstProblemAndOffersDetails) {
  Model m;
  m.issues = "GigE Vision: no adapter on 10.0.0.0/24\r\nUSB3 Vision: access to /dev/bus/usb refused";
  const Shown s = show(m);
  EXPECT_TRUE(s.says("GigE Vision: no adapter on 10.0.0.0/24"));
  EXPECT_TRUE(s.says(glyph(Icon::warning)));
  EXPECT_FALSE(s.says("USB3 Vision: access to /dev/bus/usb refused")) << "only the first line";
  const auto* details = s.named("Details");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->role, platform::Role::button);
  EXPECT_FALSE(details->disabled);
  const bool tipped = std::any_of(s.nodes.begin(), s.nodes.end(),
                                  [&](const platform::Node& n) { return n.description == *m.issues; });
  EXPECT_TRUE(tipped) << "the whole text is the line's tip";

  const auto v = view(m, rdv_fixtures::families(), Palette::from(style::theme_for(true, false, false)), {720, 640});
  const auto* b = features::fixtures::button_labelled(*v, "Details");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->on_press);
  const auto* layout = b->on_press->get<msg::Layout>();
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(std::holds_alternative<features::layout::ShowActivity>(layout->msg));

  m.issues.reset();
  EXPECT_EQ(show(m).named("Details"), nullptr);
}

TEST(Welcome, SubtitleWhileSearchingAndAfter) {
  Model m;
  m.searching = true;
  EXPECT_EQ(subtitle(m, false), "Looking for webcams, GigE Vision, USB3 Vision, ONVIF and saved hub cameras…");
  m.searching = false;
  EXPECT_EQ(subtitle(m, false), "No cameras found yet.");
}

TEST(Welcome, HeightEstimateCountsRowsBeyondTheFirstAndTheExtraLines) {
  const auto listed_with = [](std::size_t entries, std::size_t total, std::size_t recent) {
    Listed l;
    for (std::size_t i = 0; i < entries; ++i) l.entries.push_back(cam("sim:" + std::to_string(i), Transport::of("simulator")));
    l.total = total;
    for (std::size_t i = 0; i < recent; ++i) l.recent.push_back({"gige:10.0.0." + std::to_string(i), "", ""});
    return l;
  };
  struct Case {
    std::size_t entries, total, recent;
    bool issues;
    float extra;
  };
  const Case cases[] = {
      {0, 0, 0, false, 0},
      {1, 1, 0, false, 0},
      {3, 3, 0, false, 2 * 61.2f},
      {1, 1, 2, false, 2 * 61.2f + 30},
      {4, 9, 0, true, 3 * 61.2f + 31.6f + 33.6f},
      {0, 0, 3, false, 3 * 61.2f + 30},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(height_estimate(listed_with(c.entries, c.total, c.recent), c.issues), c.extra, 1e-3)
        << c.entries << " of " << c.total << ", " << c.recent << " recent";
}

TEST(Welcome, EntranceSlidesUpTwentyFourPointsUnlessMotionIsOff) {
  EXPECT_FLOAT_EQ(entrance_slide(0, {}), 24);
  EXPECT_FLOAT_EQ(entrance_slide(0.5f, {}), 12);
  EXPECT_FLOAT_EQ(entrance_slide(1, {}), 0);
  EXPECT_FLOAT_EQ(entrance_slide(0, {.reduce_motion = true}), 0);
  EXPECT_FLOAT_EQ(entrance_slide(0, {.efficient = true}), 0);

  // The slide adds to the top padding: (900 - 400) / 2 above the brand
  // mark (44) and its 10-point space.
  const auto title_top = [](float slide) {
    Model m;
    m.slide = slide;
    const auto* title = show(m, {720, 900}).named("Your capture workbench");
    return title ? title->bounds.y : -1.0f;
  };
  EXPECT_FLOAT_EQ(title_top(0), 250 + 44 + 10);
  EXPECT_FLOAT_EQ(title_top(12), 250 + 44 + 10 + 12);
  // Centred across: the 460-wide column in the middle of 720.
  const auto* title = show(Model{}, {720, 900}).named("Your capture workbench");
  ASSERT_NE(title, nullptr);
  EXPECT_FLOAT_EQ(title->bounds.x, (720 - 460) / 2);
}

// A long list in a short window scrolls, the connect bar at its foot with
// it, rather than pushing the bar out of the window.
TEST(Welcome, ALongListScrollsInTheWelcomeArea) {
  Model m;
  for (int i = 0; i < 12; ++i) m.discovered.push_back(cam("sim:" + std::to_string(i), Transport::of("simulator")));
  m.show_all = true;
  m.bar = sidebar::BarModel{};
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx(shaper, theme);
  const Size room{720, 500};
  auto v = view(m, rdv_fixtures::families(), Palette::from(theme), room);
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*v, tree, room, ctx);
  struct Areas final : Operation {
    std::optional<Size> content;
    Rect viewport;
    void scrollable(std::optional<WidgetId> id, const Rect& r, Size c, Point, const std::function<void(Point)>&) override {
      if (id == ui::named_id(kScrollId)) {
        content = c;
        viewport = r;
      }
    }
  } areas;
  v->operate(tree, node, areas, ctx);
  ASSERT_TRUE(areas.content) << "no scroll area \"welcome\"";
  EXPECT_GT(areas.content->height, areas.viewport.height) << "the list is taller than the window";
  EXPECT_LE(areas.viewport.height, room.height);
  const Shown s = show(m, room);
  const auto* field = s.named("Camera address");
  ASSERT_NE(field, nullptr) << "the connect field is in the scrolled content";
}

// The connect field stands flush with the cards above it, not indented.
TEST(Welcome, TheConnectFieldLinesUpWithTheCards) {
  Model m;
  m.discovered = {cam("gige:10.0.0.2", Transport::of("gig_e"))};
  m.bar = sidebar::BarModel{};
  const Shown s = show(m, {720, 800});
  const auto* field = s.named("Camera address");
  ASSERT_NE(field, nullptr);
  // The camera's card is the widest button: it takes the column's width.
  const platform::Node* card = nullptr;
  for (const auto& n : s.nodes)
    if (n.role == platform::Role::button && (!card || n.bounds.width > card->bounds.width)) card = &n;
  ASSERT_NE(card, nullptr);
  EXPECT_NEAR(field->bounds.x, card->bounds.x, 0.5f);
}

// Every button of the view keeps the room its look gives around its label,
// and the small ones their 12-point text.
TEST(Welcome, TheButtonsKeepTheirRoomAndTextSize) {
  using features::fixtures::inset;
  Model listing;  // five cameras: four cards and "Show all", with a problem line
  for (int i = 0; i < 5; ++i) {
    const std::string id = "gige:10.0.0." + std::to_string(i + 2);
    listing.discovered.push_back(cam(id, Transport::of("gig_e")));
    listing.capabilities[id] = {.machine_vision = true, .network_scan = true};
  }
  listing.issues = "GigE Vision: no adapter on 10.0.0.0/24";
  const Model empty;  // nothing found: the hint card
  const std::string first_card = format::camera_label(rdv_fixtures::families(), "gige:10.0.0.2");
  struct Case {
    const Model* model;
    std::string label;
    features::fixtures::Inset room;
    float text_size;  // 0: a label not drawn as the button's only text
  };
  const Case cases[] = {
      {&listing, "Search again", inset(7, 12), 13},
      {&listing, "Try a simulated camera", inset(7, 12), 13},
      {&listing, "Details", inset(5, 10), 12},
      {&listing, "Show all 5 cameras", inset(4, 6), 12},
      {&listing, first_card, inset(10, 14), 0},
      {&empty, "Connection tips", inset(5, 10), 12},
  };
  const Theme& theme = style::theme_for(true, false, false);
  for (const auto& c : cases) {
    const auto v = view(*c.model, rdv_fixtures::families(), Palette::from(theme), {720, 640});
    features::fixtures::expect_button_room(*v, c.label, c.room);
    if (c.text_size == 0) continue;
    const Shown s = show(*c.model);
    const auto text = std::find_if(s.drawn.begin(), s.drawn.end(), [&](const auto& t) { return t.text == c.label; });
    ASSERT_NE(text, s.drawn.end()) << c.label;
    EXPECT_EQ(text->font.size, c.text_size) << c.label;
  }
}

// "Try a simulated camera" stays away while a simulated camera is listed,
// and in a short window while anything is.
TEST(Welcome, TheSimulatorIsOfferedOnlyWhereItAddsSomething) {
  struct Case {
    std::string listed;  // a discovered camera's id, or none
    float height;
    bool offered;
  };
  const Case cases[] = {
      {"", 640, true}, {"", 599, true}, {"gige:10.0.0.2", 640, true}, {"gige:10.0.0.2", 599, false},
      {"sim:3", 640, false},
  };
  for (const auto& c : cases) {
    Model m;
    if (!c.listed.empty()) {
      const bool sim = c.listed.starts_with("sim:");
      m.discovered = {cam(c.listed, sim ? Transport::of("simulator") : Transport::of("gig_e"))};
      m.capabilities[c.listed] = sim ? types::Capabilities{.simulated = true} : types::Capabilities{.machine_vision = true};
    }
    EXPECT_EQ(show(m, {720, c.height}).named("Try a simulated camera") != nullptr, c.offered)
        << c.listed << " at " << c.height;
  }
}

// "Recent" heads the recent cameras in 12-point semibold secondary text,
// 8 below what comes before it and 2 in from the cards' edge.
TEST(Welcome, TheRecentHeadingStandsApartFromTheCardAbove) {
  Model m;
  m.discovered = {cam("gige:10.0.0.2", Transport::of("gig_e"))};
  m.recent = {{"rtsp://10.0.0.9/dock", "Dock", ""}};
  const Shown s = show(m);
  const auto* card = s.named(format::camera_label(rdv_fixtures::families(), "gige:10.0.0.2"));
  const auto* heading = s.named("Recent");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(heading, nullptr);
  EXPECT_FLOAT_EQ(heading->bounds.x, card->bounds.x + 2);
  EXPECT_FLOAT_EQ(heading->bounds.y, card->bounds.bottom() + 6 + 8) << "the list's spacing, then 8";
  const auto text = std::find_if(s.drawn.begin(), s.drawn.end(), [](const auto& t) { return t.text == "Recent"; });
  ASSERT_NE(text, s.drawn.end());
  EXPECT_EQ(text->font.size, 12);
  EXPECT_EQ(text->font.weight, platform::FontWeight::semibold);
  EXPECT_EQ(text->color, Palette::from(style::theme_for(true, false, false)).text_secondary);
}

// With nothing listed the card says what happens: a spinner in its 20-point
// box beside "Searching…" while a search runs, else the question, the tips
// button and the advice, one under the other.
TEST(Welcome, TheEmptyCardSpinsWhileSearchingAndOffersTipsAfter) {
  Model m;
  m.searching = true;
  Shown s = show(m);
  // The line under "Searching…" (the search button reads "Searching…" too).
  const auto* where = s.named("This computer, the network and USB");
  ASSERT_NE(where, nullptr);
  // The spokes beside the texts (the search button spins too).
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (const auto& stroke : s.strokes)
    for (const Point& p : stroke.points) {
      if (p.x > where->bounds.x || p.y < where->bounds.y - 40 || p.y > where->bounds.bottom()) continue;
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  ASSERT_LT(left, right) << "no spinner beside the texts";
  // Spokes reach 0.46 of the 16-point spinner from its centre, which is the
  // middle of a 20-point box 12 before the texts, level with their middle.
  EXPECT_NEAR((left + right) / 2, where->bounds.x - 12 - 10, 0.5f);
  EXPECT_NEAR(right - left, 16 * 0.92f, 0.5f);
  const float texts_top = where->bounds.y - 2 - std::ceil(13 * 1.3f);
  EXPECT_NEAR((top + bottom) / 2, (texts_top + where->bounds.bottom()) / 2, 0.5f);

  m.searching = false;
  s = show(m);
  EXPECT_TRUE(s.strokes.empty()) << "nothing spins";
  const auto* question = s.named("Not seeing your camera?");
  const auto* tips = s.named("Connection tips");
  const auto* advice = s.named("GigE needs this computer's subnet; USB3 needs system access.");
  ASSERT_TRUE(question && tips && advice);
  EXPECT_FLOAT_EQ(tips->bounds.x, question->bounds.x) << "in the card's column";
  EXPECT_FLOAT_EQ(tips->bounds.y, question->bounds.bottom() + 2);
  EXPECT_FLOAT_EQ(advice->bounds.y, tips->bounds.bottom() + 2);
  EXPECT_FLOAT_EQ(advice->bounds.x, question->bounds.x);
}

}  // namespace
}  // namespace rudivedava::gui::welcome
