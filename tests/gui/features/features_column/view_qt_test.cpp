// The Features column as the window draws it (offscreen Qt), against golden
// images in both palettes: a simulated camera's features while browsing
// with a dirty draft, a refused value and the streaming lock, while
// searching for "gain", under automatic exposure with its changes open, with
// a row marked by a jump, with writes just accepted, and with a stop under
// way.
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
namespace column = features::features_column;
using column::FeatureInfo;

// Other cases here lean on these values and limits, so a changed number can change what a draft
// counts as: Gain is 3.5 with a maximum of 24, BlackLevel is 4 within 0 to 64.
std::vector<FeatureInfo> sim_features() {
  return {
      {.name = "Width", .kind = "Integer", .value = 640, .writable = true, .min = 16, .max = 1920, .inc = 16},
      {.name = "Height", .kind = "Integer", .value = 480, .writable = true, .min = 16, .max = 1080, .inc = 2},
      {.name = "PixelFormat", .kind = "Enumeration", .value = "Mono8", .writable = true,
       .choices = {"Mono8", "Mono16", "BayerRG8"}},
      {.name = "ReverseX", .kind = "Boolean", .value = true, .writable = true},
      {.name = "ExposureTime", .kind = "Float", .value = 12500, .writable = true, .unit = "us", .min = 10,
       .max = 1'000'000},
      {.name = "Gain", .kind = "Float", .value = 3.5, .writable = true, .unit = "dB", .min = 0, .max = 24},
      {.name = "GainAuto", .kind = "Enumeration", .value = "Off", .writable = true, .choices = {"Off", "Continuous"}},
      {.name = "AcquisitionFrameRate", .kind = "Float", .value = 30, .writable = true, .unit = "Hz", .min = 1,
       .max = 120},
      {.name = "BlackLevel", .kind = "Float", .value = 4, .writable = true, .min = 0, .max = 64},
      {.name = "DeviceModelName", .kind = "String", .value = "Pattern camera"},
      {.name = "DeviceTemperature", .kind = "Float", .value = 41.5, .unit = "C"},
      {.name = "AcquisitionStart", .kind = "Command", .writable = true},
      {.name = "AcquisitionStop", .kind = "Command", .writable = true},
  };
}

// The model points at the index inside the same object, so use a Camera where it was made: a
// copy's model would still point at the first one's index.
struct Camera {
  std::vector<FeatureInfo> features = sim_features();
  // Built from the features above, so it must stay declared after them: members are initialised in
  // declaration order.
  column::FeatureIndex index = column::FeatureIndex::build(features, camera_profile::CameraKind::area_scan);
  column::PanelModel model;
  Camera() {
    model.features = features;
    model.index = &index;
    model.kind = camera_profile::CameraKind::area_scan;
    model.connected = true;
    model.selected_camera = "sim:0";
  }
};

// The scene's builder holds the model by reference and ignores the palette it is given, so one
// model serves whichever palette is drawn. The map turns the column's own messages into the
// window's.
void show(const std::string& name, const column::PanelModel& model) {
  Scene scene;
  scene.padding = 0;
  scene.build = [&model](const Palette&) { return ui::map(column::column_view(model), features_column_msg); };
  check(name, {284, 760}, scene);
}

TEST(FeaturesColumnGoldens, BrowsingWithADraftARefusedValueAndTheLock) {
  Camera cam;
  cam.model.open_categories = {"Image", "Acquisition"};
  cam.model.streaming = true;
  // 30 is above Gain's maximum of 24, so this draft is refused, while BlackLevel's 8 lies in its
  // range and differs from 4, so it is a plain edit.
  cam.model.drafts["Gain"] = "30";
  cam.model.drafts["BlackLevel"] = "8";
  cam.model.errors["ReverseX"] = "access denied by the device";
  show("features_browsing", cam.model);
}

TEST(FeaturesColumnGoldens, TheAssistantsBannerWhileATaskWorksOnTheCamera) {
  Camera cam;
  cam.model.assistant = column::AssistantBanner{"sim:0"};
  show("features_assistant", cam.model);
}

TEST(FeaturesColumnGoldens, AStreamStartUnderWayAndAScannerHeldBack) {
  Camera cam;
  // A search opens the categories that match, so no open category is set here.
  cam.model.search = "acquisition";
  cam.model.stream_starting = true;
  show("features_stream_starting", cam.model);
  std::vector<FeatureInfo> scanner_features = {{.name = "AcquisitionStart", .kind = "Command", .writable = true},
                                               {.name = "Resolution", .kind = "Integer", .value = 300, .writable = true}};
  // The camera fixture is fixed to an area scan camera, so the scanner's model is put together by
  // hand. The index is built for the same kind the model is given, and has to outlive the drawing.
  column::FeatureIndex index = column::FeatureIndex::build(scanner_features, camera_profile::CameraKind::document_scanner);
  column::PanelModel scanner;
  scanner.features = scanner_features;
  scanner.index = &index;
  scanner.kind = camera_profile::CameraKind::document_scanner;
  scanner.scanner = true;
  scanner.connected = true;
  scanner.selected_camera = "scanner:sane:test:0";
  scanner.search = "acquisition";
  // Turns "Scan & save" off, as while a capture is under way or held back.
  scanner.can_scan = false;
  show("features_scan_held", scanner);
}

// The row a jump to the exposure time marked, at the mark's start.
TEST(FeaturesColumnGoldens, TheRowAJumpMarked) {
  Camera cam;
  // Exposure time is a quick control, so its row shows with every category closed.
  cam.model.marks["ExposureTime"] = 1;
  show("features_marked", cam.model);
}

// A text field's and a choice list's writes just accepted: both tinted
// toward success at the fade's start.
TEST(FeaturesColumnGoldens, WritesJustAccepted) {
  Camera cam;
  // Pixel Format is listed only while its category is open; the exposure time has its quick
  // control.
  cam.model.open_categories = {"Image"};
  cam.model.accepted = {{"ExposureTime", 1.0f}, {"PixelFormat", 1.0f}};
  show("features_accepted", cam.model);
}

// The lock's Stop waiting while the stream stops.
TEST(FeaturesColumnGoldens, TheLocksStopWhileTheStreamStops) {
  Camera cam;
  cam.model.open_categories = {"Image"};
  // Still true while stopping: the lock holds until the stream has ended.
  cam.model.streaming = true;
  cam.model.stream_stopping = true;
  show("features_stopping", cam.model);
}

TEST(FeaturesColumnGoldens, SearchingForGain) {
  Camera cam;
  // Finds both Gain and GainAuto; the quick controls are hidden during a search.
  cam.model.search = "gain";
  show("features_search_gain", cam.model);
}

TEST(FeaturesColumnGoldens, AutomaticExposureWithItsChanges) {
  Camera cam;
  auto_::AutoStatus status;
  status.balance = 0.3;
  status.strategy = "software";
  status.state = "limited";
  // At 30 fps a frame lasts about 33,333 µs, so 33,000 µs sits just under that limit.
  status.exposure_us = 33000;
  status.gain_db = 6;
  status.target_fps = 30;
  status.notes = {"Exposure is at its limit for 30 fps"};
  // Given oldest first; the card lists them newest first.
  status.changes = {{"10:41:07", "ExposureTime", json::Value(12500.0), json::Value(33000.0), "the picture is too dark"},
                    {"10:41:08", "Gain", json::Value(3.5), json::Value(6.0), "still too dark at the exposure limit"}};
  column::ExposureModel e;
  // Only a pointer is kept, so the status must live until the column is drawn.
  e.status = &status;
  e.balance_draft = 0.3;
  e.mode_position = 1;
  e.changes_open = true;
  e.changes_openness = 1;
  // The change lines take their units from these features: the first ends in "12500 → 33000 µs",
  // and a feature not listed would show no unit.
  e.features = cam.features;
  e.histogram_shown = true;
  cam.model.exposure = e;
  cam.model.auto_managed = std::vector<std::string>{"ExposureTime", "Gain"};
  show("features_auto", cam.model);
}

}  // namespace
}  // namespace rudivedava::gui
