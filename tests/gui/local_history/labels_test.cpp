// The label and merge key every message of the window gets as a view edit,
// and the user actions that end merging.
#include <gtest/gtest.h>

#include "gui/keys/keys.hpp"
#include "gui/workbench/history/edit_labels.hpp"
#include "gui/message/message.hpp"

namespace rudivedava::gui::local_history {
namespace {

namespace f = features;
using keys::Action;

// Builds the key press for an action from the first binding listed for it, so further bindings of
// the same action are not tried here. The platform is passed in as a fixed constant, which keeps
// the chosen binding the same on whatever system runs the tests. An action used here must have at
// least one binding for that platform, because front() on an empty list is undefined behaviour.
Message key(Action action) { return msg::KeyPressed{keys::bindings(action, keys::linux_platform).front()}; }

// One message and what edit_label must answer for it. The fields are filled by position, so label
// and key, which share a type, can be swapped without the compiler noticing.
struct Row {
  // A bare pointer, fit for string literals, which live as long as the program. Text built at run
  // time would dangle by the time the test prints it.
  const char* what;
  Message message;
  // Write {} for none, not "": an empty string is still a present label, and the test would then
  // expect an edit with a blank name.
  std::optional<std::string> label;  // none: not a view edit
  // None on a labelled row means an edit without a merge key. Rows may share a key: zooming in,
  // zooming out, zooming from the menu and zooming the preview all expect "zoom", while fitting
  // the preview is labelled but has no key. On a row without a label this field is not compared.
  std::optional<std::string> key;
};

// The expected answers as one flat table, each row checked on its own, so their order carries no
// meaning. Many messages are built with empty payloads because the expected label depends on the
// kind of message alone. Where the payload matters, the row fills it in: a FeatureDraft of
// "ExposureTime" with the text "5" expects the label "Edit ExposureTime" and the key
// "feature:ExposureTime", so the feature's name reaches both and the typed text neither. A new
// undoable message needs its own row here, since the table is not derived from the message types.
std::vector<Row> rows() {
  std::vector<Row> r = {
      // Keyboard and menu actions that change the view, by their titles.
      {"close panel", key(Action::close_panel), "Close panel", {}},
      {"search features", key(Action::search_features), "Search camera features", {}},
      {"features panel", key(Action::features_panel), "Features panel", {}},
      {"capture panel", key(Action::capture_panel), "Capture panel", {}},
      {"video panel", key(Action::video_panel), "Video panel", {}},
      {"zoom to fit", key(Action::zoom_to_fit), "Zoom to fit", {}},
      {"actual pixels", key(Action::actual_pixels), "Actual pixels (1:1)", {}},
      {"activity log", key(Action::activity_log), "Activity log", {}},
      {"camera features", key(Action::camera_features), "Camera features", {}},
      {"capture settings", key(Action::capture_settings), "Capture and video settings", {}},
      {"image only", key(Action::image_only), "Image only", {}},
      {"histogram", key(Action::histogram), "Histogram", {}},
      {"focus region", key(Action::focus_region), "Focus region and scores", {}},
      {"zoom in", key(Action::zoom_in), "Zoom preview", "zoom"},
      {"zoom out", key(Action::zoom_out), "Zoom preview", "zoom"},
      {"zoom from the menu", msg::MenuCommand{0, static_cast<std::uint8_t>(Action::zoom_in)}, "Zoom preview", "zoom"},
      {"zooming the preview", msg::Stage{f::stage::ZoomBy{}}, "Zoom preview", "zoom"},
      {"preview to fit", msg::Stage{f::stage::ZoomToFit{}}, "Change preview scale", {}},
      {"preview 1:1", msg::Stage{f::stage::ActualPixels{}}, "Change preview scale", {}},
      // Settings.
      {"scheduling", msg::CapturePanel{f::capture_panel::ScheduleEnabled{}}, "Change scheduling", {}},
      {"appearance", msg::SettingsWindow{f::settings_window::SetAppearance{}}, "Change appearance", {}},
      {"interface size", msg::SettingsWindow{f::settings_window::SetInterfaceSize{}}, "Change interface size", {}},
      {"performance", msg::SettingsWindow{f::settings_window::SetPerformance{}}, "Change performance", {}},
      {"simulator", msg::SettingsWindow{f::settings_window::IncludeSimulated{}}, "Show simulator", {}},
      {"live view on connect", msg::SettingsWindow{f::settings_window::AutoStartLiveView{}},
       "Change live view on connect", {}},
      {"forget recent", msg::ConnectBar{f::connect_bar::ForgetRecent{}}, "Forget recent camera", {}},
      {"camera address", msg::ConnectBar{f::connect_bar::ConnectAddressChanged{}}, "Edit camera address", "address"},
      // The view's switches.
      {"sidebar", msg::Layout{f::layout::ShowSidebar{}}, "Change workbench view", {}},
      {"inspector", msg::Layout{f::layout::ShowInspector{}}, "Change workbench view", {}},
      {"image only switch", msg::Layout{f::layout::ToggleImageOnly{}}, "Change workbench view", {}},
      {"activity switch", msg::Layout{f::layout::ToggleActivity{}}, "Change workbench view", {}},
      {"activity shown", msg::Layout{f::layout::ShowActivity{}}, "Change workbench view", {}},
      {"histogram switch", msg::PictureTools{f::picture_tools::ToggleHistogram{}}, "Change workbench view", {}},
      {"focus switch", msg::PictureTools{f::picture_tools::ToggleFocusRegion{}}, "Change workbench view", {}},
      // The same switches in the Features column's exposure card.
      {"column's histogram switch", msg::FeaturesColumn{f::features_column::ToggleHistogram{}},
       "Change workbench view", {}},
      {"column's focus switch", msg::FeaturesColumn{f::features_column::ToggleFocusRegion{}},
       "Change workbench view", {}},
      {"camera details", msg::FeaturesColumn{f::features_column::ToggleCameraDetails{}}, "Change workbench view", {}},
      {"capture options", msg::CapturePanel{f::capture_panel::ToggleOptions{}}, "Change workbench view", {}},
      {"storage section", msg::StorageLimits{f::storage_limits::ToggleStorageSection{}}, "Change workbench view", {}},
      {"settings panel", msg::Layout{f::layout::SelectPanel{}}, "Change settings panel", {}},
      {"settings panel opened", msg::Layout{f::layout::OpenPanel{}}, "Change settings panel", {}},
      // Picture tools.
      {"focus region moved", msg::PictureTools{f::picture_tools::RegionDragged{}}, "Move focus region", "focus-region"},
      {"focus metric", msg::PictureTools{f::picture_tools::FocusMetric{}}, "Change focus metric", {}},
      {"focus peak reset", msg::PictureTools{f::picture_tools::ResetFocusTrack{}}, "Reset focus peak", {}},
      // Typed texts.
      {"feature search", msg::FeaturesColumn{f::features_column::FeatureSearch{"g"}}, "Search features", "search"},
      {"feature text", msg::FeaturesColumn{f::features_column::FeatureDraft{"ExposureTime", "5"}},
       "Edit ExposureTime", "feature:ExposureTime"},
      // Capture and video fields.
      {"capture format", msg::CapturePanel{f::capture_panel::CaptureFormat{}}, "Change capture format", {}},
      {"capture output", msg::CapturePanel{f::capture_panel::OutputEdited{}}, "Edit capture output", "capture-output"},
      {"storage action", msg::StorageLimits{f::storage_limits::StoragePolicyChoice{}}, "Change storage limit action",
       {}},
      {"retention", msg::StorageLimits{f::storage_limits::StorageOnFull{}}, "Change retention", {}},
      {"video codec", msg::VideoPanel{f::video_panel::VideoCodec{}}, "Change video codec", {}},
      {"encoder", msg::VideoPanel{f::video_panel::ForwardEncoderText{}}, "Edit encoder", "encoder"},
      {"bitrate", msg::VideoPanel{f::video_panel::ForwardBitrateText{}}, "Edit bitrate", "bitrate"},
      {"video output", msg::VideoPanel{f::video_panel::ChooseRecordingDestination{}}, "Change video output", {}},
      {"recording output", msg::VideoPanel{f::video_panel::OutputEdited{}}, "Edit recording output", "record-output"},
      {"capture pattern", msg::CaptureDestinations{destinations::Pattern{"a.png"}}, "Edit capture output",
       "capture-output"},
      {"recording pattern", msg::RecordingDestinations{destinations::Pattern{"a.mkv"}}, "Edit recording output",
       "record-output"},
      // Save-to destinations: a saved one, a folder or a drive chosen.
      {"capture destination", msg::CaptureDestinations{destinations::Choose{}}, "Choose capture destination", {}},
      {"capture folder", msg::CaptureDestinations{destinations::FolderChosen{"/data"}}, "Choose capture destination",
       {}},
      {"capture drive", msg::CaptureDestinations{destinations::ChooseDrive{0}}, "Choose capture destination", {}},
      {"recording destination", msg::RecordingDestinations{destinations::Choose{}}, "Choose recording destination",
       {}},
      {"recording folder", msg::RecordingDestinations{destinations::FolderChosen{"/data"}},
       "Choose recording destination", {}},
      {"recording drive", msg::RecordingDestinations{destinations::ChooseDrive{1}}, "Choose recording destination",
       {}},
      // The auto exposure balance, let go or set by key.
      {"balance released", msg::FeaturesColumn{f::features_column::AutoTargetRelease{}},
       "Change auto exposure balance", {}},
      {"balance set", msg::FeaturesColumn{f::features_column::AutoTargetSet{0.7}}, "Change auto exposure balance", {}},
      // Number fields, each under its own name and key word.
      {"count", msg::CapturePanel{f::capture_panel::NumberText{Num::count, "3"}}, "Edit capture count", "number:Count"},
      {"timeout", msg::CapturePanel{f::capture_panel::NumberText{Num::timeout, "3"}}, "Edit capture timeout",
       "number:Timeout"},
      {"delay", msg::CapturePanel{f::capture_panel::NumberText{Num::delay, "3"}}, "Edit schedule delay",
       "number:Delay"},
      {"interval", msg::CapturePanel{f::capture_panel::NumberText{Num::interval, "3"}}, "Edit schedule interval",
       "number:Interval"},
      {"fps", msg::VideoPanel{f::video_panel::NumberText{Num::fps, "3"}}, "Edit video frame rate", "number:Fps"},
      {"file limit", msg::VideoPanel{f::video_panel::NumberText{Num::file_mib, "3"}}, "Edit recording file limit",
       "number:FileMib"},
      {"space limit", msg::StorageLimits{f::storage_limits::LimitText{Num::quota_gib, "3"}},
       "Edit storage space limit", "number:QuotaGib"},
      {"files limit", msg::StorageLimits{f::storage_limits::LimitText{Num::quota_files, "3"}},
       "Edit storage file limit", "number:QuotaFiles"},
      {"retention age", msg::StorageLimits{f::storage_limits::LimitText{Num::retention_days, "3"}},
       "Edit retention age", "number:RetentionDays"},
      // Not view edits.
      {"undo", key(Action::undo), {}, {}},
      {"full screen", key(Action::full_screen), {}, {}},
      {"quit", key(Action::quit), {}, {}},
      {"capture", msg::CapturePanel{f::capture_panel::CaptureAndSave{}}, {}, {}},
      {"connect", msg::ConnectBar{f::connect_bar::ConnectEntered{}}, {}, {}},
      {"frame tick", msg::FrameTick{}, {}, {}},
      {"destination opened for editing", msg::CaptureDestinations{destinations::Edit{"a"}}, {}, {}},
      {"balance dragged (its release is the change)",
       msg::FeaturesColumn{f::features_column::AutoTargetDrag{0.4}}, {}, {}},
      {"feature written", msg::FeaturesColumn{f::features_column::CommitFeature{"Gain"}}, {}, {}},
      {"setups sheet opened from the column", msg::FeaturesColumn{f::features_column::OpenSetups{true}}, {}, {}},
  };
  // Capture context tags, in the cards' order.
  const char* tags[][3] = {{"label", "Edit label tag", "tag:label"}, {"line", "Edit line tag", "tag:line"},
                           {"station", "Edit station tag", "tag:station"}, {"part", "Edit part tag", "tag:part"},
                           {"lot", "Edit lot tag", "tag:lot"},       {"note", "Edit note tag", "tag:note"}};
  // The counter picks the expected texts and is also the tag index sent in the message, so the
  // rows of tags must stay in index order. With i = 2 the message carries index 2 and must come
  // back as "Edit station tag" with the key "tag:station". Swapping two rows of the array would
  // make both of their checks fail. The typed "A-1" must show up in neither the label nor the key.
  for (std::uint8_t i = 0; i < std::size(tags); ++i)
    r.push_back({tags[i][0], msg::DatasetCards{f::dataset_cards::CaptureTagText{"A-1", i}}, tags[i][1], tags[i][2]});
  return r;
}

// Runs the whole table through edit_label, twice per row, and compares presence first, then the
// label, then the key.
TEST(EditLabels, EveryUndoableMessageHasItsLabelAndKey) {
  for (const auto& row : rows()) {
    // Adds the row's name to any failure below. It does not tell the bare message from the wrapped
    // one, as both passes run under the same trace.
    SCOPED_TRACE(row.what);
    // The message as it stands, then the same one wrapped for window 1. Both must give the same
    // label and key, so edit_label has to look through the wrapper; otherwise edits made in
    // another window would be taken for no edit at all.
    for (const Message& m : {row.message, for_window(1, row.message)}) {
      const auto got = edit_label(m);
      // Fatal on purpose: the lines below dereference row.label, which is undefined when it is
      // empty. Once presence agrees, testing got alone covers both sides. The cost is that a
      // mismatch ends the test and the rows after it are not checked.
      ASSERT_EQ(got.has_value(), row.label.has_value());
      // Reached with nothing only when the row expects nothing, as for undo or a frame tick, so
      // there is no label or key left to compare.
      if (!got) continue;
      EXPECT_EQ(got->label, *row.label);
      // Compares the optionals whole, so a row with {} fails if the edit comes back with a key. An
      // unexpected key matters as much as a missing one, because it could merge edits that should
      // be undone one by one.
      EXPECT_EQ(got->key, row.key);
    }
  }
}

// Having no label is not enough to end merging. The full screen key and a frame tick both get no
// label in the table above, yet the first must end merging and the second must not, because frames
// and session news arrive without the user doing anything and would otherwise cut a run of typing
// into pieces.
TEST(EditLabels, UserActionsThatAreNoEditEndMerging) {
  struct Case {
    const char* what;
    Message message;
    // False covers two different situations: the message is itself a view edit, whose own key
    // decides whether it merges, or it is one that leaves a running merge alone.
    bool ends;
  };
  const Case cases[] = {
      {"full screen key", key(Action::full_screen), true},
      {"capture", msg::CapturePanel{f::capture_panel::CaptureAndSave{}}, true},
      {"a scanner's scan from the column", msg::FeaturesColumn{f::features_column::ScanAndSave{}}, true},
      {"the network report from the column", msg::FeaturesColumn{f::features_column::ShowNetworkReport{}}, false},
      {"connecting", msg::ConnectBar{f::connect_bar::ConnectEntered{}}, true},
      {"a feature written", msg::FeaturesColumn{f::features_column::CommitFeature{"Gain"}}, true},
      {"a view edit merges instead", msg::Stage{f::stage::ZoomBy{}}, false},
      {"a frame", msg::FrameTick{}, false},
      {"the session's news", msg::SessionChanged{}, false},
  };
  // Not fatal, so one wrong case does not hide the others. The messages are passed bare here; the
  // wrapped form is only tried with edit_label.
  for (const auto& c : cases) EXPECT_EQ(ends_merging(c.message), c.ends) << c.what;
}

}  // namespace
}  // namespace rudivedava::gui::local_history
