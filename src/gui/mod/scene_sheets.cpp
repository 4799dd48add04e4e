// The screenshot scene words of the Quick Command sheet and the assistant
// settings section. They only write the window's state; what shows of it is
// up to those views.

#include <algorithm>
#include <array>

#include "gui/mod/workbench.hpp"

namespace rudivedava::gui {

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

bool Workbench::assistant_scene(const std::string& w) {
  if (quick_command_word(w)) {
    // The word's conversation comes with the Quick Command sheet; until
    // then the sheet starts afresh.
    quick_command = assistant::quick::QuickCommand{};
    return true;
  }
  if (w != "settings-assistant" && w != "settings-assistant-success" && w != "settings-assistant-error") return false;
  using assistant::settings::ProviderId;
  using assistant::settings::ProviderSettings;
  const bool failed = w.ends_with("-error");
  features::settings_window::show(settings);
  assistant_settings = assistant::settings::State{};
  auto& s = assistant_settings;
  s.loaded = true;
  const ProviderId provider = ProviderId::from_text(failed ? "custom" : "anthropic").value_or(ProviderId{});
  s.selected = provider;
  ProviderSettings settings;
  if (failed) {
    settings.model = "bad model";
    settings.base_url = kCustomBaseUrl;
  }
  s.providers[provider] = settings;
  s.rows[provider];
  s.set_key_input(provider, sys::SecretBuffer(kAssistantPlaceholderKey));
  if (failed)
    s.test = assistant::settings::TestOutcome{
        false, "The provider rejected the request. Check the model and provider settings."};
  if (w == "settings-assistant-success") {
    // A saved key: the typed one is wiped, nothing waits to be checked.
    s.set_key_input(provider, sys::SecretBuffer());
    s.key_test = false;
    s.test.reset();
  }
  return true;
}

}  // namespace rudivedava::gui
