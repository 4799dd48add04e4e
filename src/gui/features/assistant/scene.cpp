// The screenshot scene words of the Quick Command sheet and the assistant
// settings section. They only write the feature's state; what shows of it
// is up to those views.
#include <cstdint>

#include "gui/features/assistant/assistant.hpp"
#include "gui/features/assistant/quick/scenes.hpp"

namespace rudivedava::gui::features::assistant {

namespace {

// Placeholder key texts: 24 characters in the assistant settings.
const char* const kAssistantPlaceholderKey = "example-assistant-key-01";
// An OpenAI-compatible service on a reserved example domain (29 characters).
const char* const kCustomBaseUrl = "http://gateway.example.com/v1";

// The Quick Command words, each staging its sheet over the demo context.
constexpr std::string_view kQuickWords[] = {
    "quick-command",         "quick-command-plan",     "quick-command-done",     "quick-command-setup",
    "quick-command-error",   "quick-command-invalid",  "quick-command-running",  "quick-command-thinking",
    "quick-command-exported", "quick-command-data-consent", "quick-command-setup-restore",
};
template <std::size_t I>
void quick_command(State& state, const scene::Moment&) {
  state.quick_command = scenes::quick_command_scene(kQuickWords[I], session::SessionSnapshot{});
  state.quick_command.open = true;
  // The window draws the panel only while it is open here; the scene's
  // settings and services stay its own.
  state.task_sheet_open = true;
  state.services_fixed = true;
}

enum class Test : std::uint8_t { none, failed, passed };

// The settings section shown, loaded and expanded, with no worker: for
// Anthropic with a key typed, for Anthropic with a saved key after a
// passed test, or for a custom service whose test failed.
void show_settings(State& state, Test outcome) {
  using settings::ProviderId;
  using settings::ProviderSettings;
  const bool failed = outcome == Test::failed;
  state.settings = settings::State{};
  auto& s = state.settings;
  s.detached = s.loaded = s.visible = s.open = true;
  const ProviderId provider = ProviderId::from_text(failed ? "custom" : "anthropic").value_or(ProviderId{});
  s.settings.provider = provider;
  ProviderSettings chosen;
  if (failed) {
    chosen.model = "example-model";
    chosen.base_url = kCustomBaseUrl;
  }
  chosen.saved_key = outcome == Test::passed;
  s.settings.providers[provider] = chosen;
  s.baseline = s.settings.providers;
  if (outcome == Test::none) s.key = sys::SharedSecret(kAssistantPlaceholderKey);
  if (outcome == Test::passed) {
    s.status = settings::CredentialStatus{"Saved key", {}, true};
    s.test = settings::TestOutcome{};
  }
  if (failed)
    s.test = settings::TestOutcome{settings::TestFailure{
        "The provider rejected the request. Check the model and provider settings.", "The model example-model does not exist."}};
}

using scene::Phase;
constexpr scene::Entry<State> kWords[] = {
    {kQuickWords[0], Phase::start_up, quick_command<0>},
    {kQuickWords[1], Phase::start_up, quick_command<1>},
    {kQuickWords[2], Phase::start_up, quick_command<2>},
    {kQuickWords[3], Phase::start_up, quick_command<3>},
    {kQuickWords[4], Phase::start_up, quick_command<4>},
    {kQuickWords[5], Phase::start_up, quick_command<5>},
    {kQuickWords[6], Phase::start_up, quick_command<6>},
    {kQuickWords[7], Phase::start_up, quick_command<7>},
    {kQuickWords[8], Phase::start_up, quick_command<8>},
    {kQuickWords[9], Phase::start_up, quick_command<9>},
    {kQuickWords[10], Phase::start_up, quick_command<10>},
    {"settings-assistant", Phase::start_up, [](State& s, const scene::Moment&) { show_settings(s, Test::none); }},
    {"settings-assistant-success", Phase::start_up,
     [](State& s, const scene::Moment&) { show_settings(s, Test::passed); }},
    {"settings-assistant-error", Phase::start_up,
     [](State& s, const scene::Moment&) { show_settings(s, Test::failed); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::assistant
