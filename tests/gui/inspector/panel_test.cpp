// The Features column in a running window on the fake shell: what it shows
// for a camera's features while browsing and searching, the long category's
// overflow, the streaming lock and an editor's problem line, and what a
// screen reader finds.
#include "gui/inspector/panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"

namespace rudivedava::gui::inspector {
namespace {

// Draws the features column from a model it holds by reference, so the model must outlive it.
// Messages are kept in sent and answered with an empty task: nothing a control asks for is carried
// out, and the model stays as the test set it.
struct Show final : runtime::Program {
  const PanelModel& model;
  std::vector<Message> sent;
  explicit Show(const PanelModel& m) : model(m) {}
  Task update(Message m) override {
    sent.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return features_column(model); }
  std::string title(WindowId) override { return "Features"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The result of one render: the texts drawn and the accessibility nodes, held as copies so that
// they outlast the shell that produced them.
struct Shown {
  std::vector<std::string> texts;
  std::vector<platform::Node> nodes;
  // Compares whole strings, not parts of them: "2 of 9 features" does not satisfy a search for "9
  // features".
  bool has(std::string_view t) const { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
  std::size_t count(std::string_view t) const { return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), t)); }
  // Returns the first match in tree order, or null when there is none. Give a role where several
  // nodes may share a label, as a feature's name and its input can. The pointer leads into nodes,
  // so it is good only until this Shown is destroyed or assigned again.
  const platform::Node* node(std::string_view label,
                             std::optional<platform::Role> role = std::nullopt) const {
    for (const auto& n : nodes)
      if (n.label == label && (!role || n.role == *role)) return &n;
    return nullptr;
  }
};

// Lists a parent before its children. Each copy still carries its own children, so a nested node
// is found both in the list and inside its ancestors.
void flatten(const platform::Node& n, std::vector<platform::Node>& out) {
  out.push_back(n);
  for (const auto& c : n.children) flatten(c, out);
}

// Renders the model once in a fresh shell and window. Nothing carries over between calls, so a
// difference between two results comes from the model alone.
Shown show(const PanelModel& m) {
  platform::fake::Shell shell;
  Show program(m);
  // The height leaves room for long lists: shared among 81 rows it is still over 240 units a row.
  const auto w = shell.open_window({.size = {284, 20000}});
  accessibility::RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, program, &bridge);
  loop.start();
  // Handling one batch may queue more work, so this pumps until a pass handles nothing and only
  // then draws.
  while (shell.pump(loop) > 0) {
  }
  platform::fake::Renderer r;
  loop.draw(w, r);
  Shown out;
  out.texts = r.texts();
  // The bridge given to the runtime supplies the tree, which the fake shell keeps by window. It
  // has to be copied out here, before the shell goes at the end of the function.
  flatten(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[w], out.nodes);
  return out;
}

// The model points at this object's own index, so a Camera must stay where it was built: a copy or
// a moved one would still point at the index of the first. Tests change the model in place between
// renders.
struct Camera {
  std::vector<FeatureInfo> features;
  FeatureIndex index;
  PanelModel model;
  explicit Camera(std::vector<FeatureInfo> f, CameraKind kind = CameraKind::area_scan) : features(std::move(f)) {
    // Reads the member, not the parameter f, which has already been moved from by the time the
    // body runs.
    index = FeatureIndex::build(features, kind);
    model.features = features;
    model.index = &index;
    model.kind = kind;
    model.connected = true;
    model.selected_camera = "sim:0";
  }
};

// Ten features covering the integer, float, enumeration, string, boolean and command kinds. The
// expected counts, limits and units in the tests below come from these values.
std::vector<FeatureInfo> sim_features() {
  return {
      {.name = "Width", .kind = "Integer", .value = 640, .writable = true, .min = 16, .max = 1920, .inc = 16},
      {.name = "Height", .kind = "Integer", .value = 480, .writable = true, .min = 16, .max = 1080, .inc = 2},
      {.name = "PixelFormat", .kind = "Enumeration", .value = "Mono8", .writable = true,
       .choices = {"Mono8", "Mono16", "BayerRG8"}},
      {.name = "ExposureTime", .kind = "Float", .value = 12500, .writable = true, .unit = "us", .min = 10,
       .max = 1'000'000},
      {.name = "Gain", .kind = "Float", .value = 3.5, .writable = true, .unit = "dB", .min = 0, .max = 24},
      {.name = "GainAuto", .kind = "Enumeration", .value = "Off", .writable = true, .choices = {"Off", "Continuous"}},
      {.name = "DeviceModelName", .kind = "String", .value = "Pattern camera"},
      {.name = "ReverseX", .kind = "Boolean", .value = false, .writable = true},
      {.name = "AcquisitionStart", .kind = "Command", .writable = true},
      {.name = "AcquisitionStop", .kind = "Command", .writable = true},
  };
}

TEST(FeaturesColumn, BrowsingShowsQuickControlsAndClosedCategories) {
  Camera cam(sim_features());
  cam.model.open_categories = {"Image"};
  const auto s = show(cam.model);
  EXPECT_TRUE(s.has("Features"));
  EXPECT_TRUE(s.has("9 settings"));  // AcquisitionStop is in no category
  EXPECT_TRUE(s.has("Collapse all"));  // one category is open
  EXPECT_TRUE(s.has("Quick controls"));
  EXPECT_TRUE(s.has("Exposure"));  // the quick controls' labels
  // The value 12500 µs is converted to 12.5 ms for reading, while the range stays in the feature's
  // own unit with its thousands separated.
  EXPECT_TRUE(s.has("= 12.5 ms \u00B7 10 \u2013 1,000,000 \u00B5s"));
  EXPECT_TRUE(s.has("Image"));
  EXPECT_TRUE(s.has("Pixel Format"));  // open: its editors are listed
  EXPECT_TRUE(s.has("Acquisition"));
  EXPECT_FALSE(s.has("Stream"));  // closed
  EXPECT_TRUE(s.has("Device"));
  EXPECT_TRUE(s.has("1 feature"));
  // Device is not among the open categories, so its heading is drawn but the value of
  // DeviceModelName is not.
  EXPECT_FALSE(s.has("Pattern camera"));
  EXPECT_TRUE(s.has("Camera details"));
  EXPECT_TRUE(s.has("Area scan"));
  EXPECT_FALSE(s.has("Locked while streaming"));
}

TEST(FeaturesColumn, SearchOpensMatchingCategoriesOrSaysNothingMatches) {
  Camera cam(sim_features());
  // Surrounding spaces and letter case do not count: this finds Gain and GainAuto, hence 2 of 9.
  cam.model.search = "  GAIN ";
  const auto s = show(cam.model);
  EXPECT_TRUE(s.has("2 of 9 features"));
  EXPECT_FALSE(s.has("Quick controls"));  // quick controls appear in their category
  EXPECT_TRUE(s.has("Gain"));
  EXPECT_TRUE(s.has("Gain Auto"));
  EXPECT_FALSE(s.has("Expand all"));
  EXPECT_FALSE(s.has("Camera details"));

  cam.model.search = "Zebra";
  const auto none = show(cam.model);
  EXPECT_TRUE(none.has("No features match \u201CZebra\u201D"));
  EXPECT_TRUE(none.has("0 of 9 features"));
  EXPECT_EQ(none.count("Clear search"), 1u);  // the text button; the field's clear button is an icon

  cam.model.search = "   ";  // spaces only: not a search
  EXPECT_TRUE(show(cam.model).has("9 settings"));
}

// With 81 features in one category, 80 rows are listed and 1 is left for the button. Numbering
// from 100 keeps every name at three digits, so DeviceUserValue180 is last both by number and by
// text order.
TEST(FeaturesColumn, LongCategoriesListEightyRowsUntilShownInFull) {
  std::vector<FeatureInfo> many;
  for (int i = 0; i < 81; ++i)
    many.push_back({.name = "DeviceUserValue" + std::to_string(100 + i), .kind = "Integer", .value = i,
                    .writable = true, .min = 0, .max = 1000});
  Camera cam(std::move(many));
  cam.model.open_categories = {"Device"};
  auto s = show(cam.model);
  EXPECT_TRUE(s.has("Show 1 more"));
  // The accessible label also names the category, which the drawn text "Show 1 more" leaves to its
  // position.
  ASSERT_TRUE(s.node("Show 1 more Device feature"));
  EXPECT_FALSE(s.has("Device User Value 180"));
  // A draft on the 81st lists it and leaves no button.
  cam.model.drafts["DeviceUserValue180"] = "12";
  s = show(cam.model);
  EXPECT_TRUE(s.has("Device User Value 180"));
  EXPECT_FALSE(s.has("Show 1 more"));
  EXPECT_TRUE(s.has("81 features \u00B7 1 edited"));
}

TEST(FeaturesColumn, StreamingLockBannerAndEditorProblems) {
  Camera cam(sim_features());
  cam.model.open_categories = {"Image", "Acquisition"};
  cam.model.streaming = true;
  // Gain allows 0 to 24, so a draft of 30 is refused, and the message takes its limit and unit
  // from the feature.
  cam.model.drafts["Gain"] = "30";
  // Only the first line of a device error is expected on screen, with a capital: "Access denied".
  cam.model.errors["ReverseX"] = "access denied\nby the device";
  const auto s = show(cam.model);
  EXPECT_EQ(s.count("Locked while streaming"), 1u);  // once for the Image category
  EXPECT_TRUE(s.has("Too high: use at most 24 dB"));
  EXPECT_TRUE(s.has("Access denied"));
  const auto* apply = s.node("Apply", platform::Role::button);
  ASSERT_TRUE(apply);
  EXPECT_TRUE(apply->disabled);  // the draft is refused: Apply stays off
  // The refused draft must reach a screen reader too, as the invalid state of the input itself and
  // not just as the text beside it.
  const auto* gain = s.node("Gain", platform::Role::text_input);
  ASSERT_TRUE(gain);
  EXPECT_TRUE(gain->invalid);
}

}  // namespace
}  // namespace rudivedava::gui::inspector
