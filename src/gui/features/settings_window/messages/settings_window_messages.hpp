#pragma once
// What the Settings window hears: shown or closed, its window made, the
// preferences it edits, the update checks' controls, a remembered sign-in
// forgotten, the prompt-measurement keys card, and the answer of the
// credential worker it started on the window's threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/definitions.hpp"
#include "gui/credentials/credentials.hpp"

namespace rudivedava::gui::features::settings_window {

// What the Updates section asks.
enum class UpdatesAction : std::uint8_t { check_now = 0, set_automatic = 1, show_details = 2, open_release_notes = 3 };

// Open (or raise) the Settings window, or close it.
struct ShowSettings {
  static constexpr std::string_view name = "ShowSettings";
  bool show = false;
};
// The desktop made the window asked for.
struct WindowOpened {
  static constexpr std::string_view name = "WindowOpened";
  std::uint64_t window = 0;
};
// A prefs::Appearance by its number.
struct SetAppearance {
  static constexpr std::string_view name = "SetAppearance";
  std::uint8_t appearance = 0;
};
// A prefs::UiScale by its number.
struct SetInterfaceSize {
  static constexpr std::string_view name = "SetInterfaceSize";
  std::uint8_t size = 0;
};
// A prefs::Performance by its number.
struct SetPerformance {
  static constexpr std::string_view name = "SetPerformance";
  std::uint8_t performance = 0;
};
struct Updates {
  static constexpr std::string_view name = "Updates";
  UpdatesAction action = UpdatesAction::check_now;
  bool flag = false;  // set_automatic: on or off
};
// A remembered sign-in's Forget: the question before it is forgotten
// (none: the question's Cancel).
struct AskForget {
  static constexpr std::string_view name = "AskForget";
  std::optional<std::string> camera;
};
// The question's Forget: the remembered sign-in goes, by its key; the
// camera stays known.
struct ForgetSignIn {
  static constexpr std::string_view name = "ForgetSignIn";
  std::string camera;
};
struct IncludeSimulated {
  static constexpr std::string_view name = "IncludeSimulated";
  bool include = false;
};
struct AutoStartLiveView {
  static constexpr std::string_view name = "AutoStartLiveView";
  bool on = false;
};
// The keys card's header.
struct SetKeysOpen {
  static constexpr std::string_view name = "SetKeysOpen";
  bool open = false;
};
struct SelectKeyProvider {
  static constexpr std::string_view name = "SelectKeyProvider";
  ai::Provider provider = ai::Provider::openai;
};
// The key field's whole text; the update wipes this copy.
struct EditKey {
  static constexpr std::string_view name = "EditKey";
  std::string text;
};
struct SaveKey {
  static constexpr std::string_view name = "SaveKey";
};
struct RemoveKey {
  static constexpr std::string_view name = "RemoveKey";
};
struct RefreshKeyStatus {
  static constexpr std::string_view name = "RefreshKeyStatus";
};
// "Remove saved key" asks first (true); the question's Cancel (false).
struct AskRemoveKey {
  static constexpr std::string_view name = "AskRemoveKey";
  bool ask = false;
};
// The key card opened for this provider, from the analytics sheet's
// "Manage API keys in Settings…"; a running job finishes first.
struct ShowKeys {
  static constexpr std::string_view name = "ShowKeys";
  ai::Provider provider = ai::Provider::openai;
};
// The credential worker's answer; it never holds a key.
struct CredentialsAnswered {
  static constexpr std::string_view name = "CredentialsAnswered";
  credentials::CredentialAnswer answer;
};

using Msg = std::variant<ShowSettings, WindowOpened, SetAppearance, SetInterfaceSize, SetPerformance, Updates,
                         ForgetSignIn, IncludeSimulated, AutoStartLiveView, SetKeysOpen, SelectKeyProvider, EditKey,
                         SaveKey, RemoveKey, RefreshKeyStatus, CredentialsAnswered, AskForget, AskRemoveKey, ShowKeys>;

// The alternative's name ("SaveKey"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::settings_window
