// The camera sign-in sheet as the window draws it (offscreen Qt), over a
// dimmed window, against golden images in both palettes: asked for a
// sign-in, after a refusal, a saved sign-in refused, and an address that
// carries a token.
#include "gui/features/sign_in/sign_in_view.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/workbench/all_features.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

TEST(SignInGoldens, TheSheetInItsFourStates) {
  struct Case {
    const char* name;
    std::string address, camera;
    std::string user;
    std::size_t password;  // typed characters
    std::optional<std::string> error;
    bool saved_rejected;
  };
  const Case cases[] = {
      {"sign_in_plain", "rtsp://192.168.10.31:554/stream1", "192.168.10.31/stream1", "", 0, std::nullopt, false},
      {"sign_in_error", "rtsp://192.168.10.31:554/stream1", "192.168.10.31/stream1", "admin", 0,
       std::string(features::sign_in::kRejected), false},
      {"sign_in_saved_refused", "rtsp://192.168.10.31:554/stream1", "192.168.10.31/stream1", "admin", 0, std::nullopt,
       true},
      {"sign_in_token_address", "rtsp://192.168.10.31:554/stream1?token=8f2c", "192.168.10.31/stream1", "operator", 9,
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.padding = 0;
    scene.build = [&c](const Palette& palette) {
      features::sign_in::Sheet s;
      s.address = c.address;
      s.user = c.user;
      s.password = sys::SharedSecret(std::string(c.password, 'x'));
      s.error = c.error;
      s.saved_rejected = c.saved_rejected;
      features::sign_in::Model model{.sheet = s};
      model.camera = c.camera;
      model.can_remember = true;
      model.max_height = features::sheets::sign_in_height_bound(560);
      return sheet_frame<Message>(label("Your capture workbench", 22, FontWeight::semibold),
                                  ui::map(features::sign_in::view(model, palette), sign_in_msg), std::nullopt, 1, palette, false);
    };
    check(c.name, {640, 560}, scene);
  }
}

}  // namespace
}  // namespace rudivedava::gui
