#pragma once
// What the assistant hears from the rest of the window: a provider's key
// saved or removed elsewhere (the prompt-measurement panel), which its
// settings mark, what the person does in its settings section, and the
// inputs of the Quick Command sheet and the task sheet.

#include <memory>
#include <string_view>
#include <variant>

#include "assistant/provider/catalogue.hpp"
#include "gui/features/assistant/messages/settings_input.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::assistant {

// The provider's key is now in the credential store (saved) or not.
struct MarkKey {
  rudivedava::assistant::provider::ProviderId provider;
  bool saved = false;
};

// An input of the AI assistant section of the Settings window. Its copy,
// move and destruction are compiled once (assistant_messages.cpp): each
// file that made the input variant's own would pay about 20 MB of compiler
// memory for them.
struct SettingsInput {
  settings::Input input;
  SettingsInput(settings::Input input);  // NOLINT: converts, as the aggregate did
  SettingsInput(const SettingsInput& other);
  SettingsInput(SettingsInput&& other) noexcept;
  SettingsInput& operator=(const SettingsInput& other);
  SettingsInput& operator=(SettingsInput&& other) noexcept;
  ~SettingsInput();
};

// The sheets' inputs are held behind a pointer so that the window's message
// needs none of the sheets' headers; a typed secret in one is wiped when
// the last copy of the message goes.
namespace quick {
struct InputBox;
}
namespace tasks {
struct InputBox;
}

// An input of the Quick Command sheet.
struct QuickInput {
  std::shared_ptr<const quick::InputBox> input;
};

// An input of the task sheet.
struct TaskInput {
  std::shared_ptr<const tasks::InputBox> input;
};

// The panel opens or closes, from the window's keys, menus and buttons: the
// Quick Command's own Open.
struct ShowPanel {
  bool open = false;
};

RDV_MESSAGE_LIST(Msg, MarkKey, SettingsInput, QuickInput, TaskInput, ShowPanel);

}  // namespace rudivedava::gui::features::assistant
