// The label and merge key of each message that edits the window's view,
// and the user actions that end merging.
#include "gui/local_history/local_history.hpp"

#include <fmt/format.h>

#include "gui/keys/keys.hpp"
#include "gui/message/message.hpp"
#include "gui/values/number.hpp"

namespace rudivedava::gui::local_history {

namespace {

namespace f = features;
using keys::Action;

// The number fields' names in labels, by kind.
std::string_view num_label(Num kind) {
  switch (kind) {
    case Num::count: return "capture count";
    case Num::timeout: return "capture timeout";
    case Num::delay: return "schedule delay";
    case Num::interval: return "schedule interval";
    case Num::fps: return "video frame rate";
    case Num::file_mib: return "recording file limit";
    case Num::quota_gib: return "storage space limit";
    case Num::quota_files: return "storage file limit";
    case Num::retention_days: return "retention age";
  }
  return "number";
}

// The key comes from num_name, not from the words, so rewording a label does not change which
// edits merge or what focus_target recognizes by its "number:" prefix.
EditLabel number(Num kind) { return {fmt::format("Edit {}", num_label(kind)), fmt::format("number:{}", num_name(kind))}; }

EditLabel plain(std::string label) { return {std::move(label), std::nullopt}; }

// The keyboard actions that edit the view, by their own titles; zooming
// in and out merges as "Zoom preview".
std::optional<EditLabel> action_label(Action action) {
  // An action missing here yields no label, which has a second effect: ends_merging then counts it
  // as an action that closes the run of edits. A new action that edits the view therefore needs a
  // case.
  switch (action) {
    case Action::zoom_in:
    // Both directions share the key "zoom", which the stage's ZoomBy uses too, so keyboard and
    // stage zooming in quick succession merge into one entry.
    case Action::zoom_out: return EditLabel{"Zoom preview", "zoom"};
    case Action::close_panel:
    case Action::search_features:
    case Action::features_panel:
    case Action::capture_panel:
    case Action::video_panel:
    case Action::zoom_to_fit:
    case Action::actual_pixels:
    case Action::activity_log:
    case Action::camera_features:
    case Action::capture_settings:
    case Action::image_only:
    case Action::histogram:
    case Action::focus_region: return plain(std::string(keys::label(action)));
    default: return std::nullopt;
  }
}

// The keyboard action a key press or menu command carries out, if any.
std::optional<Action> action_of(const Message& m) {
  const auto pressed = [](const f::commands::Press& p) { return keys::find(p.chord, !p.captured, keys::linux_platform); };
  const auto menu = [](std::uint8_t command, std::uint8_t argument) -> std::optional<Action> {
    // Menu command 0 is a keyboard action by its number.
    if (command != 0) return std::nullopt;
    return keys::action_from_number(argument);
  };
  // Keys and menu commands arrive either as messages of their own or wrapped in msg::Commands;
  // both forms go through the same two lambdas, so they resolve to the same action.
  if (const auto* k = m.get<msg::KeyPressed>()) return pressed({k->chord, k->captured});
  if (const auto* c = m.get<msg::MenuCommand>()) return menu(c->command, c->argument);
  if (const auto* c = m.get<msg::Commands>()) {
    if (const auto* p = std::get_if<f::commands::Press>(&c->msg)) return pressed(*p);
    if (const auto* n = std::get_if<f::commands::Menu>(&c->msg)) return menu(n->command, n->argument);
  }
  return std::nullopt;
}

// The capture context tags: their display names by the cards' kind.
constexpr std::string_view kTagNames[] = {"Label", "Line", "Station", "Part", "Lot", "Note"};
// Indexed by the same kind as kTagNames: both arrays need the same length and order, since only
// the size of kTagNames is checked before either is read.
constexpr std::string_view kTagKeys[] = {"label", "line", "station", "part", "lot", "note"};

// One function serves both pickers, with `recording` choosing the words and the key, so that
// typing in the capture pattern never merges into the recording one.
std::optional<EditLabel> picker_label(const ::rudivedava::gui::destinations::Input& input, bool recording) {
  namespace d = ::rudivedava::gui::destinations;
  // These keys are the ones the OutputEdited messages of the capture and video panels carry, so a
  // pattern typed in either place can merge into one entry, and focus_target knows where the focus
  // returns.
  if (std::holds_alternative<d::Pattern>(input))
    return recording ? EditLabel{"Edit recording output", "record-output"}
                     : EditLabel{"Edit capture output", "capture-output"};
  if (std::holds_alternative<d::Choose>(input) || std::holds_alternative<d::FolderChosen>(input) ||
      std::holds_alternative<d::ChooseDrive>(input))
    return plain(recording ? "Choose recording destination" : "Choose capture destination");
  return std::nullopt;
}

// The Features column's typed texts, each merging under its own key, and
// its balance, a change once it is let go or set.
std::optional<EditLabel> column_label(const f::features_column::Msg& message) {
  namespace c = f::features_column;
  if (std::holds_alternative<c::FeatureSearch>(message)) return EditLabel{"Search features", "search"};
  // The feature's name is part of the key, so drafts of "Gain" merge under "feature:Gain" and
  // never with another feature's. coalescing_key later appends the camera.
  if (const auto* d = std::get_if<c::FeatureDraft>(&message))
    return EditLabel{"Edit " + d->feature, "feature:" + d->feature};
  if (std::holds_alternative<c::AutoTargetRelease>(message) || std::holds_alternative<c::AutoTargetSet>(message))
    return EditLabel{"Change auto exposure balance", std::nullopt};
  return std::nullopt;
}

// Finds the label by the message's feature first and its alternative second. Each feature block
// returns on its own, with nullopt for an alternative that is no edit, so a matched message never
// reaches a later block's tests.
std::optional<EditLabel> feature_label(const Message& m) {
  if (const auto* s = m.get<msg::Stage>()) {
    if (std::holds_alternative<f::stage::ZoomBy>(s->msg)) return EditLabel{"Zoom preview", "zoom"};
    if (std::holds_alternative<f::stage::ZoomToFit>(s->msg) || std::holds_alternative<f::stage::ActualPixels>(s->msg))
      return plain("Change preview scale");
    return std::nullopt;
  }
  if (const auto* l = m.get<msg::Layout>()) {
    namespace l_ = f::layout;
    // std::visit needs one return type from each branch, hence the explicit optional: plain gives
    // an EditLabel and the last branch a nullopt, which would not deduce to the same type.
    return std::visit(
        [](const auto& x) -> std::optional<EditLabel> {
          using M = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<M, l_::ShowSidebar> || std::is_same_v<M, l_::ShowInspector> ||
                        std::is_same_v<M, l_::ToggleImageOnly> || std::is_same_v<M, l_::ToggleActivity> ||
                        std::is_same_v<M, l_::ShowActivity>)
            return plain("Change workbench view");
          else if constexpr (std::is_same_v<M, l_::SelectPanel> || std::is_same_v<M, l_::OpenPanel>)
            return plain("Change settings panel");
          else return std::nullopt;
        },
        l->msg);
  }
  if (const auto* t = m.get<msg::PictureTools>()) {
    namespace p = f::picture_tools;
    if (std::holds_alternative<p::ToggleHistogram>(t->msg) || std::holds_alternative<p::ToggleFocusRegion>(t->msg))
      return plain("Change workbench view");
    // Drags share a key that merges exempts from the time limit, so a region moved, held still for
    // seconds and moved again is still one entry unless something ends merging.
    if (std::holds_alternative<p::RegionDragged>(t->msg)) return EditLabel{"Move focus region", "focus-region"};
    if (std::holds_alternative<p::FocusMetric>(t->msg)) return plain("Change focus metric");
    // The focus peak is not compared by differs, so if nothing else changed, local_edit makes an
    // entry of the reset only when called with `extended` set.
    if (std::holds_alternative<p::ResetFocusTrack>(t->msg)) return plain("Reset focus peak");
    return std::nullopt;
  }
  if (const auto* s = m.get<msg::SettingsWindow>()) {
    namespace s_ = f::settings_window;
    if (std::holds_alternative<s_::SetAppearance>(s->msg)) return plain("Change appearance");
    if (std::holds_alternative<s_::SetInterfaceSize>(s->msg)) return plain("Change interface size");
    if (std::holds_alternative<s_::SetPerformance>(s->msg)) return plain("Change performance");
    if (std::holds_alternative<s_::IncludeSimulated>(s->msg)) return plain("Show simulator");
    if (std::holds_alternative<s_::AutoStartLiveView>(s->msg)) return plain("Change live view on connect");
    return std::nullopt;
  }
  if (const auto* c = m.get<msg::ConnectBar>()) {
    if (std::holds_alternative<f::connect_bar::ConnectAddressChanged>(c->msg))
      return EditLabel{"Edit camera address", "address"};
    if (std::holds_alternative<f::connect_bar::ForgetRecent>(c->msg)) return plain("Forget recent camera");
    return std::nullopt;
  }
  if (const auto* c = m.get<msg::FeaturesColumn>()) {
    namespace c_ = f::features_column;
    // The exposure tools' toggles of the column change the view as the picture tools' own do.
    if (std::holds_alternative<c_::ToggleCameraDetails>(c->msg) ||
        std::holds_alternative<c_::ToggleHistogram>(c->msg) || std::holds_alternative<c_::ToggleFocusRegion>(c->msg))
      return plain("Change workbench view");
    return column_label(c->msg);
  }
  if (const auto* c = m.get<msg::CapturePanel>()) {
    namespace c_ = f::capture_panel;
    if (const auto* n = std::get_if<c_::NumberText>(&c->msg)) return number(n->kind);
    if (std::holds_alternative<c_::CaptureFormat>(c->msg)) return plain("Change capture format");
    if (std::holds_alternative<c_::ScheduleEnabled>(c->msg)) return plain("Change scheduling");
    if (std::holds_alternative<c_::OutputEdited>(c->msg)) return EditLabel{"Edit capture output", "capture-output"};
    if (std::holds_alternative<c_::ToggleOptions>(c->msg)) return plain("Change workbench view");
    return std::nullopt;
  }
  // The pickers' pattern fields as typed, and a destination, folder or
  // drive chosen; their list changes are entries of their own.
  if (const auto* d = m.get<msg::CaptureDestinations>()) return picker_label(d->msg, false);
  if (const auto* d = m.get<msg::RecordingDestinations>()) return picker_label(d->msg, true);
  if (const auto* s = m.get<msg::StorageLimits>()) {
    namespace s_ = f::storage_limits;
    if (const auto* n = std::get_if<s_::LimitText>(&s->msg)) return number(n->kind);
    if (std::holds_alternative<s_::StoragePolicyChoice>(s->msg)) return plain("Change storage limit action");
    if (std::holds_alternative<s_::StorageOnFull>(s->msg)) return plain("Change retention");
    if (std::holds_alternative<s_::AnswerDeleting>(s->msg)) return plain("Change storage limit action");
    if (std::holds_alternative<s_::ToggleStorageSection>(s->msg)) return plain("Change workbench view");
    return std::nullopt;
  }
  if (const auto* v = m.get<msg::VideoPanel>()) {
    namespace v_ = f::video_panel;
    if (const auto* n = std::get_if<v_::NumberText>(&v->msg)) return number(n->kind);
    if (std::holds_alternative<v_::VideoCodec>(v->msg)) return plain("Change video codec");
    // Encoder and bitrate have keys of their own, so moving from one field to the other starts a
    // new entry even within the merge window.
    if (std::holds_alternative<v_::ForwardEncoderText>(v->msg)) return EditLabel{"Edit encoder", "encoder"};
    if (std::holds_alternative<v_::ForwardBitrateText>(v->msg)) return EditLabel{"Edit bitrate", "bitrate"};
    if (std::holds_alternative<v_::ChooseRecordingDestination>(v->msg)) return plain("Change video output");
    if (std::holds_alternative<v_::OutputEdited>(v->msg)) return EditLabel{"Edit recording output", "record-output"};
    return std::nullopt;
  }
  if (const auto* d = m.get<msg::DatasetCards>()) {
    // The bound check keeps a kind beyond the six names from indexing past the arrays; such a
    // message gets no label. Kind 1 gives "Edit line tag" with the key "tag:line".
    if (const auto* t = std::get_if<f::dataset_cards::CaptureTagText>(&d->msg); t && t->kind < std::size(kTagNames)) {
      std::string name(kTagNames[t->kind]);
      // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
      // hence the cast through unsigned char.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return EditLabel{fmt::format("Edit {} tag", name), fmt::format("tag:{}", kTagKeys[t->kind])};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Works on the innermost message, so a wrapped edit is labelled like a bare one. Once a message
// resolves to a keyboard action, the answer of action_label is final: without a label there,
// feature_label is not asked.
std::optional<EditLabel> edit_label(const Message& message) {
  const Message& m = innermost(message);
  if (const auto action = action_of(m)) return action_label(*action);
  return feature_label(m);
}

// Sorts messages into those that close the current run of edits and those that leave it open. The
// order matters: edits are ruled out first, then actions, then the listed messages. Whatever
// remains returns false, so an unlisted message arriving between two keystrokes does not split
// them.
bool ends_merging(const Message& message) {
  const Message& m = innermost(message);
  // An edit never closes the run through this function. A keyless one still separates its
  // neighbours once recorded, because merges compares the next edit's key with the newest entry's.
  if (edit_label(m)) return false;
  if (action_of(m)) return true;  // every other keyboard action and menu command
  // MenuCommand is tested again because action_of resolves only command 0; a menu command with
  // another number still ends merging.
  if (m.is<msg::MenuCommand>() || m.is<msg::ConnectCamera>() || m.is<msg::QuitAll>()) return true;
  if (const auto* c = m.get<msg::ConnectBar>())
    return std::holds_alternative<f::connect_bar::ConnectEntered>(c->msg) ||
           std::holds_alternative<f::connect_bar::OpenCamera>(c->msg) ||
           std::holds_alternative<f::connect_bar::DisconnectCamera>(c->msg);
  if (const auto* c = m.get<msg::CapturePanel>())
    return std::holds_alternative<f::capture_panel::CaptureAndSave>(c->msg) ||
           std::holds_alternative<f::capture_panel::CaptureAll>(c->msg) ||
           std::holds_alternative<f::capture_panel::StartCaptureJob>(c->msg);
  // Committing or submitting a draft closes its run, so typing in the same feature again right
  // after starts a second entry.
  if (const auto* c = m.get<msg::FeaturesColumn>())
    return std::holds_alternative<f::features_column::ScanAndSave>(c->msg) ||
           std::holds_alternative<f::features_column::CommitFeature>(c->msg) ||
           std::holds_alternative<f::features_column::SubmitFeature>(c->msg) ||
           std::holds_alternative<f::features_column::ToggleStreaming>(c->msg) ||
           std::holds_alternative<f::features_column::SetAuto>(c->msg);
  if (const auto* d = m.get<msg::Discovery>())
    return std::holds_alternative<f::discovery::DiscoverCameras>(d->msg) ||
           std::holds_alternative<f::discovery::ScanNetwork>(d->msg);
  return false;
}

}  // namespace rudivedava::gui::local_history
