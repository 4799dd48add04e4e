// The screenshot scene words of the Quick Command sheet and the assistant
// settings section. They only write the feature's state; what shows of it
// is up to those views.
#include <cstdint>

#include "gui/features/assistant/assistant.hpp"

namespace rudivedava::gui::features::assistant {

namespace {

// Placeholder key texts: 24 characters in the assistant settings.
const char* const kAssistantPlaceholderKey = "example-assistant-key-01";
// An OpenAI-compatible service on a reserved example domain (29 characters).
const char* const kCustomBaseUrl = "http://gateway.example.com/v1";

// The word's conversation comes with the Quick Command sheet; until then
// the sheet starts afresh.
void quick_command(State& state, const scene::Moment&) { state.quick_command = quick::QuickCommand{}; }

enum class Test : std::uint8_t { none, failed, saved };

// The settings section on a placeholder key: for Anthropic, or for a
// custom service whose test failed, or for Anthropic with the key saved.
void show_settings(State& state, Test outcome) {
  using settings::ProviderId;
  using settings::ProviderSettings;
  const bool failed = outcome == Test::failed;
  state.settings = settings::State{};
  auto& s = state.settings;
  s.loaded = true;
  const ProviderId provider = ProviderId::from_text(failed ? "custom" : "anthropic").value_or(ProviderId{});
  s.selected = provider;
  ProviderSettings chosen;
  if (failed) {
    chosen.model = "bad model";
    chosen.base_url = kCustomBaseUrl;
  }
  s.providers[provider] = chosen;
  s.rows[provider];
  s.set_key_input(provider, sys::SecretBuffer(kAssistantPlaceholderKey));
  if (failed)
    s.test = settings::TestOutcome{false, "The provider rejected the request. Check the model and provider settings."};
  if (outcome == Test::saved) {
    // A saved key: the typed one is wiped, nothing waits to be checked.
    s.set_key_input(provider, sys::SecretBuffer());
    s.key_test = false;
    s.test.reset();
  }
}

using scene::Phase;
constexpr scene::Entry<State> kWords[] = {
    {"quick-command", Phase::start_up, quick_command},
    {"quick-command-plan", Phase::start_up, quick_command},
    {"quick-command-done", Phase::start_up, quick_command},
    {"quick-command-setup", Phase::start_up, quick_command},
    {"quick-command-error", Phase::start_up, quick_command},
    {"quick-command-invalid", Phase::start_up, quick_command},
    {"quick-command-running", Phase::start_up, quick_command},
    {"quick-command-thinking", Phase::start_up, quick_command},
    {"quick-command-exported", Phase::start_up, quick_command},
    {"quick-command-data-consent", Phase::start_up, quick_command},
    {"quick-command-setup-restore", Phase::start_up, quick_command},
    {"settings-assistant", Phase::start_up, [](State& s, const scene::Moment&) { show_settings(s, Test::none); }},
    {"settings-assistant-success", Phase::start_up,
     [](State& s, const scene::Moment&) { show_settings(s, Test::saved); }},
    {"settings-assistant-error", Phase::start_up,
     [](State& s, const scene::Moment&) { show_settings(s, Test::failed); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::assistant
