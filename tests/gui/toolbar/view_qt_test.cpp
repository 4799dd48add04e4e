// The toolbar as the window draws it (offscreen Qt), against golden images
// in both palettes: 900 wide with the history buttons, 1100 wide between
// both side panels where labels give way, 1440 wide with a warning and a
// recording running, 1400 wide beside the open panels with a long folder,
// and the toast of a saved capture with its picture and of an error with
// its buttons.
#include "gui/toolbar/toolbar_view.hpp"

#include "gui/platform/qt/scenes.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using namespace std::chrono_literals;

const Instant now{100s};

toolbar::Model base(float width) {
  toolbar::Model m;
  m.window_width = width;
  m.now = m.animation_start = now;
  m.screenshot = true;
  m.camera = toolbar::Camera{.id = "sim:0", .summary = "Simulator · Sim Camera"};
  m.preview = "~/Pictures/sim-0/sim-0-0001.png";
  return m;
}

void bar(const std::string& name, const toolbar::Model& m) {
  Scene scene;
  scene.padding = 0;
  scene.build = [&](const Palette& p) { return toolbar::view(m, p); };
  check(name, {m.window_width, 45}, scene);
}

TEST(ToolbarGoldens, At900WithTheHistoryButtons) {
  toolbar::Model m = base(900);
  m.history.undo = "Set Gain to 4";
  m.camera->stats = types::TransportStats{.packet_size = 8192, .packets_received = 12'345, .resend_requested = 3,
                                          .resend_recovered = 3};
  bar("toolbar_900", m);
}

TEST(ToolbarGoldens, At1100BetweenBothPanels) {
  toolbar::Model m = base(1100);
  m.left_open = m.right_open = 1;
  // Another camera's stream starting shows in the middle.
  m.pending.push_back({.kind = jobs::JobKind::start, .camera = "b"});
  bar("toolbar_1100", m);
}

TEST(ToolbarGoldens, At1440WithAWarningAndARecording) {
  toolbar::Model m = base(1440);
  m.camera->output = SourceDisplayText{SourceDisplayText::Tag::plain, "/home/me/Movies/sim-0.mkv"};
  m.wall_ms = 1'800'000'000'000;
  m.camera->since_ms = m.wall_ms - 754'000;
  m.camera->until_ms = static_cast<std::int64_t>(m.wall_ms + 3'599'200);
  m.saved = toolbar::Model::Saved{"sim:0", now - 500ms};
  m.history.undo = "Set Gain to 4";
  m.history.redo = "Start stream";
  m.unseen = notice::Level::warning;
  m.toast = toolbar::Toast{Notice{"Saved 3 of 10 · storage full", std::string("/home/me/Pictures/run"), now,
                                  notice::Level::warning}};
  bar("toolbar_1440", m);
}

// The window 1400 wide with the Activity panel open and the Features
// column (above), then the side panel too (below): the long folder's text
// gives way before any button is cut at the panel's edge.
TEST(ToolbarGoldens, At1400BesideThePanels) {
  const auto beside = [](float left) {
    toolbar::Model m = base(1400);
    m.left_open = left;
    m.right_open = 1;
    m.activity_open = true;
    m.sidebar = left > 0;
    m.preview = "~/Rudivedava/2027-01-01/Pattern-camera-SIM0-20270101-062330-0001.png";
    m.saved = toolbar::Model::Saved{"sim:0", now - 500ms};
    return m;
  };
  const toolbar::Model features = beside(0), both = beside(1);
  const float wide = toolbar::fit_toolbar(toolbar::fit_input(features)).width;
  const float narrow = toolbar::fit_toolbar(toolbar::fit_input(both)).width;
  Scene scene;
  scene.padding = 0;
  scene.build = [&](const Palette& p) {
    auto col = ui::column<Message>();
    for (const auto& [m, width] : {std::pair{&features, wide}, std::pair{&both, narrow}}) {
      auto box = std::make_unique<ui::Container<Message>>(toolbar::view(*m, p));
      box->width = ui::Length::fixed(width);
      col->push(std::move(box));
    }
    return col;
  };
  check("toolbar_1400", {wide, 90}, scene);
}

Image gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* q = &px[(std::size_t{y} * w + x) * 4];
      q[0] = static_cast<std::uint8_t>(40 + 200 * x / w);
      q[1] = static_cast<std::uint8_t>(60 + 150 * y / h);
      q[2] = 120;
      q[3] = 255;
    }
  return Image{w, h, std::make_shared<const std::vector<std::uint8_t>>(std::move(px))};
}

TEST(ToolbarGoldens, TheToasts) {
  Scene scene;
  scene.padding = 8;
  const toolbar::Toast saved{Notice{"Saved sim-0-0001.png", std::string("/home/me/Pictures/sim-0-0001.png"), now,
                                    notice::Level::info},
                             1, gradient(128, 96)};
  const toolbar::Toast failed{Notice{"Capture failed: disk full", std::string("disk full"), now, notice::Level::error}};
  scene.build = [&](const Palette& p) {
    auto col = ui::column<Message>();
    col->spacing = 8;
    col->push(toolbar::toast_view(saved, false, 300, p));
    col->push(toolbar::toast_view(failed, false, 300, p));
    col->push(toolbar::toast_view(failed, false, 90, p));
    return col;
  };
  check("toolbar_toasts", {316, 120}, scene);
}

}  // namespace
}  // namespace rudivedava::gui
