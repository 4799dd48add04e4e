#pragma once
// The names of the features' states, contexts, models and events that the
// window's header declares its members and handlers with. The header holds
// each feature state in a holder and defines none of them, so that a window
// file compiles only the features it works with and includes their headers
// itself.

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
struct State;
}  // namespace features::activity_log
namespace features::analytics_sheet {
struct Context;
struct State;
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
struct State;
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
struct State;
struct Stored;
struct TagToFill;
}  // namespace features::capture_panel
namespace features::client_activity {
struct CaptureEvent;
struct Connected;
struct Finished;
struct JobsCounted;
struct OtherLine;
struct State;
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
struct State;
struct ViewAsked;
}  // namespace features::commands
namespace features::connect_bar {
struct Asked;
struct Context;
struct CopyFix;
struct DropRecent;
struct Outcome;
struct State;
}  // namespace features::connect_bar
namespace features::copied_and_dismissed {
struct Context;
struct State;
}  // namespace features::copied_and_dismissed
namespace features::dataset_cards {
struct Context;
struct State;
}  // namespace features::dataset_cards
namespace features::destinations {
struct Context;
struct ListChanged;
struct PatternChanged;
struct Picker;
struct RevertEnded;
struct SheetFocus;
struct State;
}  // namespace features::destinations
namespace features::discovery {
struct Context;
struct State;
}  // namespace features::discovery
namespace features::features_column {
struct AssistantBanner;
struct Context;
struct OpenSections;
struct State;
struct StreamChanged;
}  // namespace features::features_column
namespace features::guide_sheet {
struct Backdrop;
struct State;
}  // namespace features::guide_sheet
namespace features::layout {
struct Context;
struct InspectorOpen;
struct LogCopyAsked;
struct Panels;
struct SidebarOpen;
struct State;
struct TabChosen;
}  // namespace features::layout
namespace features::measurements {
struct Context;
struct KeysInSettings;
struct PageShown;
struct PreferencesChanged;
struct State;
}  // namespace features::measurements
namespace features::notices {
struct Context;
struct State;
}  // namespace features::notices
namespace features::picture_tools {
struct Context;
struct ShowFeature;
struct State;
}  // namespace features::picture_tools
namespace features::resources {
struct Context;
struct State;
struct Status;
struct Storage;
}  // namespace features::resources
namespace features::scheduled_jobs {
struct Context;
struct State;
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
struct State;
struct UpdateChecksAsked;
}  // namespace features::settings_window
namespace features::setups {
struct Context;
struct State;
}  // namespace features::setups
namespace features::sheets {
struct CloseSettings;
struct CloseSheet;
struct Context;
struct Finish;
struct Front;
struct QuitAll;
struct State;
struct StopAssistant;
}  // namespace features::sheets
namespace features::sign_in {
struct Connect;
struct Context;
struct Dismissed;
struct State;
}  // namespace features::sign_in
namespace features::stage {
struct Context;
struct State;
struct Taken;
}  // namespace features::stage
namespace features::status_strip {
struct State;
struct ViewContext;
}  // namespace features::status_strip
namespace features::storage_limits {
struct Context;
struct State;
}  // namespace features::storage_limits
namespace features::update_checks {
struct Context;
struct HideSettings;
struct OpenLink;
struct Shared;
struct State;
}  // namespace features::update_checks
namespace features::video_panel {
struct Context;
struct RecordingEnded;
struct Reveal;
struct State;
}  // namespace features::video_panel

// Every feature state the window holds, once, in the order
// Workbench::feature_states() ties them: whatever must ask each of them
// (the idle test) takes this.
using FeatureStates = std::tuple<
    const Held<features::discovery::State>&,
    const Held<features::stage::State>&,
    const Held<features::notices::State>&,
    const Held<features::features_column::State>&,
    const Held<features::picture_tools::State>&,
    const Held<features::copied_and_dismissed::State>&,
    const Held<features::layout::State>&,
    const Held<features::capture_panel::State>&,
    const Held<features::status_strip::State>&,
    const Held<features::video_panel::State>&,
    const Held<features::connect_bar::State>&,
    const Held<features::activity_log::State>&,
    const Held<features::client_activity::State>&,
    const Held<features::update_checks::State>&,
    const Held<features::sign_in::State>&,
    const Held<features::guide_sheet::State>&,
    const Held<features::sheets::State>&,
    const Held<features::measurements::State>&,
    const Held<features::analytics_sheet::State>&,
    const Held<features::assistant::State>&,
    const Held<features::settings_window::State>&,
    const Held<features::destinations::State>&,
    const Held<features::dataset_cards::State>&,
    const Held<features::scheduled_jobs::State>&,
    const Held<features::storage_limits::State>&,
    const Held<features::setups::State>&,
    const Held<features::resources::State>&,
    const Held<features::commands::State>&>;

// Whether any of them waits for an answer of the session or a worker, each
// by its own `busy`: asked in one call, where their headers are
// (held_states.cpp), since the idle tick asks it every time.
bool any_busy(const FeatureStates& states);

}  // namespace rudivedava::gui
