// The screenshot scene words of the Settings window: shown, and on its
// prompt-measurement keys card with a typed key once the cameras stream.
#include "gui/features/settings_window/settings_window.hpp"

namespace rudivedava::gui::features::settings_window {

namespace {

using scene::Moment;
using scene::Phase;

// A key typed into the prompt-measurement keys card (21 characters).
const char* const kPlaceholderKey = "example-key-000000001";

void shown(State& s, const Moment&) { show(s); }

constexpr scene::Entry<State> kWords[] = {
    {"settings-credentials", Phase::both,
     [](State& s, const Moment& m) {
       show(s);
       if (m.live) show_keys(s, kPlaceholderKey, false);
     }},
    {"settings-credential-error", Phase::both,
     [](State& s, const Moment& m) {
       show(s);
       if (m.live) show_keys(s, kPlaceholderKey, true);
     }},
    {"settings-assistant", Phase::start_up, shown},
    {"settings-assistant-success", Phase::start_up, shown},
    {"settings-assistant-error", Phase::start_up, shown},
    {"settings", Phase::start_up, shown},
    {"settings-sign-ins", Phase::start_up, shown},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::settings_window
