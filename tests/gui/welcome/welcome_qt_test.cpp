// The welcome view as the window draws it (offscreen Qt), against golden
// images in both palettes: discovered cameras, and the recent list with
// nothing found.
#include "gui/platform/qt/scenes.hpp"
#include "gui/ui/elements.hpp"
#include "gui/welcome/welcome.hpp"

#include "fixtures/owner.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

types::CameraInfo cam(std::string id, types::Transport t, std::string vendor, std::string model) {
  types::CameraInfo c;
  c.id = std::move(id);
  c.transport = t;
  c.vendor = std::move(vendor);
  c.model = std::move(model);
  return c;
}

// Draws the view through Responsive, so it is laid out for the room it is really given. The model
// and the palette are held by reference and have to outlive the built element; the model does, as
// check runs before show returns.
void show(const std::string& name, const welcome::Model& model) {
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
  m.session_cameras = {cam("sim:0", types::Transport::simulator, "Rudivedava", "Pattern camera")};
  // sim:0 is also a session camera, so the image covers a camera known from both lists.
  m.discovered = {cam("sim:0", types::Transport::simulator, "Rudivedava", "Pattern camera"),
                  cam("gige:192.168.10.20", types::Transport::gig_e, "Basler", "acA1920-40gm"),
                  cam("usb3:1-2", types::Transport::usb3, "FLIR", "Blackfly S BFS-U3-16S2M")};
  // Has to match the id of a discovered camera for the image to show one being connected.
  m.connecting = {"usb3:1-2"};
  show("welcome_discovered", m);
}

TEST(WelcomeGoldens, RecentCamerasWhenNothingIsFound) {
  welcome::Model m;
  // One entry has an address and the other an empty text, so both forms of a row are drawn.
  m.recent = {{"gige:192.168.10.20", "Basler acA1920-40gm", "192.168.10.20"}, {"sim:1", "Pattern camera", ""}};
  show("welcome_recent", m);
}

}  // namespace
}  // namespace rudivedava::gui
