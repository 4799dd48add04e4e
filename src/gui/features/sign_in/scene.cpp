// The screenshot scene words of the sign-in sheet: the sheet in its states
// for a camera on a private network, and the remembered sign-ins of that
// camera and of one that signs in over ONVIF. The scene's sign-ins stay as
// set: the stores are not read over them.
#include "gui/features/sign_in/sign_in.hpp"
#include "logins/store/key.hpp"

namespace rudivedava::gui::features::sign_in {

namespace {

using scene::Moment;
using scene::Phase;

const char* const kSignInCamera = "rtsp://192.168.1.64:554/Streaming/Channels/101";
const char* const kSignInOnvif = "onvif:http://192.168.1.65:80/onvif/device_service";
// A typed password of 16 characters.
const char* const kSignInPassword = "Tr4il-Gate#2026x";

std::string key_of(const char* address) { return logins::try_key(address).value_or(address); }

// The sheet for the scenes' camera, its user typed or not.
Sheet form(bool with_user) {
  Sheet sheet;
  sheet.address = key_of(kSignInCamera);
  if (with_user) sheet.user = "admin";
  return sheet;
}

void remembered(State& s, const Moment&) {
  show_saved(s, {{key_of(kSignInCamera), "admin"}, {key_of(kSignInOnvif), "operator"}});
}

constexpr scene::Entry<State> kWords[] = {
    {"sign-in", Phase::start_up, [](State& s, const Moment&) { show_sheet(s, form(false)); }},
    {"sign-in-pending", Phase::start_up,
     [](State& s, const Moment&) {
       Sheet sheet = form(true);
       sheet.password = sys::SharedSecret(kSignInPassword);
       sheet.signing_in = true;
       show_sheet(s, std::move(sheet));
     }},
    {"sign-in-rejected", Phase::start_up,
     [](State& s, const Moment&) {
       Sheet sheet = form(true);
       sheet.error = std::string(kRejected);
       show_sheet(s, std::move(sheet));
     }},
    {"sign-in-saved-rejected", Phase::start_up,
     [](State& s, const Moment&) {
       Sheet sheet = form(true);
       sheet.saved_rejected = true;
       show_sheet(s, std::move(sheet));
     }},
    {"signed-in-recent", Phase::start_up, remembered},
    {"settings-sign-ins", Phase::start_up, remembered},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::sign_in
