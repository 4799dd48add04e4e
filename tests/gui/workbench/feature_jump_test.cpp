// The exposure link of the picture tools takes the person to the setting
// that governs brightness: the Features column opens on it with its
// category expanded (in full when the feature stands past the first 80
// rows), its row marked, and the keyboard in its input, scrolled into view;
// without an input the keyboard stays in the search. Depth and thermal
// cameras keep no exposure setting among their quick controls, so the jump
// has to open the category there.
#include <gtest/gtest.h>

#include "camera/camera.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using camera_profile::CameraKind;

// A simulated camera of that selector as the session lists it: the
// features a real one reads, then `extra`.
session::CameraSnapshot simulated(const char* selector, std::vector<genicam::FeatureInfo> extra) {
  camera::Camera c = camera::Camera::open_with_login(rdv_fixtures::families(), selector, {}, std::chrono::seconds(5),
                                                     std::nullopt, rdv_fixtures::settings());
  session::CameraSnapshot s;
  s.info = c.info();
  auto list = c.features();
  list.insert(list.end(), extra.begin(), extra.end());
  s.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
  return s;
}

genicam::FeatureInfo exposure_auto(const char* mode) {
  return {
      .name = "ExposureAuto", .kind = "Enumeration", .value = mode, .writable = true, .choices = {"Off", "Continuous"}};
}

genicam::FeatureInfo exposure_time(std::string name = "ExposureTime") {
  return {.name = std::move(name), .kind = "Float", .value = 10000.0, .writable = true, .unit = "us", .min = 10,
          .max = 1'000'000};
}

genicam::FeatureInfo gain(bool writable) {
  return {.name = "Gain", .kind = "Float", .value = 0.0, .writable = writable};
}

// Where the walk found the focused widget, and the Features column's
// scrolled area.
struct Found final : Operation {
  std::optional<WidgetId> focused;
  std::optional<Rect> focused_at, inspector;
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override {
    if (!f.is_focused()) return;
    focused = id;
    focused_at = r;
  }
  void scrollable(std::optional<WidgetId> id, const Rect& r, Size, Point, const std::function<void(Point)>&) override {
    if (id == ui::named_id("inspector")) inspector = r;
  }
};

struct Jump : Rig {
  Workbench w;
  explicit Jump(session::CameraSnapshot camera) : w(start(std::move(camera))) {}
  Workbench start(session::CameraSnapshot camera) {
    stub->state.active_camera = camera.info.id;
    stub->state.cameras = {std::move(camera)};
    Workbench b = boot();
    tick(b);
    return b;
  }
  // The jump asked, its task run on the window as it is drawn then, and
  // the window drawn twice more (the rows around the new place measured):
  // what holds the keyboard and where.
  Found jump(Task& task) {
    task = w.update_window(picture_tools_msg(features::picture_tools::ExposureFeature{}));
    Drawn d(w);
    for (const auto& o : task.operations()) {
      auto op = o.make();
      d.root->operate(d.tree, d.node, *op, *d.ctx);
    }
    for (int pass = 0; pass < 2; ++pass) d.node = ui::layout_root(*d.root, d.tree, w.layout->window_size, *d.ctx);
    Found found;
    d.root->operate(d.tree, d.node, found, *d.ctx);
    return found;
  }
};

TEST(ExposureJump, OpensTheFeaturesCategoryMarksItsRowAndGivesItsInputTheKeyboard) {
  struct Case {
    const char* what;
    const char* selector;
    std::function<std::vector<genicam::FeatureInfo>()> extra;
    std::optional<std::string> jumped;  // the feature, none: nothing happens
    std::string focus;                  // the widget that takes the keyboard
    bool in_full = false;               // its category listed in full
  };
  const auto eighty_before = [] {
    // Acquisition features that stand before the exposure time in their category.
    std::vector<genicam::FeatureInfo> list;
    for (int i = 0; i < 80; ++i)
      list.push_back(
          {.name = "AcquisitionMode" + std::to_string(100 + i), .kind = "Integer", .value = i, .writable = true});
    list.push_back(exposure_time());
    return list;
  };
  const std::vector<Case> cases{
      {"automatic exposure running", "sim:depth",
       [] { return std::vector{exposure_auto("Continuous"), exposure_time()}; }, "ExposureAuto",
       "feature:ExposureAuto"},
      {"automatic exposure off", "sim:depth", [] { return std::vector{exposure_auto("Off"), exposure_time()}; },
       "ExposureTime", "feature:ExposureTime"},
      {"only the older exposure name and gain", "sim:thermal",
       [] { return std::vector{gain(true), exposure_time("ExposureTimeAbs")}; },
       "ExposureTimeAbs", "feature:ExposureTimeAbs"},
      {"the 81st row of its category", "sim:depth", eighty_before, "ExposureTime", "feature:ExposureTime", true},
      {"an exposure the camera could not read has no input: the search keeps the keyboard", "sim:thermal",
       [] {
         auto f = exposure_time();
         f.error = "read failed";
         return std::vector{f};
       },
       "ExposureTime", "feature-search"},
      {"a read-only gain and no exposure: nothing happens", "sim:depth",
       [] { return std::vector{gain(false)}; },
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Jump r(simulated(c.selector, c.extra()));
    ASSERT_NE(Inside::selected_camera(r.w), nullptr);
    const CameraKind kind = Inside::selected_camera(r.w)->info.profile.kind;
    ASSERT_TRUE(kind == CameraKind::depth || kind == CameraKind::thermal) << "no exposure among its quick controls";
    auto& column = *r.w.features_column;
    column.feature_search = "gain";
    Task task;
    const Found found = r.jump(task);

    if (!c.jumped) {
      EXPECT_TRUE(task.empty());
      EXPECT_EQ(column.feature_search, "gain") << "the search is left as it was";
      EXPECT_TRUE(column.open_categories.empty());
      EXPECT_TRUE(column.feature_highlights.marks.empty());
      continue;
    }
    EXPECT_TRUE(column.feature_search.empty());
    EXPECT_EQ(column.open_categories, std::set<std::string>{"Acquisition"});
    EXPECT_EQ(column.shown_more.contains("Acquisition"), c.in_full);
    EXPECT_EQ(column.feature_highlights.marks, (std::map<std::string, Instant>{{*c.jumped, r.w.now}}));
    EXPECT_TRUE(r.w.prefs.inspector_open);
    ASSERT_TRUE(found.focused) << "nothing holds the keyboard";
    EXPECT_EQ(*found.focused, ui::named_id(c.focus));
    ASSERT_TRUE(found.focused_at && found.inspector);
    EXPECT_GE(found.focused_at->y, found.inspector->y);
    EXPECT_LE(found.focused_at->bottom(), found.inspector->bottom()) << "out of sight in the Features column";
  }
}

// What is typed after the jump replaces the exposure's value: "500" over
// 10,000 µs is 500, never 50,010,000.
TEST(ExposureJump, TypingAfterTheJumpReplacesTheValue) {
  Jump r(simulated("sim:depth", {exposure_auto("Off"), exposure_time()}));
  Task task = r.w.update_window(picture_tools_msg(features::picture_tools::ExposureFeature{}));
  Drawn d(r.w);
  d.run(task);
  const auto pass = [&] { d.again(r.w); };
  pass();
  for (const char c : std::string("500")) {
    const std::string t(1, c);
    auto out = d.root->update(d.tree, platform::KeyPress{t, platform::PhysicalKey::unidentified, {}, t}, d.node,
                              *d.ctx, false);
    for (auto& m : out.published) r.w.update_window(std::move(m));
    pass();
  }
  EXPECT_EQ(r.w.features_column->feature_drafts["ExposureTime"], "500");
}

// With the Quick Command in front, its request field has the keyboard: the
// exposure field behind it, which the jump focused, shows no focused edge,
// selection or caret (it looks as it does unfocused), so one field shows
// where the typing goes; it keeps its focus for when the sheet closes.
TEST(ExposureJump, UnderTheQuickCommandTheFieldItFocusedShowsNoFocus) {
  rdv_fixtures::TempDir dir{"rdv-gui-jump-quick"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  Jump r(simulated("sim:depth", {exposure_auto("Off"), exposure_time()}));
  r.w.update_window(msg::MainWindowResized{1280, 840});
  r.w.update_window(msg::WindowFocused{r.w.window});  // the active palette: a focused field's accent edge
  const Task jump = r.w.update_window(picture_tools_msg(features::picture_tools::ExposureFeature{}));
  Drawn d(r.w);
  const auto pass = [&] { d.again(r.w); };
  d.run(jump);
  r.clock += std::chrono::seconds(2);  // the Features column slid open
  r.tick(r.w);
  for (int i = 0; i < 3; ++i) pass();  // the rows around the field measured, the field in view
  Found jumped;
  d.root->operate(d.tree, d.node, jumped, *d.ctx);
  const WidgetId exposure = ui::named_id("feature:ExposureTime");
  ASSERT_EQ(jumped.focused, exposure);
  const Rect at = *jumped.focused_at;
  const Rect region{at.x - 2, at.y - 2, at.width + 4, at.height + 4};  // its edge on whole pixels
  const auto look = [&] {
    platform::fake::Renderer out;
    d.root->draw(d.tree, d.node, *d.ctx, out);
    return out.drawn_within(region);
  };
  FocusById nobody(ui::named_id("no-such-field"));
  d.root->operate(d.tree, d.node, nobody, *d.ctx);
  const auto unfocused = look();
  FocusById focus(exposure);
  d.root->operate(d.tree, d.node, focus, *d.ctx);
  const auto focused = look();
  ASSERT_NE(focused, unfocused) << "the focused field shows nothing to hide";

  const Task opened = r.w.update_window(assistant_msg(features::assistant::ShowPanel{true}));
  ASSERT_TRUE(assistant_panel_open(r.w));
  pass();
  d.run(opened);
  pass();
  Found now;
  d.root->operate(d.tree, d.node, now, *d.ctx);
  EXPECT_EQ(now.focused, ui::named_id(features::assistant::quick::kPromptWidget)) << "the sheet has the keyboard";
  EXPECT_EQ(look(), unfocused) << "the exposure field behind the sheet still looks focused";

  r.w.update_window(assistant_msg(features::assistant::ShowPanel{false}));
  pass();
  Found after;
  d.root->operate(d.tree, d.node, after, *d.ctx);
  EXPECT_EQ(after.focused, exposure) << "the field behind kept its focus";
}

// The jump's mark fades while the window keeps drawing, but not in Efficient
// mode, where no animation keeps the window drawing.
TEST(ExposureJump, TheMarkKeepsTheWindowDrawingExceptInEfficientMode) {
  Jump r(simulated("sim:depth", {exposure_auto("Off"), exposure_time()}));
  r.w.update_window(picture_tools_msg(features::picture_tools::ExposureFeature{}));
  ASSERT_FALSE(r.w.features_column->feature_highlights.marks.empty());
  EXPECT_TRUE(r.w.animating());
  r.w.update_window(settings_msg(
      features::settings_window::SetPerformance{static_cast<std::uint8_t>(prefs::Performance::efficient)}));
  ASSERT_TRUE(efficient(r.w));
  EXPECT_FALSE(r.w.animating());
}

}  // namespace
}  // namespace rudivedava::gui
