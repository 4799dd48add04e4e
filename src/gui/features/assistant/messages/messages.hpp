#pragma once
// What the assistant hears from the rest of the window: a provider's key
// saved or removed elsewhere (the prompt-measurement panel), which its
// settings mark, and what the person does in its settings section.

#include <string_view>
#include <variant>

#include "assistant/provider/catalogue.hpp"
#include "gui/features/assistant/messages/settings_input.hpp"

namespace rudivedava::gui::features::assistant {

// The provider's key is now in the credential store (saved) or not.
struct MarkKey {
  static constexpr std::string_view name = "MarkKey";
  rudivedava::assistant::provider::ProviderId provider;
  bool saved = false;
};

// An input of the AI assistant section of the Settings window.
struct SettingsInput {
  static constexpr std::string_view name = "SettingsInput";
  settings::Input input;
};

using Msg = std::variant<MarkKey, SettingsInput>;

// The alternative's name ("MarkKey" …), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::assistant
