// The Settings window's content and footer as the window draws them
// (offscreen Qt), against golden images in both palettes: the defaults,
// the keys card open with its notices beside remembered sign-ins and an
// available release, and update checks turned off by a policy.
#include "gui/features/settings_window/settings_window_view.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
namespace settings = features::settings_window;

// Wraps the settings' message in the application's, so that content and footer can stand in one
// column of Message elements.
Message lift(settings::Msg m) { return msg::SettingsWindow{std::move(m)}; }

// Stacks the content over the footer, 520 wide, and checks the picture against the golden image of
// that name. The height is given for each scene because the content grows with what is open or
// listed.
void show(const std::string& name, const settings::Model& model, bool keys_open, float height) {
  Scene scene;
  scene.padding = 24;
  // The model is captured by reference, which holds because the check runs before this function
  // returns. The palette comes in as an argument, so one scene serves both.
  scene.build = [&model, keys_open](const Palette& p) {
    auto col = ui::column<Message>();
    col->spacing = 20;
    col->width = ui::Length::fill();
    col->push(ui::map(settings::view(model, p), lift));
    col->push(ui::map(settings::footer(keys_open, p), lift));
    return col;
  };
  check(name, {520, height}, scene);
}

// The clock is a fixed day, so no text that depends on the date can change the images from one run
// to the next.
settings::Model defaults() {
  settings::Model m;
  m.updates.release_list = "rudivedava.dev/releases.json";
  m.updates.wall_now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 29);
  return m;
}

TEST(SettingsGoldens, Defaults) { show("settings_defaults", defaults(), false, 1180); }

TEST(SettingsGoldens, KeysSignInsAndAnAvailableRelease) {
  auto m = defaults();
  m.appearance = prefs::Appearance::dark;
  m.ui_scale = prefs::UiScale::larger;
  m.performance = prefs::Performance::efficient;
  m.include_simulator = true;
  m.updates.settings.last_checked = "2025-03-07T12:00:00Z";
  updates::Outcome o;
  o.latest = "0.6.1";
  o.url = "https://github.com/rudivedava/rudivedava/releases/tag/v0.6.1";
  m.updates.settings.last_outcome = o;
  // A failure beside a found release: the release stays announced and the failure gets its own
  // line.
  m.updates.latest_failure = "The release list could not be reached";
  m.keys.keys_open = true;
  m.keys.openness = 1;
  m.keys.provider = ai::Provider::gemini;
  m.keys.draft = std::make_shared<const sys::SecretBuffer>("AInnJeNrdgcrbVpe4880");
  // The model carries this flag beside the draft and doesn't work it out here, so the two have to
  // be set to agree.
  m.keys.draft_blank = false;
  m.keys.status = "No saved key. Enter an API key to enable prompt measurements.";
  m.keys.notice = "Saved API key removed.";
  m.keys.error = "Could not read the OS credential store: the OS credential store is unavailable";
  // The first row has a camera name, so its address moves to the second line; the other has none
  // and shows its address as the title.
  m.sign_ins = {
      {"rtsp://10.0.0.7:554/stream", "10.0.0.7/stream", "Gate camera", "10.0.0.7/stream · Signed in as ada"},
      {"rtsp://10.0.0.9:554/live", "10.0.0.9/live", "10.0.0.9/live", "Signed in as operator"},
  };
  show("settings_keys_open", m, true, 1500);
}

TEST(SettingsGoldens, UpdatesTurnedOffByAPolicy) {
  auto m = defaults();
  // The setting is on while a policy forbids the checks, so the image shows that the policy wins.
  m.updates.settings.automatic = true;
  m.updates.policy = "/etc/rudivedava/updates.json";
  m.efficiency = efficiency::Decision{{"software rendering"}, true, efficiency::Mode::Auto};
  m.keys.status = "A Claude key is saved in the OS credential store. It is used for prompt measurements.";
  m.keys.provider = ai::Provider::claude;
  show("settings_policy", m, false, 1210);
}

}  // namespace
}  // namespace rudivedava::gui
