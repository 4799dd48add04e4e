// The Features column in a running window on the fake shell: what it shows
// for a camera's features while browsing and searching, the long category's
// overflow, the streaming lock and an editor's problem line, and what a
// screen reader finds.
#include "gui/features/features_column/features_column_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/controls/controls.hpp"
#include "gui/features/features_column/drawn.hpp"
#include "gui/features/features_column/exposure.hpp"
#include "gui/features/features_column/feature_editor_view.hpp"
#include "gui/features/features_column/open_window.hpp"
#include "gui/message/message.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../drawn.hpp"
#include "../insets.hpp"
#include "gui/keys/keys.hpp"

namespace rudivedava::gui::features::features_column {
namespace {

// The Features column's own message of type T that a view sent, if it is one.
template <class T>
const T* column_message(const Message& m) {
  const auto* c = m.get<msg::FeaturesColumn>();
  return c ? std::get_if<T>(&c->msg) : nullptr;
}

struct Show final : runtime::Program {
  const PanelModel& model;
  std::vector<Message> sent;
  explicit Show(const PanelModel& m) : model(m) {}
  Task update(Message m) override {
    sent.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return ui::map(column_view(model), features_column_msg); }
  std::string title(WindowId) override { return "Features"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// A text as drawn: whole, or cut to its room with "…" (the test shaper's
// wide glyphs cut more than a real font does).
bool drawn_as(std::string_view drawn, std::string_view text) {
  constexpr std::string_view kEllipsis = "\u2026";
  if (drawn == text) return true;
  if (!drawn.ends_with(kEllipsis) || drawn.size() == kEllipsis.size()) return false;
  return text.starts_with(drawn.substr(0, drawn.size() - kEllipsis.size()));
}

struct Shown {
  std::vector<std::string> texts;
  std::vector<platform::Node> nodes;
  fixtures::Drawn drawn;
  bool has(std::string_view t) const {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& d) { return drawn_as(d, t); });
  }
  std::size_t count(std::string_view t) const { return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), t)); }
  const platform::Node* node(std::string_view label,
                             std::optional<platform::Role> role = std::nullopt) const {
    for (const auto& n : nodes)
      if (n.label == label && (!role || n.role == *role)) return &n;
    return nullptr;
  }
};

using fixtures::flatten;

Shown show(const PanelModel& m) {
  platform::fake::Shell shell;
  Show program(m);
  const auto w = shell.open_window({.size = {284, 20000}});
  accessibility::RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, program, &bridge);
  loop.start();
  while (shell.pump(loop) > 0) {
  }
  platform::fake::Renderer r;
  loop.draw(w, r);
  Shown out;
  out.texts = r.texts();
  out.drawn = fixtures::drawn(r);
  flatten(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[w], out.nodes);
  return out;
}

struct Camera {
  std::vector<FeatureInfo> features;
  FeatureIndex index;
  PanelModel model;
  explicit Camera(std::vector<FeatureInfo> f, CameraKind kind = CameraKind::area_scan) : features(std::move(f)) {
    index = FeatureIndex::build(features, kind);
    model.features = features;
    model.index = &index;
    model.kind = kind;
    model.connected = true;
    model.selected_camera = "sim:0";
  }
};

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
  EXPECT_TRUE(s.has("= 12.5 ms \u00B7 10 \u2013 1,000,000 \u00B5s"));
  EXPECT_TRUE(s.has("Image"));
  EXPECT_TRUE(s.has("Pixel Format"));  // open: its editors are listed
  EXPECT_TRUE(s.has("Acquisition"));
  EXPECT_FALSE(s.has("Stream"));  // closed
  EXPECT_TRUE(s.has("Device"));
  EXPECT_TRUE(s.has("1 feature"));
  EXPECT_FALSE(s.has("Pattern camera"));
  EXPECT_TRUE(s.has("Camera details"));
  EXPECT_TRUE(s.has("Area scan"));
  EXPECT_FALSE(s.has("Locked while streaming"));
}

// A stream whose sender sets its rate (an RTSP camera) leaves the camera's
// frame rate unset: its quick control reads the rate frames arrive at, as
// the status strip does, and "—" while none arrive; a rate the camera
// reports is shown as it is.
TEST(FeaturesColumn, AFrameRateTheCameraLeavesUnsetReadsTheRateFramesArriveAt) {
  struct Case {
    std::optional<double> value;
    bool streaming;
    double arriving;
    const char* shown;
  };
  const Case cases[] = {
      {0.0, true, 15.0, "15.0 fps"},
      {std::nullopt, true, 14.96, "15.0 fps"},
      {0.0, false, 0, "\u2014"},
      {0.0, true, 0, "\u2014"},  // streaming, nothing arrived yet
      {25.0, true, 15.0, "25 fps"},
  };
  for (const auto& c : cases) {
    FeatureInfo rate{.name = "AcquisitionFrameRate", .kind = "Float", .unit = "Hz", .min = 0.1, .max = 240};
    if (c.value) rate.value = *c.value;
    Camera cam({rate, {.name = "Width", .kind = "Integer", .value = 1280}});
    cam.model.streaming = c.streaming;
    cam.model.arriving_fps = c.arriving;
    const auto s = show(cam.model);
    EXPECT_TRUE(s.has("Quick controls"));
    EXPECT_TRUE(s.has("Frame rate"));
    EXPECT_EQ(s.count(c.shown), 1u) << c.shown;
    EXPECT_EQ(s.count("0 fps"), 0u) << c.shown;
  }
}

// The quick controls' fields stand in one column: the exposure field with
// its "µs" box takes the room a field alone takes beside it.
TEST(FeaturesColumn, QuickControlFieldsLineUpWithTheMicrosecondBox) {
  Camera cam({{.name = "ExposureTime", .kind = "Float", .value = 10000, .writable = true, .unit = "us", .min = 10,
               .max = 1'000'000},
              {.name = "Gain", .kind = "Float", .value = 0, .writable = true, .unit = "dB", .min = 0, .max = 24},
              {.name = "AcquisitionFrameRate", .kind = "Float", .value = 30, .writable = true, .unit = "Hz", .min = 1,
               .max = 120}});
  const auto s = show(cam.model);
  const auto* exposure = s.node("Exposure", platform::Role::text_input);
  const auto* gain = s.node("Gain", platform::Role::text_input);
  const auto* rate = s.node("Frame rate", platform::Role::text_input);
  const auto* unit = s.node("\u00B5s", platform::Role::label);
  ASSERT_TRUE(exposure && gain && rate && unit);
  EXPECT_EQ(exposure->bounds.x, gain->bounds.x) << "the fields start in one column";
  EXPECT_EQ(rate->bounds.x, gain->bounds.x);
  EXPECT_EQ(exposure->bounds.width, 110);
  EXPECT_EQ(gain->bounds.width, 136);
  EXPECT_GE(unit->bounds.x, exposure->bounds.right() + 4) << "the unit stands beside its field";
  EXPECT_LE(unit->bounds.right(), gain->bounds.right()) << "and ends where the other fields end";
}

// The Saved setups row opens the setups sheet; saving waits while another
// camera change is under way, and a search hides the row.
TEST(FeaturesColumn, TheSavedSetupsRowOpensTheSetupsSheet) {
  Camera cam(sim_features());
  auto s = show(cam.model);
  EXPECT_TRUE(s.has("Saved setups"));
  const auto* save = s.node("Save setup\u2026", platform::Role::button);
  const auto* restore = s.node("Restore setup\u2026", platform::Role::button);
  ASSERT_TRUE(save && restore);
  EXPECT_FALSE(save->disabled);
  EXPECT_FALSE(restore->disabled);
  cam.model.save_setup_ready = false;
  s = show(cam.model);
  EXPECT_TRUE(s.node("Save setup\u2026", platform::Role::button)->disabled);
  EXPECT_FALSE(s.node("Restore setup\u2026", platform::Role::button)->disabled) << "restoring waits in the sheet";
  cam.model.search = "gain";
  EXPECT_FALSE(show(cam.model).has("Saved setups"));
}

TEST(FeaturesColumn, SearchOpensMatchingCategoriesOrSaysNothingMatches) {
  Camera cam(sim_features());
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

TEST(FeaturesColumn, LongCategoriesListEightyRowsUntilShownInFull) {
  std::vector<FeatureInfo> many;
  for (int i = 0; i < 81; ++i)
    many.push_back({.name = "DeviceUserValue" + std::to_string(100 + i), .kind = "Integer", .value = i,
                    .writable = true, .min = 0, .max = 1000});
  Camera cam(std::move(many));
  cam.model.open_categories = {"Device"};
  auto s = show(cam.model);
  EXPECT_TRUE(s.has("Show 1 more"));
  ASSERT_TRUE(s.node("Show 1 more Device feature"));
  // Read as a screen reader does: a long name is drawn cut in this width.
  EXPECT_FALSE(s.node("Device User Value 180"));
  EXPECT_TRUE(s.node("Device User Value 179"));
  // A draft on the 81st lists it and leaves no button.
  cam.model.drafts["DeviceUserValue180"] = "12";
  s = show(cam.model);
  EXPECT_TRUE(s.node("Device User Value 180"));
  EXPECT_FALSE(s.has("Show 1 more"));
  EXPECT_TRUE(s.has("81 features \u00B7 1 edited"));
}

TEST(FeaturesColumn, StreamingLockBannerAndEditorProblems) {
  Camera cam(sim_features());
  cam.model.open_categories = {"Image", "Acquisition"};
  cam.model.streaming = true;
  cam.model.drafts["Gain"] = "30";
  cam.model.errors["ReverseX"] = "access denied\nby the device";
  const auto s = show(cam.model);
  EXPECT_EQ(s.count("Locked while streaming"), 1u);  // once for the Image category
  EXPECT_TRUE(s.has("Too high: use at most 24 dB"));
  EXPECT_TRUE(s.has("Access denied"));
  const auto* apply = s.node("Apply", platform::Role::button);
  ASSERT_TRUE(apply);
  EXPECT_TRUE(apply->disabled);  // the draft is refused: Apply stays off
  const auto* gain = s.node("Gain", platform::Role::text_input);
  ASSERT_TRUE(gain);
  EXPECT_TRUE(gain->invalid);
}

// A document scanner's "Scan & save" is off while a capture of it is under
// way or held back; a stream start or stop under way is said on the stream
// button, which takes no press meanwhile.
TEST(FeaturesColumn, ScanAndTheStreamButtonFollowWhatIsUnderWay) {
  Camera scanner(sim_features(), CameraKind::document_scanner);
  scanner.model.scanner = true;
  scanner.model.search = "acquisition start";
  for (bool can : {true, false}) {
    scanner.model.can_scan = can;
    const auto* scan = show(scanner.model).node("Scan & save", platform::Role::button);
    ASSERT_TRUE(scan) << can;
    EXPECT_EQ(scan->disabled, !can);
  }
  struct Case {
    bool starting, stopping, streaming;
    const char* shown;
    const char* label;
    bool disabled;
  };
  for (const auto& c : {Case{false, false, false, "Start", "Start the stream", false},
                        Case{false, false, true, "Stop", "Stop the stream", false},
                        Case{true, false, false, "Starting…", "Starting the stream…", true},
                        Case{false, true, true, "Stopping…", "Stopping the stream…", true}}) {
    Camera cam(sim_features());
    cam.model.search = "acquisition start";
    cam.model.stream_starting = c.starting;
    cam.model.stream_stopping = c.stopping;
    cam.model.streaming = c.streaming;
    const auto s = show(cam.model);
    EXPECT_TRUE(s.has(c.shown)) << c.shown;
    const auto* b = s.node(c.label, platform::Role::button);
    ASSERT_TRUE(b) << c.label;
    EXPECT_EQ(b->disabled, c.disabled) << c.label;
  }
}

// The search field: its magnifying glass 10 from the left edge and 8
// before the text, the text 7 from the top and bottom and kept 30 from the
// right end, where the clear button sits 5 in, vertically centred, with its
// tooltip.
TEST(FeaturesColumn, TheSearchFieldLeadsWithItsGlassAndEndsWithItsClearButton) {
  Camera cam(sim_features());
  for (const std::string typed : {"", "gain"}) {
    SCOPED_TRACE(typed);
    cam.model.search = typed;
    const auto s = show(cam.model);
    const auto* field = s.node("Search features", platform::Role::text_input);
    ASSERT_TRUE(field);
    const Rect& b = field->bounds;
    EXPECT_NEAR(b.height, 13 * 1.3f + 2 * 7, 0.5f);
    const auto glass = std::find_if(s.drawn.texts.begin(), s.drawn.texts.end(),
                                    [](const auto& t) { return t.text == "\uE30C"; });
    ASSERT_NE(glass, s.drawn.texts.end()) << "the magnifying glass";
    EXPECT_EQ(glass->font.family, platform::FontFamily::icons);
    EXPECT_EQ(glass->font.size, 14);
    EXPECT_NEAR(glass->origin.x, b.x + 10, 0.5f);
    EXPECT_GT(glass->origin.y, b.y);
    EXPECT_LT(glass->origin.y, b.bottom());
    const std::string shown = typed.empty() ? "Search features" : typed;
    const auto text = std::find_if(s.drawn.texts.begin(), s.drawn.texts.end(),
                                   [&](const auto& t) { return t.text == shown; });
    ASSERT_NE(text, s.drawn.texts.end());
    EXPECT_NEAR(text->origin.x, b.x + 10 + 14 + 8, 0.5f);
    const auto clip = std::find_if(s.drawn.clips.begin(), s.drawn.clips.end(), [&](const Rect& c) {
      return std::fabs(c.x - (b.x + 32)) <= 0.5f && std::fabs(c.y - (b.y + 7)) <= 0.5f;
    });
    ASSERT_NE(clip, s.drawn.clips.end()) << "the text's room";
    EXPECT_NEAR(clip->right(), b.right() - 30, 0.5f);
    const auto* clear = s.node("Clear search", platform::Role::button);
    ASSERT_EQ(clear != nullptr, !typed.empty());
    if (!clear) continue;
    EXPECT_NEAR(clear->bounds.right(), b.right() - 5, 0.5f);
    EXPECT_NEAR(clear->bounds.center().y, b.center().y, 0.5f);
    EXPECT_EQ(clear->description, "Clear search");
  }
}

// A window over the column that stays open: the screen reader's requests
// and the pointer reach it, and what it sent is kept.
struct Open : fixtures::OpenWindow<Show> {
  explicit Open(const PanelModel& m, Size size = {284, 20000}) : OpenWindow(size, nullptr, m) {}
  platform::Node slider(std::string_view label) {
    for (auto& n : nodes())
      if (n.role == platform::Role::slider && n.label == label) return n;
    ADD_FAILURE() << "no slider " << label;
    return {};
  }
  // What one request or event sent.
  std::vector<Message> after(platform::WindowEvent e) {
    program.sent.clear();
    shell.inject(w, std::move(e));
    pump();
    return program.sent;
  }
};

// Two thousand features listed in full in a window 700 px high: only the
// editors around what shows are made, so a screen reader finds those; the
// search field stays reachable wherever the column is scrolled.
TEST(FeaturesColumn, AListOfThousandsMakesTheEditorsAroundWhatShows) {
  std::vector<FeatureInfo> many;
  for (int i = 0; i < 2000; ++i)
    many.push_back({.name = "DeviceUserValue" + std::to_string(1000 + i), .kind = "Integer", .value = i,
                    .writable = true, .min = 0, .max = 1000});
  Camera cam(std::move(many));
  cam.model.open_categories = {"Device"};
  cam.model.shown_more = {"Device"};
  Open win(cam.model, {284, 700});
  auto labels = [&] {
    std::vector<int> out;
    for (const auto& n : win.nodes())
      if (n.role == platform::Role::label && n.label.starts_with("Device User Value "))
        out.push_back(std::stoi(n.label.substr(18)));
    return out;
  };
  auto search_field = [&] {
    for (const auto& n : win.nodes())
      if (n.role == platform::Role::text_input && n.label == "Search features") return true;
    return false;
  };
  auto first = labels();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(*std::min_element(first.begin(), first.end()), 1000);
  EXPECT_LT(first.size(), 100u);
  EXPECT_TRUE(search_field());

  win.after(platform::PointerMoved{100, 400});
  win.after(platform::WheelScrolled{0, -1000, false});  // 40,000 px down
  const auto later = labels();
  ASSERT_FALSE(later.empty());
  EXPECT_GT(*std::min_element(later.begin(), later.end()), 1500);
  EXPECT_LT(later.size(), 100u);
  EXPECT_TRUE(search_field());
  platform::fake::Renderer r;
  win.loop.draw(win.w, r);
  const auto texts = r.texts();
  const bool shows_later = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return drawn_as(t, "Device User Value " + std::to_string(later[later.size() / 2]));
  });
  EXPECT_TRUE(shows_later);
}

std::optional<std::string> set_value(const std::vector<Message>& sent, std::string_view feature) {
  for (const auto& m : sent)
    if (const auto* s = column_message<features::features_column::SetFeature>(m); s && s->feature == feature)
      return s->value;
  return std::nullopt;
}

TEST(FeatureSlider, QuickControlsSpeakTheirValueAndStepThroughTheScreenReader) {
  Camera cam(sim_features());
  cam.model.open_categories = {"Image"};
  Open win(cam.model);
  const auto gain = win.slider("Gain");
  EXPECT_EQ(gain.value, "3.5");
  ASSERT_TRUE(gain.numeric);
  EXPECT_EQ(*gain.numeric, (platform::NumericValue{3.5, 0.0, 24.0, std::nullopt}));
  const auto id = gain.id;
  using platform::Action;
  // 0..24 without an increment: steps of a hundredth of the span, shown to
  // the granularity 0.1.
  EXPECT_EQ(set_value(win.after(platform::Request{id, Action::increment}), "Gain"), "3.7");
  EXPECT_EQ(set_value(win.after(platform::Request{id, Action::decrement}), "Gain"), "3.3");
  struct Typed {
    const char* text;
    const char* sent;
  };
  for (const auto& t : {Typed{" 30 ", "24"}, Typed{"12.34", "12.3"}, Typed{"abc", "3.5"}, Typed{"inf", "3.5"}})
    EXPECT_EQ(set_value(win.after(platform::Request{id, Action::set_value, t.text}), "Gain"), t.sent) << t.text;
  // The exposure time is logarithmic: one step is 5 %, to its granularity.
  EXPECT_EQ(set_value(win.after(platform::Request{win.slider("Exposure").id, Action::increment}), "ExposureTime"),
            "13100");
  // Width is no quick control; Pixel Format has choices.
  for (const auto& n : win.nodes()) EXPECT_NE(n.role == platform::Role::slider ? n.label : "", "Width");
}

TEST(FeatureSlider, ADragWritesDraftsAndTheReleaseAppliesThem) {
  Camera cam(sim_features());
  cam.model.drafts["Gain"] = "6";
  Open win(cam.model);
  const auto gain = win.slider("Gain");
  EXPECT_EQ(gain.value, "6") << "the draft, not the camera's value";
  const Rect b = gain.bounds;
  const float mid = b.x + b.width / 2, y = b.y + b.height / 2;
  const auto pressed = win.after(platform::ButtonPressed{platform::MouseButton::left, mid, y, {}, 1});
  ASSERT_EQ(pressed.size(), 1u);
  const auto* draft = column_message<features::features_column::FeatureDraft>(pressed[0]);
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->feature, "Gain");
  EXPECT_EQ(draft->text, "12");
  const auto released = win.after(platform::ButtonReleased{platform::MouseButton::left, mid, y, {}});
  ASSERT_EQ(released.size(), 1u);
  ASSERT_TRUE(column_message<features::features_column::SubmitFeature>(released[0]));
  EXPECT_EQ(column_message<features::features_column::SubmitFeature>(released[0])->feature, "Gain");
  // Pressing the shell itself (a screen reader's click) applies the draft.
  const auto clicked = win.after(platform::Request{gain.id, platform::Action::click});
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_TRUE(column_message<features::features_column::CommitFeature>(clicked[0]));
}

TEST(ExposureCard, ShowsForCamerasThatTakeItAndForAnyUnderAutomaticControl) {
  using C = camera_profile::CameraCapability;
  const std::vector<C> exposure{C::exposure}, none{};
  const auto_::AutoStatus status;
  struct Row {
    const auto_::AutoStatus* status;
    bool connected;
    CameraKind kind;
    const std::vector<C>* capabilities;
    bool shown;
  };
  for (const auto& r : {Row{nullptr, true, CameraKind::area_scan, &exposure, true},
                        Row{nullptr, true, CameraKind::microscope, &exposure, true},
                        Row{nullptr, true, CameraKind::area_scan, &none, false},
                        Row{nullptr, true, CameraKind::line_scan, &exposure, false},
                        Row{nullptr, false, CameraKind::area_scan, &exposure, false},
                        Row{&status, true, CameraKind::line_scan, &none, true}})
    EXPECT_EQ(exposure_section_shown(r.status, r.connected, r.kind, *r.capabilities), r.shown)
        << static_cast<int>(r.kind);
}

TEST(ExposureCard, AutoChangeLines) {
  const std::vector<FeatureInfo> features{{.name = "ExposureTime", .kind = "Float", .unit = "us"},
                                          {.name = "Gain", .kind = "Float", .unit = "dB"},
                                          {.name = "Other", .kind = "Float"}};
  struct Row {
    auto_::AutoChange change;
    const char* line;
  };
  for (const auto& r : {Row{{"10:00:01", "ExposureTime", json::Value(1000.0), json::Value(1500.0), ""},
                            "10:00:01 ExposureTime 1000 \u2192 1500 \u00B5s"},
                        Row{{"10:00:02", "Gain", std::nullopt, json::Value(2.5), ""}, "10:00:02 Gain \u2014 \u2192 2.5 dB"},
                        Row{{"10:00:03", "Other", json::Value(1), json::Value(2), ""}, "10:00:03 Other 1 \u2192 2"},
                        Row{{"10:00:04", "Unlisted", json::Value(1), json::Value(2), ""}, "10:00:04 Unlisted 1 \u2192 2"}})
    EXPECT_EQ(auto_change_line(r.change, features), r.line);
}

auto_::AutoStatus converging() {
  auto_::AutoStatus s;
  s.balance = 0.57;
  s.strategy = "software";
  s.state = "stable";
  s.exposure_us = 12345;
  s.gain_db = 2;
  s.notes = {"Frame rate limited by exposure"};
  s.changes = {{"10:00:01", "ExposureTime", json::Value(1000.0), json::Value(1500.0), "too dark"},
               {"10:00:02", "Gain", json::Value(0.0), json::Value(2.0), "still too dark"}};
  return s;
}

TEST(ExposureCard, AutomaticControlShowsItsBalanceDetailsNotesAndChanges) {
  Camera cam(sim_features());
  const auto status = converging();
  ExposureModel e;
  e.status = &status;
  e.balance_draft = 0.57;
  e.mode_position = 1;
  e.features = cam.features;
  cam.model.exposure = e;
  Open win(cam.model);
  auto s = show(cam.model);
  EXPECT_TRUE(s.has("Stable"));
  // Wrapped lines: read whole by the screen reader.
  EXPECT_TRUE(s.node("Rudivedava exposure \u00B7 12.3 ms \u00B7 2.0 dB"));
  EXPECT_TRUE(s.node("Frame rate limited by exposure"));
  EXPECT_TRUE(s.has("Auto changes (2)"));
  EXPECT_FALSE(s.node("10:00:02 Gain 0 \u2192 2 dB")) << "closed";
  const auto* bar = s.node("Exposure mode", platform::Role::radio_group);
  ASSERT_TRUE(bar);
  const auto* auto_option = s.node("Auto", platform::Role::radio_button);
  ASSERT_TRUE(auto_option);
  EXPECT_EQ(auto_option->selected, true);

  const auto balance = win.slider("Auto-exposure quality and frame-rate balance");
  EXPECT_EQ(balance.value, "57%");
  EXPECT_EQ(*balance.numeric, (platform::NumericValue{0.57, 0.0, 1.0, 0.01}));
  auto step = [&](platform::Action a) -> std::optional<double> {
    const auto sent = win.after(platform::Request{balance.id, a});
    const auto* set = sent.size() == 1 ? column_message<features::features_column::AutoTargetSet>(sent[0]) : nullptr;
    if (!set) return std::nullopt;
    return set->target;
  };
  EXPECT_EQ(step(platform::Action::increment), 0.58);
  EXPECT_EQ(step(platform::Action::decrement), 0.56);

  e.changes_open = true;
  e.changes_openness = 1;
  cam.model.exposure = e;
  s = show(cam.model);
  auto at = [&](std::string_view line) {
    return std::find_if(s.nodes.begin(), s.nodes.end(), [&](const platform::Node& n) { return n.label == line; });
  };
  const auto newest = at("10:00:02 Gain 0 \u2192 2 dB"), oldest = at("10:00:01 ExposureTime 1000 \u2192 1500 \u00B5s");
  ASSERT_NE(newest, s.nodes.end());
  ASSERT_NE(oldest, s.nodes.end());
  EXPECT_LT(newest, oldest) << "newest first";
  EXPECT_EQ(newest->description, "still too dark") << "its reason as the tooltip";
}

TEST(ExposureCard, WhileSwitchingNeitherModeSendsAnything) {
  Camera cam(sim_features());
  ExposureModel e;
  e.busy = e.switching = true;
  cam.model.exposure = e;
  Open win(cam.model);
  const auto s = show(cam.model);
  EXPECT_TRUE(s.has("Switching\u2026"));
  EXPECT_TRUE(s.node("Set exposure, gain and frame rate below, or choose Auto to have them tuned for you."));
  const auto* manual = s.node("Manual", platform::Role::radio_button);
  ASSERT_TRUE(manual);
  EXPECT_EQ(manual->selected, true);
  auto auto_option = [](Open& w) {
    for (const auto& n : w.nodes())
      if (n.role == platform::Role::radio_button && n.label == "Auto") return n.id;
    ADD_FAILURE() << "no Auto option";
    return std::uint64_t{0};
  };
  EXPECT_TRUE(win.after(platform::Request{auto_option(win), platform::Action::click}).empty());
  // Not busy, Auto asks for automatic control.
  e.busy = e.switching = false;
  cam.model.exposure = e;
  Open idle(cam.model);
  const auto sent = idle.after(platform::Request{auto_option(idle), platform::Action::click});
  ASSERT_EQ(sent.size(), 1u);
  const auto* set = column_message<features::features_column::SetAuto>(sent[0]);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->on);
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column

namespace rudivedava::gui::features::features_column {
namespace {

// What one press of the banner sent: its Stop, or its Take over of the camera.
std::optional<std::string> asked(const std::vector<Message>& sent) {
  if (sent.size() != 1) return std::nullopt;
  if (column_message<StopAssistantTask>(sent[0])) return "stop";
  if (const auto* t = column_message<TakeOverCamera>(sent[0])) return "take over " + t->camera;
  return std::nullopt;
}

TEST(AssistantBanner, ShowsOnlyWhileATaskWorksOnTheCameraAndTakesNoStrayReturn) {
  Camera cam(sim_features());
  EXPECT_FALSE(show(cam.model).node("AI agent is working on this camera")) << "no task, no banner";
  cam.model.assistant = AssistantBanner{"sim:7"};
  Open win(cam.model, {284, 900});
  const auto find = [&](std::string_view label, platform::Role role) -> std::optional<platform::Node> {
    for (const auto& n : win.nodes())
      if (n.label == label && n.role == role) return n;
    return std::nullopt;
  };
  EXPECT_TRUE(find("AI agent is working on this camera", platform::Role::label));
  const auto stop = find("Stop assistant task on this camera", platform::Role::button);
  const auto take = find("Take over this camera from the assistant", platform::Role::button);
  ASSERT_TRUE(stop);
  ASSERT_TRUE(take);
  EXPECT_EQ(asked(win.after(platform::Request{stop->id, platform::Action::click})), "stop");
  EXPECT_EQ(asked(win.after(platform::Request{take->id, platform::Action::click})), "take over sim:7");
  // From the keyboard: Return does nothing, Space presses.
  win.after(platform::Request{stop->id, platform::Action::focus});
  EXPECT_TRUE(win.after(platform::KeyPress{platform::NamedKey::enter}).empty());
  win.after(platform::KeyRelease{platform::NamedKey::enter});
  win.after(platform::KeyPress{platform::NamedKey::space});
  EXPECT_EQ(asked(win.after(platform::KeyRelease{platform::NamedKey::space})), "stop");
}

// A column whose search follows what is typed, as the window's update has it.
struct Searching final : runtime::Program {
  PanelModel& model;
  explicit Searching(PanelModel& m) : model(m) {}
  Task update(Message m) override {
    if (const auto* s = column_message<FeatureSearch>(m)) model.search = s->text;
    return {};
  }
  ui::Element<Message> view(WindowId) override { return ui::map(column_view(model), features_column_msg); }
  std::string title(WindowId) override { return "Features"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The banner goes while a search is typed (the task has ended): the search
// keeps the keyboard and the rest of the typing; it comes back (another
// task), and the typing goes on in the search.
TEST(AssistantBanner, ComingAndGoingAboveTheSearchLeavesTheTypingInIt) {
  Camera cam(sim_features());
  cam.model.assistant = AssistantBanner{"sim:0"};
  fixtures::OpenWindow<Searching> win({284, 900}, nullptr, cam.model);
  const auto field = [&]() -> std::optional<platform::Node> {
    for (const auto& n : win.nodes())
      if (n.role == platform::Role::text_input && n.label == "Search features") return n;
    return std::nullopt;
  };
  const auto type = [&](std::string_view text) {
    for (const char c : text) {
      const std::string t(1, c);
      win.shell.inject(win.w, platform::KeyPress{t, platform::PhysicalKey::unidentified, {}, t});
      win.pump();
    }
  };
  const auto search = field();
  ASSERT_TRUE(search);
  win.shell.inject(win.w, platform::Request{search->id, platform::Action::focus});
  win.pump();
  type("ga");
  // The next key's view pass is the first without the banner (or with it
  // again); the key after it must still reach the search.
  for (const bool banner : {false, true}) {
    cam.model.assistant = banner ? std::optional<AssistantBanner>(AssistantBanner{"sim:0"}) : std::nullopt;
    type(banner ? "ma" : "in");
    ASSERT_TRUE(field());
    EXPECT_TRUE(field()->focused) << (banner ? "banner back" : "banner gone");
  }
  EXPECT_EQ(cam.model.search, "gainma");
}

// The column's controls, and the exposure tools' toggles over the picture,
// for a camera browsed with one category open under manual exposure: each
// enabled where it acts and sending its message.
TEST(FeaturesColumnControls, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  Camera cam(sim_features());
  cam.model.open_categories = {"Image"};
  ExposureModel e;
  e.features = cam.features;
  cam.model.exposure = e;
  gui::testing::ControlReader reader(
      [&](const Palette&) { return ui::map(column_view(cam.model), features_column_msg); }, {284, 20000});
  const std::vector<Control> table = {
      {"Collapse all", Role::button, true, "FeaturesColumn.ExpandAll"},
      {"Refresh", Role::button, true, "FeaturesColumn.RefreshFeatures"},
      {"Save setup…", Role::button, true, "FeaturesColumn.OpenSetups"},
      {"Restore setup…", Role::button, true, "FeaturesColumn.OpenSetups"},
      {"Manual", Role::radio_button, true, "FeaturesColumn.SetAuto"},
      {"Auto", Role::radio_button, true, "FeaturesColumn.SetAuto"},
      {"Histogram", Role::button, true, "FeaturesColumn.ToggleHistogram"},
      {"Focus region", Role::button, true, "FeaturesColumn.ToggleFocusRegion"},
      {"Image", Role::button, true, "FeaturesColumn.ToggleCategory"},
      {"Reverse X", Role::check_box, true, "FeaturesColumn.SetFeature"},
      {"Acquisition", Role::button, true, "FeaturesColumn.ToggleCategory"},
      {"Device", Role::button, true, "FeaturesColumn.ToggleCategory"},
      {"Camera details", Role::button, true, "FeaturesColumn.ToggleCameraDetails"},
  };
  gui::testing::expect_controls(reader, table);

  // While a switch of automatic exposure runs, neither mode can be chosen.
  cam.model.exposure->busy = cam.model.exposure->switching = true;
  reader.refresh();
  auto switching = table;
  for (auto& row : switching)
    if (row.role == Role::radio_button) row = {row.label, row.role, false, ""};
  gui::testing::expect_controls(reader, switching);

  // Searching while the camera streams: the search's Clear and the
  // stream's own button.
  cam.model.open_categories.clear();
  cam.model.search = "acquisition start";
  cam.model.streaming = true;
  reader.refresh();
  gui::testing::expect_controls(reader,
                                std::vector<Control>{
                                    {"Clear search", Role::button, true, "FeaturesColumn.FeatureSearch"},
                                    {"Refresh", Role::button, true, "FeaturesColumn.RefreshFeatures"},
                                    {"Stop the stream", Role::button, true, "FeaturesColumn.ToggleStreaming"},
                                });
}

// A text field's edge says what its draft is: one that differs from the
// camera's value is edited (the accent), a refused one is in danger, and a
// draft equal to the value is no edit at all.
TEST(FeatureEditor, ATextFieldsEdgeSaysWhetherItsDraftIsEditedOrRefused) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  struct Case {
    const char* what;
    std::optional<std::string> draft;
    style::Border edge;
  };
  for (const auto& c : {Case{"edited", "5", {p.accent, 1, 6}}, Case{"refused", "99", {p.danger, 1.5f, 6}},
                        Case{"the camera's value typed again", "3.5", {p.border, 1, 6}},
                        Case{"no draft", std::nullopt, {p.border, 1, 6}}}) {
    SCOPED_TRACE(c.what);
    Camera cam(sim_features());
    cam.model.open_categories = {"Image"};
    if (c.draft) cam.model.drafts["Gain"] = *c.draft;
    const auto s = show(cam.model);
    for (const auto& [label, edge] : {std::pair{"Gain", c.edge}, std::pair{"Width", style::Border{p.border, 1, 6}}}) {
      const auto* field = s.node(label, platform::Role::text_input);
      ASSERT_TRUE(field) << label;
      const auto strokes = fixtures::Drawn::over(s.drawn.strokes, field->bounds);
      ASSERT_FALSE(strokes.empty()) << label;
      const auto& drawn = strokes.front().border;
      EXPECT_EQ((style::Border{drawn.color, drawn.width, drawn.radius}), edge) << label;
    }
  }
}

// A text feature's field and a feature's choice list keep 5 above and
// below their text and 8 at the sides.
TEST(FeatureEditor, TheTextFieldAndTheChoiceListKeepTheirRoomAroundTheText) {
  Camera cam({{.name = "DeviceUserID", .kind = "String", .value = "cam-1", .writable = true},
              {.name = "PixelFormat", .kind = "Enumeration", .value = "Mono8", .writable = true,
               .choices = {"Mono8", "Mono16"}}});
  const auto field_editor = feature_editor(cam.model, 0, editor_facts(cam.model, cam.features[0]));
  const auto* field = fixtures::find_widget<text_input::TextField<Msg>>(*field_editor, [](const auto&) { return true; });
  ASSERT_TRUE(field);
  EXPECT_EQ(fixtures::inset_of(*field), fixtures::inset(5, 8));
  const auto choice_editor = feature_editor(cam.model, 1, editor_facts(cam.model, cam.features[1]));
  using Choices = pick_list::Dropdown<std::string, Msg>;
  const auto* list = fixtures::find_widget<Choices>(*choice_editor, [](const auto&) { return true; });
  ASSERT_TRUE(list);
  EXPECT_EQ((fixtures::Inset{list->padding.vertical, list->padding.left(), list->padding.right()}),
            fixtures::inset(5, 8));
}

// An edited feature's Apply button keeps no room above and below its word
// and 8 at the sides.
TEST(FeatureEditor, TheApplyButtonKeepsItsRoomAroundItsWord) {
  Camera cam({{.name = "DeviceUserID", .kind = "String", .value = "cam-1", .writable = true}});
  cam.model.drafts["DeviceUserID"] = "cam-2";
  const auto editor = feature_editor(cam.model, 0, editor_facts(cam.model, cam.features[0]));
  fixtures::expect_button_room(*editor, "Apply", fixtures::inset(0, 8));
}


// A widget test: the text widget showing exactly these words.
auto showing(std::string_view words) {
  return [words](const ui::Widget<Msg>& w) {
    const auto* t = dynamic_cast<const ui::Text<Msg>*>(&w);
    return t && t->text() == words;
  };
}

// The column's compact links and group headers keep the room their looks
// give, and its body scrolls 4 under the 40-high title strip, 18 from the
// left and 20 from the right.
TEST(FeaturesColumn, TheLinksHeadersAndBodyKeepTheirRoom) {
  Camera cam(sim_features());
  const auto column = column_view(cam.model);
  const fixtures::Placed<Msg> laid(*column, {284, 2000});
  const auto field = fixtures::placed_bounds<Msg>(*column, laid, [](const ui::Widget<Msg>& w) {
    return dynamic_cast<const text_input::TextField<Msg>*>(&w) != nullptr;
  });
  ASSERT_TRUE(field);
  EXPECT_EQ(field->x, 18);
  EXPECT_EQ(field->y, 44);
  EXPECT_EQ(field->width, 246);
  for (const char* label : {"Expand all", "Refresh", "Save setup\u2026", "Restore setup\u2026"})
    fixtures::expect_button_room(*column, label, fixtures::inset(3, 8));
  // 3 above and below, none at the left, 6 at the right; the caret a glyph
  // at 11, the summary at 11.
  const auto* header = fixtures::button_labelled<Msg>(*column, "Camera details");
  ASSERT_TRUE(header);
  EXPECT_EQ(fixtures::inset_of(*header), (fixtures::Inset{3, 0, 6}));
  for (const char* words : {"\uE13A", "Area scan"}) {
    const auto* t = fixtures::text_showing<Msg>(*header, words);
    ASSERT_TRUE(t) << words;
    EXPECT_EQ(t->font().size, 11) << words;
  }
  // While the features are read again the word stands where Refresh
  // stood, in as much room.
  cam.model.refreshing = true;
  const auto busy = column_view(cam.model);
  const fixtures::Placed<Msg> busy_laid(*busy, {284, 2000});
  const auto* box = fixtures::box_around<Msg>(*busy, showing("Refreshing\u2026"));
  ASSERT_TRUE(box);
  EXPECT_EQ(fixtures::inset_of(*box), fixtures::inset(3, 8));
  // The connection badge stands above the scrolled body, 4 and 14 clear.
  cam.model.refreshing = false;
  cam.model.connection = gui::network::ConnectionStatus{"Packets arrive late", "Limited link", 1};
  const auto with_badge = column_view(cam.model);
  const auto* badge = fixtures::box_around<Msg>(*with_badge, [](const ui::Widget<Msg>& w) {
    const auto* b = dynamic_cast<const button::Button<Msg>*>(&w);
    return b && b->label == "GigE connection: Limited link. Open network report";
  });
  ASSERT_TRUE(badge);
  EXPECT_EQ(fixtures::inset_of(*badge), fixtures::inset(4, 14));
}

// The Camera details header's caret points right closed and down open, a
// turning drawn caret between; the header tells a screen reader it is
// expanded once past half way.
TEST(FeaturesColumn, TheCameraDetailsCaretTurnsWithTheCard) {
  Camera cam(sim_features());
  const struct {
    float openness;
    const char* glyph;  // none: the drawn caret
    bool expanded;
  } cases[] = {{0, "\uE13A", false}, {0.25f, nullptr, false}, {0.75f, nullptr, true}, {1, "\uE136", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openness);
    cam.model.camera_details_openness = c.openness;
    const auto column = column_view(cam.model);
    const fixtures::Placed<Msg> laid(*column, {284, 2000});  // the rows are built as they are laid
    const auto* header = fixtures::button_labelled<Msg>(*column, "Camera details");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->expanded, c.expanded);
    const auto* turning = fixtures::find_widget<ui::Canvas<Msg>>(*header, [](const auto&) { return true; });
    EXPECT_EQ(turning != nullptr, c.glyph == nullptr);
    for (const char* glyph : {"\uE13A", "\uE136"})
      EXPECT_EQ(fixtures::text_showing<Msg>(*header, glyph) != nullptr, c.glyph && std::string_view(c.glyph) == glyph)
          << glyph;
  }
}

// The editor's buttons keep 4 above and below and 10 at the sides, the
// check box's button 5 and 10; the stream button tells its key; a value
// that cannot change keeps 8 clear of the column's edge.
TEST(FeatureEditor, TheButtonsKeepTheirRoomAndTheStreamButtonTellsItsKey) {
  auto features = sim_features();
  features.push_back({.name = "TriggerSoftware", .kind = "Command", .writable = true});
  Camera cam(features);
  Camera scanner(sim_features(), CameraKind::document_scanner);
  scanner.model.scanner = true;
  const auto editor_of = [](const Camera& c, std::string_view name) {
    for (std::size_t i = 0; i < c.features.size(); ++i)
      if (c.features[i].name == name) return feature_editor(c.model, i, editor_facts(c.model, c.features[i]));
    return ui::Element<Msg>{};
  };
  const auto button_showing = [](const ui::Widget<Msg>& root, std::string_view words) {
    return fixtures::find_widget<button::Button<Msg>>(
        root, [words](const auto& b) { return fixtures::holds<Msg>(b, showing(words)); });
  };
  struct Case {
    const Camera* camera;
    const char* feature;
    const char* words;
  };
  for (const Case& c : {Case{&cam, "AcquisitionStart", "Start"}, Case{&cam, "AcquisitionStop", "Stop stream"},
                        Case{&cam, "TriggerSoftware", "Execute"}, Case{&scanner, "AcquisitionStart", "Scan & save"}}) {
    const auto editor = editor_of(*c.camera, c.feature);
    ASSERT_TRUE(editor) << c.feature;
    const auto* b = button_showing(*editor, c.words);
    ASSERT_TRUE(b) << c.words;
    EXPECT_EQ(fixtures::inset_of(*b), fixtures::inset(4, 10)) << c.words;
  }
  const auto start = editor_of(cam, "AcquisitionStart");
  EXPECT_EQ(fixtures::button_tip<Msg>(*start, "Start the stream"),
            keys::hint(keys::Action::toggle_streaming, "Start the stream", keys::linux_platform));
  const auto box = editor_of(cam, "ReverseX");
  const auto* check = fixtures::find_widget<button::Button<Msg>>(
      *box, [](const auto& b) { return b.role == platform::Role::check_box; });
  ASSERT_TRUE(check);
  EXPECT_EQ(fixtures::inset_of(*check), fixtures::inset(5, 10));
  // Checked, it is the shared check box: the check box style's accent fill
  // and the icon font's check glyph, as the Settings rows draw it.
  auto on_features = sim_features();
  for (auto& f : on_features)
    if (f.name == "ReverseX") f.value = true;
  Camera reversed(on_features);
  const auto on = editor_of(reversed, "ReverseX");
  const auto drawn = fixtures::check_box_drawn<Msg>(*on, {246, 200}, *check->label, false);
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  ASSERT_EQ(drawn.marks.size(), 1u) << "the check glyph";
  EXPECT_EQ(drawn.marks[0].font.family, platform::FontFamily::icons);
  ASSERT_EQ(drawn.frames.size(), 1u);
  EXPECT_EQ(drawn.frames[0].border.color, p.accent_fill);
  EXPECT_EQ(drawn.frames[0].border.width, 1.5f);
  const auto fixed = editor_of(cam, "DeviceModelName");
  const fixtures::Placed<Msg> fixed_laid(*fixed, {246, 200});
  const auto value = fixtures::placed_bounds<Msg>(*fixed, fixed_laid, showing("Pattern camera"));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->x + value->width, 246 - 8);
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
