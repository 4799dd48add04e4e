// The Features column's rows across view passes: a row whose inputs stayed
// keeps what it made, a change of any one input makes exactly the rows that
// show it anew, and the column then shows and reads as one made from
// nothing.
#include <gtest/gtest.h>

#include <functional>

#include "gui/features/features_column/features_column_view.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/kept_rows_reader.hpp"

namespace rudivedava::gui::features::features_column {
namespace {

std::vector<FeatureInfo> camera_features() {
  return {
      {.name = "Width", .kind = "Integer", .value = 640, .writable = true, .min = 16, .max = 1920, .inc = 16},
      {.name = "ReverseX", .kind = "Boolean", .value = false, .writable = true},
      {.name = "PixelFormat", .kind = "Enumeration", .value = "Mono8", .writable = true, .choices = {"Mono8", "Mono16"}},
      {.name = "AcquisitionStart", .kind = "Command", .writable = true},
      {.name = "AcquisitionStop", .kind = "Command", .writable = true},
      {.name = "AcquisitionFrameRate", .kind = "Float", .value = 0, .unit = "fps"},  // a quick control
      {.name = "DeviceReset", .kind = "Command", .writable = true},
      {.name = "DeviceUserValue1", .kind = "Integer", .value = 5, .writable = true, .min = 0, .max = 10},
      {.name = "DeviceUserValue2", .kind = "Integer", .value = 6, .writable = true, .min = 0, .max = 10},
      {.name = "DeviceTemperature", .kind = "Float", .value = 41.5, .unit = "C"},
  };
}

constexpr CameraKind kKind = CameraKind::area_scan;

struct Column {
  std::vector<FeatureInfo> features = camera_features();
  FeatureIndex index = FeatureIndex::build(features, kKind);
  PanelModel model;
  platform::fake::Shaper shaper;
  std::optional<ui::Context> context{std::in_place, shaper, style::theme_for(true, false, false)};
  ui::Context& ctx() { return *context; }
  ui::Tree tree;
  ui::Element<Msg> view;
  ui::Node node;

  Column() {
    model.kind = kKind;
    model.connected = true;
    model.selected_camera = "sim:0";
    model.open_categories = {"Image", "Acquisition", "Device"};
  }
  FeatureInfo& feature(std::string_view name) {
    return *std::find_if(features.begin(), features.end(), [&](const FeatureInfo& f) { return f.name == name; });
  }
  // A view pass over the features as they are now, the index made again
  // when it no longer fits them (as the window does).
  void pass() {
    if (!index.fits(features, kKind)) index = FeatureIndex::build(features, kKind);
    model.features = features;
    model.index = &index;
    view = column_view(model);
    node = ui::layout_root(*view, tree, {284, 4000}, ctx());
  }
};

using testing::KeptContents;
KeptContents kept_rows(const Column& c) { return testing::kept_rows(*c.view, c.tree); }
testing::Shown shown(Column& c) { return testing::shown(*c.view, c.tree, c.node, c.ctx()); }

struct Case {
  const char* input;
  std::function<void(Column&)> change;
  std::size_t made_anew;  // rows made again, or new
  std::function<void(Column&)> before = [](Column&) {};
};

TEST(FeaturesColumnRows, AChangedInputMakesTheRowsThatShowItAnewAndNoOthers) {
  const std::vector<Case> cases{
      {"nothing", [](Column&) {}, 0},
      {"a value", [](Column& c) { c.feature("DeviceUserValue1").value = 7; }, 1},
      {"a maximum", [](Column& c) { c.feature("DeviceUserValue1").max = 20; }, 1},
      {"a minimum", [](Column& c) { c.feature("DeviceUserValue1").min = 1; }, 1},
      {"an increment", [](Column& c) { c.feature("Width").inc = 32; }, 1},
      {"a unit", [](Column& c) { c.feature("DeviceTemperature").unit = "K"; }, 1},
      {"a description", [](Column& c) { c.feature("DeviceUserValue1").description = "The first user value."; }, 1},
      {"a display name", [](Column& c) { c.feature("DeviceUserValue1").display_name = "First value"; }, 1},
      {"writable", [](Column& c) { c.feature("DeviceUserValue1").writable = false; }, 1},
      {"a boolean's value", [](Column& c) { c.feature("ReverseX").value = true; }, 1},
      {"the choices", [](Column& c) { c.feature("PixelFormat").choices.push_back("BayerRG8"); }, 1},
      {"a feature's own error", [](Column& c) { c.feature("DeviceUserValue1").error = "The camera did not answer"; }, 1},
      // The draft also counts in its category's summary ("1 edited").
      {"a draft", [](Column& c) { c.model.drafts["DeviceUserValue1"] = "8"; }, 2},
      {"a write's error", [](Column& c) { c.model.errors["DeviceUserValue1"] = "out of range"; }, 1},
      {"a pending write",
       [](Column& c) { c.model.pending.push_back({PendingChange::Kind::write, "sim:0", "DeviceUserValue1", "9"}); }, 1},
      {"a pending command",
       [](Column& c) { c.model.pending.push_back({PendingChange::Kind::command, "sim:0", "DeviceReset", {}}); }, 1},
      {"another camera's pending write",
       [](Column& c) { c.model.pending.push_back({PendingChange::Kind::write, "sim:1", "DeviceUserValue1", "9"}); }, 0},
      {"set by automatic exposure", [](Column& c) { c.model.auto_managed = std::vector<std::string>{"DeviceUserValue1"}; },
       1},
      // Width and PixelFormat lock, the lock banner comes and Start turns
      // to Stop (AcquisitionStop is in no category).
      {"streaming", [](Column& c) { c.model.streaming = true; }, 4},
      {"a stream starting", [](Column& c) { c.model.stream_starting = true; }, 1},
      {"a stream stopping", [](Column& c) { c.model.stream_stopping = true; }, 1},
      // The frame rate the camera leaves unset (a quick control) reads the
      // arriving rate; the other read-only value stays.
      {"the arriving rate", [](Column& c) { c.model.arriving_fps = 29.5; }, 1},
      {"a scanner", [](Column& c) { c.model.scanner = true; }, 1},
      {"a scan allowed", [](Column& c) { c.model.can_scan = false; }, 1, [](Column& c) { c.model.scanner = true; }},
      {"writable while idle", [](Column& c) { c.model.idle_writable = nullptr; }, 0,
       [](Column& c) { c.model.streaming = true; }},
      {"a closed category", [](Column& c) { c.model.open_categories.erase("Device"); }, 1},
      // Categories read as headings; the editors that match stay as they were.
      {"a search", [](Column& c) { c.model.search = "user"; }, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    Column c;
    k.before(c);
    c.pass();
    c.pass();
    const KeptContents before = kept_rows(c);
    ASSERT_FALSE(before.empty());
    k.change(c);
    c.pass();
    EXPECT_EQ(testing::made_anew(before, kept_rows(c)), k.made_anew);

    Column fresh;
    k.before(fresh);
    k.change(fresh);
    fresh.pass();
    const testing::Shown kept = shown(c), made = shown(fresh);
    EXPECT_EQ(kept.texts, made.texts);
    EXPECT_EQ(kept.nodes, made.nodes);
  }
}

// The rows take their colours as they draw: a new theme draws every row
// in its colours, as a column made under it does, and makes none again.
TEST(FeaturesColumnRows, ANewThemeDrawsTheKeptRowsInItsColours) {
  const Theme& dark = style::theme_for(true, true, false);
  Column c;
  c.pass();
  c.pass();
  shown(c);
  const KeptContents before = kept_rows(c);
  c.context.emplace(c.shaper, dark);
  c.pass();
  EXPECT_EQ(kept_rows(c), before);
  Column fresh;
  fresh.context.emplace(fresh.shaper, dark);
  fresh.pass();
  const testing::Shown kept = shown(c), made = shown(fresh);
  EXPECT_EQ(kept.texts, made.texts);
  Column light;
  light.pass();
  EXPECT_NE(kept.texts, shown(light).texts) << "the themes differ";
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
