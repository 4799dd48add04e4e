/*
 * Gives the window's history an undo label for the messages that change a setting, and nullopt for
 * the rest, going by the message's type alone and not by the value it carries.
 */
#include "gui/features/settings_window/messages/settings_window_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::settings_window {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::plain;
  // The last arm takes just the types it names, so a message newly added to Msg is not silently
  // treated as one without a label.
  return match::match<Label>(
      message, [](const SetAppearance&) -> Label { return plain("Change appearance"); },
      [](const SetInterfaceSize&) -> Label { return plain("Change interface size"); },
      [](const SetPerformance&) -> Label { return plain("Change performance"); },
      [](const IncludeSimulated&) -> Label { return plain("Show simulator"); },
      [](const AutoStartLiveView&) -> Label { return plain("Change live view on connect"); },
      // Not view edits.
      [](const match::OneOf<ShowSettings, WindowOpened, Updates, ForgetSignIn, SetKeysOpen, SelectKeyProvider, EditKey,
                            SaveKey, RemoveKey, RefreshKeyStatus, CredentialsAnswered, AskForget, AskRemoveKey,
                            ShowKeys, OpenResources, events::Embedded> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::settings_window
