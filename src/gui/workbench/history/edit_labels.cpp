// The label and merge key of each message that edits the window's view, as
// the message's feature gives it, and the user actions that end merging.
#include "gui/workbench/history/edit_labels.hpp"

#include "gui/features/capture_panel/messages/capture_panel_labels.hpp"
#include "gui/features/commands/messages/commands_labels.hpp"
#include "gui/features/connect_bar/messages/connect_bar_labels.hpp"
#include "gui/features/dataset_cards/messages/dataset_cards_labels.hpp"
#include "gui/features/destinations/messages/destinations_labels.hpp"
#include "gui/features/features_column/messages/features_column_labels.hpp"
#include "gui/features/layout/messages/layout_labels.hpp"
#include "gui/features/picture_tools/messages/picture_tools_labels.hpp"
#include "gui/features/settings_window/messages/settings_window_labels.hpp"
#include "gui/features/stage/messages/stage_labels.hpp"
#include "gui/features/storage_limits/messages/storage_limits_labels.hpp"
#include "gui/features/video_panel/messages/video_panel_labels.hpp"
#include "gui/keys/keys.hpp"
#include "gui/message/message.hpp"

namespace rudivedava::gui::local_history {

namespace {

namespace f = features;
using keys::Action;

// The keyboard action a key press or menu command of the window carries
// out, if any.
std::optional<Action> action_of(const Message& m) {
  // A press or menu command comes either as its own root message or inside Commands. The first two
  // cases repack the root message into the Press or Menu that the commands feature judges, so both
  // routes get the same answer.
  if (const auto* k = m.get<msg::KeyPressed>())
    return f::commands::action_of(f::commands::Press{k->chord, k->captured});
  if (const auto* c = m.get<msg::MenuCommand>())
    return f::commands::action_of(f::commands::Menu{c->command, c->argument});
  // Here the Press or Menu is already built and is passed on as it stands. A Commands message
  // holding neither carries out no action and falls through to the empty result.
  if (const auto* c = m.get<msg::Commands>()) {
    if (const auto* p = std::get_if<f::commands::Press>(&c->msg)) return f::commands::action_of(*p);
    if (const auto* n = std::get_if<f::commands::Menu>(&c->msg)) return f::commands::action_of(*n);
  }
  return std::nullopt;
}

}  // namespace

// Each feature gives the labels of its own messages.
std::optional<EditLabel> edit_label(const Message& message) {
  // The label is read from the message inside any wrapping, and ends_merging unwraps in the same
  // way, so the two judge the same content.
  const Message& m = innermost(message);
  // This check comes first and its answer is final. An action that action_label gives no label
  // returns none from here without asking the features below, and ends_merging then counts it as a
  // user action of its own.
  if (const auto action = action_of(m)) return f::commands::action_label(*action);
  if (const auto* c = m.get<msg::Stage>()) return f::stage::edit_label(c->msg);
  if (const auto* c = m.get<msg::Layout>()) return f::layout::edit_label(c->msg);
  if (const auto* c = m.get<msg::PictureTools>()) return f::picture_tools::edit_label(c->msg);
  if (const auto* c = m.get<msg::SettingsWindow>()) return f::settings_window::edit_label(c->msg);
  if (const auto* c = m.get<msg::ConnectBar>()) return f::connect_bar::edit_label(c->msg);
  if (const auto* c = m.get<msg::FeaturesColumn>()) return f::features_column::edit_label(c->msg);
  if (const auto* c = m.get<msg::CapturePanel>()) return f::capture_panel::edit_label(c->msg);
  // Capture and recording destinations share one labelling function; the flag tells them apart,
  // false for capture and true for recording.
  if (const auto* c = m.get<msg::CaptureDestinations>()) return destinations::edit_label(c->msg, false);
  if (const auto* c = m.get<msg::RecordingDestinations>()) return destinations::edit_label(c->msg, true);
  if (const auto* c = m.get<msg::StorageLimits>()) return f::storage_limits::edit_label(c->msg);
  if (const auto* c = m.get<msg::VideoPanel>()) return f::video_panel::edit_label(c->msg);
  if (const auto* c = m.get<msg::DatasetCards>()) return f::dataset_cards::edit_label(c->msg);
  return std::nullopt;
}

// Decides by exclusion first and by list after: a labelled edit never ends merging, any other
// action does, and the remaining messages do so only when named below. For example, a key press
// whose action has no label gives true, while a key press with no action reaches the last line and
// gives false.
bool ends_merging(const Message& message) {
  const Message& m = innermost(message);
  // This must stay ahead of the action check, since a labelled action also satisfies action_of and
  // would otherwise end merging on every repeat.
  if (edit_label(m)) return false;
  if (action_of(m)) return true;  // every other keyboard action and menu command
  // A menu command counts even when action_of finds no action for it. KeyPressed is left out on
  // purpose of the same treatment, so a press that does nothing leaves merging open.
  if (m.is<msg::MenuCommand>() || m.is<msg::ConnectCamera>() || m.is<msg::QuitAll>()) return true;
  // From here each feature's block returns its own verdict, so a message of that feature never
  // reaches the later blocks. Alternatives that are not named give false.
  if (const auto* c = m.get<msg::ConnectBar>())
    return std::holds_alternative<f::connect_bar::ConnectEntered>(c->msg) ||
           std::holds_alternative<f::connect_bar::OpenCamera>(c->msg) ||
           std::holds_alternative<f::connect_bar::DisconnectCamera>(c->msg);
  if (const auto* c = m.get<msg::CapturePanel>())
    return std::holds_alternative<f::capture_panel::CaptureAndSave>(c->msg) ||
           std::holds_alternative<f::capture_panel::CaptureAll>(c->msg) ||
           std::holds_alternative<f::capture_panel::StartCaptureJob>(c->msg);
  if (const auto* c = m.get<msg::FeaturesColumn>())
    return std::holds_alternative<f::features_column::ScanAndSave>(c->msg) ||
           std::holds_alternative<f::features_column::CommitFeature>(c->msg) ||
           std::holds_alternative<f::features_column::SubmitFeature>(c->msg) ||
           std::holds_alternative<f::features_column::ToggleStreaming>(c->msg) ||
           std::holds_alternative<f::features_column::SetAuto>(c->msg);
  // Discovery messages get no label in edit_label, so this list alone decides for them: the two
  // that start a search end merging and the rest do not.
  if (const auto* d = m.get<msg::Discovery>())
    return std::holds_alternative<f::discovery::DiscoverCameras>(d->msg) ||
           std::holds_alternative<f::discovery::ScanNetwork>(d->msg);
  return false;
}

}  // namespace rudivedava::gui::local_history
