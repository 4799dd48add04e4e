// The welcome view as the window draws it (offscreen Qt), against golden
// images in both palettes: discovered cameras, the recent list with nothing
// found, nothing at all found, discovery's problems, and the connect bar's
// lines and fix rows.
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/workbench/welcome/welcome.hpp"

#include "fixtures/owner.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

// As discovery reports them: a GigE camera by its address, the others by
// their serial.
types::CameraInfo cam(std::string id, types::Transport t, std::string vendor, std::string model) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = t;
  c.vendor = std::move(vendor);
  c.model = std::move(model);
  if (c.id.starts_with("gige:")) c.address = c.id.substr(5);
  c.serial = c.id == "sim:0" ? "SIM0" : c.id.starts_with("usb3:") ? "0117A3F2" : "21900001";
  return c;
}

// The model as the window gives it, with what each camera's family says it
// can do.
void show(const std::string& name, welcome::Model model) {
  for (const auto* list : {&model.session_cameras, &model.discovered})
    for (const auto& c : *list) model.capabilities.emplace(c.id, rdv_fixtures::families().describe(c).capabilities);
  Scene scene;
  scene.padding = 0;
  scene.build = [&model](const Palette& palette) -> Element {
    return std::make_unique<ui::Responsive<Message>>(
        [&model, &palette](Size room) { return welcome::view(model, rdv_fixtures::families(), palette, room); });
  };
  check(name, {720, 640}, scene);
}

TEST(WelcomeGoldens, DiscoveredCameras) {
  welcome::Model m;
  m.session_cameras = {cam("sim:0", types::Transport::of("simulator"), "Rudivedava", "Pattern camera")};
  m.discovered = {cam("sim:0", types::Transport::of("simulator"), "Rudivedava", "Pattern camera"),
                  cam("gige:192.168.10.20", types::Transport::of("gig_e"), "Basler", "acA1920-40gm"),
                  cam("usb3:1-2", types::Transport::of("usb3"), "FLIR", "Blackfly S BFS-U3-16S2M")};
  m.connecting = {"usb3:1-2"};
  show("welcome_discovered", m);
}

// A failed card, one signed in, one connecting, and the simulated camera's
// button busy.
TEST(WelcomeGoldens, CardStates) {
  welcome::Model m;
  m.discovered = {cam("gige:192.168.10.20", types::Transport::of("gig_e"), "Basler", "acA1920-40gm"),
                  cam("usb3:1-2", types::Transport::of("usb3"), "FLIR", "Blackfly S BFS-U3-16S2M")};
  m.errors = {{"gige:192.168.10.20", "the camera did not answer within 5 s"}};
  m.connecting = {"usb3:1-2"};
  m.recent = {{"rtsp://192.168.10.31:8554/dock", "Dock camera", "Media · rtsp://192.168.10.31:8554/dock"}};
  m.signed_in = {{"rtsp://192.168.10.31:8554/dock", "operator"}};
  m.simulator_connecting = true;
  show("welcome_card_states", m);
}

TEST(WelcomeGoldens, RecentCamerasWhenNothingIsFound) {
  welcome::Model m;
  m.recent = {{"gige:192.168.10.20", "Basler acA1920-40gm", "192.168.10.20", types::Transport::of("gig_e")},
              {"sim:1", "Pattern camera", "", types::Transport::of("simulator")},
              {"usb3:1-2", "FLIR Blackfly S", "USB3 Vision · 1-2", types::Transport::of("usb3")}};
  show("welcome_recent", m);
}

// Discovery's problems above the cards: the first of them and Details.
TEST(WelcomeGoldens, DiscoveryIssues) {
  welcome::Model m;
  m.discovered = {cam("gige:192.168.10.20", types::Transport::of("gig_e"), "Basler", "acA1920-40gm")};
  m.issues = "GigE Vision: no network adapter on 192.168.10.0/24\nUSB3 Vision: access to /dev/bus/usb refused";
  show("welcome_issues", m);
}

// The connect bar's status line in its three voices: the plan, the last
// failure, and a text that is no address.
TEST(WelcomeGoldens, ConnectBarLines) {
  struct Case {
    const char* name;
    const char* address;
    sidebar::StatusLine status;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"welcome_connect_plan", "192.168.10.20", {"Will try GigE Vision at 192.168.10.20", sidebar::Tone::secondary, {}}, {}},
      {"welcome_connect_failure", "rtsp://127.0.0.1:1/x",
       {"Connection refused", sidebar::Tone::danger, "Could not connect: connection refused"}, "connection refused"},
      {"welcome_connect_not_an_address", "nothing-here",
       {std::string(sidebar::kNotAnAddress), sidebar::Tone::warning, {}}, {}},
  };
  for (const auto& c : cases) {
    welcome::Model m;
    m.discovered = {cam("gige:192.168.10.20", types::Transport::of("gig_e"), "Basler", "acA1920-40gm")};
    sidebar::BarModel bar;
    bar.address = c.address;
    bar.status = c.status;
    bar.failure = c.failure;
    bar.network_scan = true;
    bar.session_name = "gui";
    m.bar = bar;
    show(c.name, m);
  }
}

// The fix row under a refused USB camera: the USB access fix, then the fix
// just copied.
TEST(WelcomeGoldens, ConnectBarFixes) {
  for (bool copied : {false, true}) {
    welcome::Model m;
    sidebar::BarModel bar;
    bar.address = "usb:04b4:1003:A1";
    bar.status = {"No permission to open USB3 Vision camera Cam. Run `rudivedava doctor`.", sidebar::Tone::danger,
                  "Could not connect: No permission to open USB3 Vision camera Cam."};
    bar.failure = "No permission to open USB3 Vision camera Cam.";
    bar.usb_fix = "printf rule | sudo tee /etc/udev/rules.d/70-rudivedava-usb-04b4-1003.rules";
    bar.usb_fix_copied = copied;
    bar.session_name = "gui";
    m.bar = bar;
    show(copied ? "welcome_connect_usb_copied" : "welcome_connect_fixes", m);
  }
}

// A refused host camera: the video group command to copy, alone where the
// desktop has no camera settings, then copied beside the settings.
TEST(WelcomeGoldens, ConnectBarCameraAccess) {
  for (bool copied : {false, true}) {
    welcome::Model m;
    sidebar::BarModel bar;
    bar.address = "v4l2:/dev/video0";
    const std::string why =
        "camera access denied: add your user to the video group (sudo usermod -aG video $USER), then sign in again";
    bar.status = {"C" + why.substr(1), sidebar::Tone::danger, "Could not connect: " + why};
    bar.failure = why;
    bar.camera_access_denied = true;
    bar.camera_fix_copied = copied;
    bar.camera_settings = copied;
    bar.session_name = "gui";
    m.bar = bar;
    show(copied ? "welcome_connect_camera_copied" : "welcome_connect_camera_denied", m);
  }
}

// Nothing found and nothing recent: the hint with its connection tips.
TEST(WelcomeGoldens, NothingFound) {
  welcome::Model m;
  sidebar::BarModel bar;
  bar.status = {std::string(sidebar::kConnectExample), sidebar::Tone::secondary, {}};
  bar.session_name = "gui";
  m.bar = bar;
  show("welcome_nothing_found", m);
}

}  // namespace
}  // namespace rudivedava::gui
