#pragma once
// What the Settings window hears: shown or closed, its window made, the
// preferences it edits, the update checks' controls, a remembered sign-in
// forgotten, the prompt-measurement keys card, the way to the resources
// sheet, the answer of the credential worker it started on the window's
// threads, and the messages of the section the window places in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/definitions.hpp"
#include "gui/credentials/credentials.hpp"
#include "gui/features/events/events.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::settings_window {

// What the Updates section asks.
enum class UpdatesAction : std::uint8_t { check_now = 0, set_automatic = 1, show_details = 2, open_release_notes = 3 };

// Open (or raise) the Settings window, or close it.
struct ShowSettings {
  bool show = false;
};
// The desktop made the window asked for.
struct WindowOpened {
  std::uint64_t window = 0;
};
// A prefs::Appearance by its number.
struct SetAppearance {
  std::uint8_t appearance = 0;
};
// A prefs::UiScale by its number.
struct SetInterfaceSize {
  std::uint8_t size = 0;
};
// A prefs::Performance by its number.
struct SetPerformance {
  std::uint8_t performance = 0;
};
struct Updates {
  UpdatesAction action = UpdatesAction::check_now;
  bool flag = false;  // set_automatic: on or off
};
// A remembered sign-in's Forget: the question before it is forgotten
// (none: the question's Cancel).
struct AskForget {
  std::optional<std::string> camera;
};
// The question's Forget: the remembered sign-in goes, by its key; the
// camera stays known.
struct ForgetSignIn {
  std::string camera;
};
struct IncludeSimulated {
  bool include = false;
};
struct AutoStartLiveView {
  bool on = false;
};
// The keys card's header.
struct SetKeysOpen {
  bool open = false;
};
struct SelectKeyProvider {
  ai::Provider provider = ai::Provider::openai;
};
// The key field's whole text; the update wipes this copy.
struct EditKey {
  std::string text;
};
struct SaveKey {};
struct RemoveKey {};
struct RefreshKeyStatus {};
// "Remove saved key" asks first (true); the question's Cancel (false).
struct AskRemoveKey {
  bool ask = false;
};
// The key card opened for this provider, from the analytics sheet's
// "Manage API keys in Settings…"; a running job finishes first.
struct ShowKeys {
  ai::Provider provider = ai::Provider::openai;
};
// "Open resource usage and limits": the resources sheet opens.
struct OpenResources {};
// The credential worker's answer; it never holds a key.
struct CredentialsAnswered {
  credentials::CredentialAnswer answer;
};

RDV_MESSAGE_LIST(Msg, ShowSettings, WindowOpened, SetAppearance, SetInterfaceSize, SetPerformance, Updates,
                 ForgetSignIn, IncludeSimulated, AutoStartLiveView, SetKeysOpen, SelectKeyProvider, EditKey, SaveKey,
                 RemoveKey, RefreshKeyStatus, CredentialsAnswered, AskForget, AskRemoveKey, ShowKeys, OpenResources,
                 events::Embedded);

}  // namespace rudivedava::gui::features::settings_window
