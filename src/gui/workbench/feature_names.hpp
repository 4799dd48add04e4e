#pragma once
// The names of the features' states, contexts, models and events that the
// window's header declares its members and handlers with. The header holds
// each feature state in a holder and defines none of them, so that a window
// file compiles only the features it works with and includes their headers
// itself.

#include <cstddef>
#include <tuple>

#include "gui/workbench/held.hpp"

namespace rudivedava::assistant::run {
class CredentialWorkers;
}  // namespace rudivedava::assistant::run

namespace rudivedava::gui {

namespace capture {
struct PanelModel;
}  // namespace capture
namespace scene {
struct GuideModel;
}  // namespace scene
namespace toolbar {
struct AssistantProgress;
}  // namespace toolbar

namespace features::activity_log {
struct Context;
struct Own;
}  // namespace features::activity_log
namespace features::analytics_sheet {
struct Context;
}  // namespace features::analytics_sheet
namespace features::assistant {
struct ApprovalFocus;
struct CameraControl;
struct Context;
struct DatasetControl;
struct Follow;
struct KeyMarked;
struct QuickCommandAsked;
struct SaveDialog;
}  // namespace features::assistant
namespace features::assistant::cards {
struct ExportPreview;
}  // namespace features::assistant::cards
namespace features::assistant::quick {
struct OutcomeBox;
}  // namespace features::assistant::quick
namespace features::capture_panel {
struct Background;
struct Context;
struct Flash;
struct Naming;
struct Stored;
struct TagToFill;
}  // namespace features::capture_panel
namespace features::client_activity {
struct CaptureEvent;
struct Connected;
struct Finished;
struct JobsCounted;
struct OtherLine;
}  // namespace features::client_activity
namespace features::commands {
struct Browse;
struct CameraAsked;
struct CaptureAsked;
struct CaptureOptionsOpen;
struct CloseAsked;
struct Context;
struct Copied;
struct EscapeSheet;
struct FullScreen;
struct HistoryAsked;
struct PanelAsked;
struct SheetAsked;
struct ViewAsked;
}  // namespace features::commands
namespace features::connect_bar {
struct Asked;
struct Context;
struct CopyFix;
struct DropRecent;
struct Outcome;
}  // namespace features::connect_bar
namespace features::copied_and_dismissed {
struct Context;
}  // namespace features::copied_and_dismissed
namespace features::dataset_cards {
struct Context;
}  // namespace features::dataset_cards
namespace features::destinations {
struct Context;
struct ListChanged;
struct PatternChanged;
struct Picker;
struct RevertEnded;
struct SheetFocus;
}  // namespace features::destinations
namespace features::discovery {
struct Context;
}  // namespace features::discovery
namespace features::features_column {
struct AssistantBanner;
struct Context;
struct OpenSections;
struct StreamChanged;
}  // namespace features::features_column
namespace features::guide_sheet {
struct Backdrop;
}  // namespace features::guide_sheet
namespace features::layout {
struct Context;
struct InspectorOpen;
struct LogCopyAsked;
struct Panels;
struct SidebarOpen;
struct TabChosen;
}  // namespace features::layout
namespace features::measurements {
struct Context;
struct KeysInSettings;
struct PageShown;
struct PreferencesChanged;
}  // namespace features::measurements
namespace features::notices {
struct Context;
}  // namespace features::notices
namespace features::picture_tools {
struct Context;
struct ShowFeature;
}  // namespace features::picture_tools
namespace features::resources {
struct Context;
struct Status;
struct Storage;
}  // namespace features::resources
namespace features::scheduled_jobs {
struct Context;
}  // namespace features::scheduled_jobs
namespace features::settings_window {
struct AppearanceChosen;
struct AutoStartChosen;
struct Closed;
struct Context;
struct InterfaceSizeChosen;
struct KeyMarked;
struct KeysCardOpen;
struct Model;
struct Opened;
struct PerformanceChosen;
struct ReadSignIns;
struct ResourcesAsked;
struct SignInForgotten;
struct SimulatorIncluded;
struct UpdateChecksAsked;
}  // namespace features::settings_window
namespace features::setups {
struct Context;
}  // namespace features::setups
namespace features::sheets {
struct CloseSettings;
struct CloseSheet;
struct Context;
struct Finish;
struct Front;
struct QuitAll;
struct StopAssistant;
}  // namespace features::sheets
namespace features::sign_in {
struct Connect;
struct Context;
struct Dismissed;
}  // namespace features::sign_in
namespace features::stage {
struct Context;
struct Taken;
}  // namespace features::stage
namespace features::status_strip {
struct ViewContext;
}  // namespace features::status_strip
namespace features::storage_limits {
struct Context;
}  // namespace features::storage_limits
namespace features::update_checks {
struct Context;
struct HideSettings;
struct OpenLink;
struct Shared;
}  // namespace features::update_checks
namespace features::video_panel {
struct Context;
struct RecordingEnded;
struct Reveal;
}  // namespace features::video_panel

// Every feature's state, as the list of features names them.
#define RDV_FEATURE(member, feature) \
  namespace features::feature {      \
  struct State;                      \
  }
#include "gui/features/features.inc"
#undef RDV_FEATURE

namespace feature_list {
// The tuple of references to the holders after the leading void.
template <class First, class... Holders>
struct Refs {
  using type = std::tuple<const Holders&...>;
};
// The tuple of the holders after the leading null.
template <class Tuple, class... Holders>
Tuple tied(std::nullptr_t, const Holders&... held) {
  return Tuple(held...);
}
}  // namespace feature_list

// Every feature state the window holds, once, in the list's order, as
// Workbench::feature_states() ties them: whatever must ask each of them
// (the idle test) takes this.
#define RDV_FEATURE(member, feature) , Held<features::feature::State>
using FeatureStates = feature_list::Refs<void
#include "gui/features/features.inc"
                                         >::type;
#undef RDV_FEATURE

// Whether any of them waits for an answer of the session or a worker, each
// by its own `busy` (compiled with its holder).
bool any_busy(const FeatureStates& states);

}  // namespace rudivedava::gui
