// The screenshot scene words of the Quick Command sheet and the assistant
// settings section. They only write the feature's state; what shows of it
// is up to those views.
#include <algorithm>
#include <array>
#include <string_view>

#include "gui/features/assistant/assistant.hpp"

namespace rudivedava::gui::features::assistant {

namespace {

// Placeholder key texts: 24 characters in the assistant settings.
const char* const kAssistantPlaceholderKey = "example-assistant-key-01";
// An OpenAI-compatible service on a reserved example domain (29 characters).
const char* const kCustomBaseUrl = "http://gateway.example.com/v1";

bool quick_command_word(const std::string& w) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "quick-command",          "quick-command-plan",     "quick-command-done",        "quick-command-setup",
      "quick-command-error",    "quick-command-invalid",  "quick-command-running",     "quick-command-thinking",
      "quick-command-exported", "quick-command-data-consent", "quick-command-setup-restore"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

}  // namespace

SceneWord scene_word(State& state, const std::string& w) {
  if (quick_command_word(w)) {
    // The word's conversation comes with the Quick Command sheet; until
    // then the sheet starts afresh.
    state.quick_command = quick::QuickCommand{};
    return SceneWord::quick_command;
  }
  if (w != "settings-assistant" && w != "settings-assistant-success" && w != "settings-assistant-error")
    return SceneWord::other;
  using settings::ProviderId;
  using settings::ProviderSettings;
  const bool failed = w.ends_with("-error");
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
  if (w == "settings-assistant-success") {
    // A saved key: the typed one is wiped, nothing waits to be checked.
    s.set_key_input(provider, sys::SecretBuffer());
    s.key_test = false;
    s.test.reset();
  }
  return SceneWord::settings;
}

}  // namespace rudivedava::gui::features::assistant
