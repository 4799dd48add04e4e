// The messages are declared in the header; this unit compiles it on its own,
// with its list's checks, and the settings input's special members.
#include "gui/features/assistant/messages/assistant_messages.hpp"

namespace rudivedava::gui::features::assistant {

SettingsInput::SettingsInput(settings::Input input) : input(std::move(input)) {}
SettingsInput::SettingsInput(const SettingsInput& other) = default;
SettingsInput::SettingsInput(SettingsInput&& other) noexcept = default;
SettingsInput& SettingsInput::operator=(const SettingsInput& other) = default;
SettingsInput& SettingsInput::operator=(SettingsInput&& other) noexcept = default;
SettingsInput::~SettingsInput() = default;

}  // namespace rudivedava::gui::features::assistant
