// The layout's update on its own state: which panel each toggle opens or
// closes in a wide and a narrow window, with and without a camera, what it
// asks of the preferences, the fields it focuses when one is asked for,
// and how the body's animations and the stage
// controls follow the flags.
#include "gui/features/layout/layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::layout {
namespace {

using namespace std::chrono_literals;

// What an update asked of the window, the last word on each flag.
struct Asked {
  std::optional<bool> sidebar_open, inspector_open;
  std::optional<std::uint8_t> tab;
  bool close_guide = false;
  bool copy_log = false;
};

Asked asked(const Update& u) {
  Asked a;
  for (const auto& e : u.events)
    match::match(
        e, [&](const SidebarOpen& s) { a.sidebar_open = s.open; },
        [&](const InspectorOpen& i) { a.inspector_open = i.open; }, [&](const TabChosen& t) { a.tab = t.tab; },
        [&](const events::CloseGuide&) { a.close_guide = true; }, [&](const LogCopyAsked&) { a.copy_log = true; });
  return a;
}

struct Fixture {
  State state;
  Panels panels{.wide = false, .camera = true, .sidebar_open = false, .inspector_open = false};
  Instant now = Instant{} + 100s;
  Motion motion;
  // The preferences as the window keeps them, set from what is said, and
  // the window's pass after the message.
  Asked operator()(const Msg& m) {
    const Asked said = asked(update(state, m, {panels, now, motion}));
    if (said.sidebar_open) panels.sidebar_open = *said.sidebar_open;
    if (said.inspector_open) panels.inspector_open = *said.inspector_open;
    settle(0ms);
    return said;
  }
  bool sidebar() const { return sidebar_visible(state, panels); }
  bool inspector() const { return inspector_visible(state, panels); }
  void settle(std::chrono::milliseconds by) {
    now += by;
    retarget(state, panels, panels.camera, now, [this] { return motion; });
  }
  gui::stage::Animations body() const { return animations(state, now, motion); }
};

TEST(LayoutUpdate, TogglesOpenAndCloseThePanelsByWidthAndCamera) {
  struct Case {
    std::string name;
    bool wide, camera;
    std::function<void(Fixture&)> before;
    Msg message;
    bool sidebar, inspector;              // shown after
    std::optional<bool> said_sidebar, said_inspector;  // the preferences asked for
  };
  const auto none = [](Fixture&) {};
  const std::vector<Case> cases = {
      {"narrow: the sidebar opens", false, true, none, ShowSidebar{}, true, false, {}, {}},
      {"narrow: one slide-over at a time", false, true, [](Fixture& f) { f.state.inspector_open_narrow = true; },
       ShowSidebar{}, true, false, {}, {}},
      {"narrow: the open sidebar closes", false, true, [](Fixture& f) { f.state.sidebar_open_narrow = true; },
       ShowSidebar{}, false, false, {}, {}},
      {"narrow: the inspector takes the sidebar's place", false, true,
       [](Fixture& f) { f.state.sidebar_open_narrow = true; }, ShowInspector{}, false, true, {}, {}},
      {"wide: the sidebar is the preferences'", true, true, none, ShowSidebar{}, true, false, true, {}},
      {"wide: the open sidebar closes in the preferences", true, true,
       [](Fixture& f) { f.panels.sidebar_open = true; }, ShowSidebar{}, false, false, false, {}},
      {"wide: both panels show at once", true, true, [](Fixture& f) { f.panels.sidebar_open = true; },
       ShowInspector{}, true, true, {}, true},
      {"wide: the open inspector closes", true, true, [](Fixture& f) { f.panels.inspector_open = true; },
       ShowInspector{}, false, false, {}, false},
      {"no camera: the sidebar opens as forced", true, false, none, ShowSidebar{}, true, false, true, {}},
      {"no camera: the forced sidebar closes, the wide flag kept", true, false,
       [](Fixture& f) {
         f.panels.sidebar_open = true;
         f.state.sidebar_forced = true;
       },
       ShowSidebar{}, false, false, {}, {}},
      {"no camera: the inspector's flag is set, shown once a camera is", false, false, none, ShowInspector{}, false,
       false, {}, {}},
      {"image only: a toggle brings the panels back", true, true,
       [](Fixture& f) {
         f.panels.sidebar_open = true;
         f.state.image_only = true;
       },
       ShowSidebar{}, true, false, true, {}},
      {"a panel asked for opens, open or not", false, true, [](Fixture& f) { f.state.sidebar_open_narrow = true; },
       OpenPanel{0}, true, false, {}, {}},
      {"held for the assistant: open without a camera", false, false, none, HoldSidebar{}, true, false, true, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panels.wide = c.wide;
    f.panels.camera = c.camera;
    c.before(f);
    const Asked said = f(c.message);
    EXPECT_EQ(f.sidebar(), c.sidebar) << c.name;
    EXPECT_EQ(f.inspector(), c.inspector) << c.name;
    EXPECT_EQ(said.sidebar_open, c.said_sidebar) << c.name;
    EXPECT_EQ(said.inspector_open, c.said_inspector) << c.name;
    EXPECT_FALSE(f.state.image_only) << c.name;
  }
  // The inspector's flag set without a camera shows once one is selected.
  Fixture f;
  f.panels.camera = false;
  f(ShowInspector{});
  EXPECT_TRUE(f.state.inspector_open_narrow);
  f.panels.camera = true;
  EXPECT_TRUE(f.inspector());
}

// The named control the task's operation focuses, and whether it selects
// the text of a field it focuses; none focused: empty.
std::pair<std::string, bool> focused_field(const BasicTask<Msg>& task) {
  struct Field final : Focusable {
    bool focused = false;
    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
  };
  struct Editing final : TextEditing {
    bool selected = false;
    void select_all() override { selected = true; }
    void cursor_to_end() override {}
  };
  if (task.operations().size() != 1) return {};
  const auto operation = task.operations()[0].make();
  std::string name;
  bool selects = false;
  for (const std::string_view field :
       {"inspector-tab-0", "inspector-tab-1", "feature-search", "number:Count", "connect-address"}) {
    Field f;
    Editing e;
    operation->focusable(ui::named_id(field), {}, f);
    // The tabs are buttons: only the fields offer their text.
    if (!field.starts_with("inspector-tab")) operation->custom(ui::named_id(field), {}, static_cast<TextEditing*>(&e));
    if (f.focused) name = field, selects = e.selected;
  }
  return {name, selects};
}

TEST(LayoutUpdate, AFieldAskedForBringsItsPanelBackAndTakesTheFocus) {
  struct Case {
    Msg message;
    bool wide;
    std::optional<std::uint8_t> tab;  // the preferences' tab asked for
    bool close_guide;
    bool sidebar, inspector;  // shown after
    std::string field;        // focused
    bool selects;             // its text selected
  };
  const std::vector<Case> cases = {
      {SelectPanel{1}, false, 1, false, false, false, "", false},
      {OpenPanel{1}, false, 1, false, true, false, "inspector-tab-1", false},
      {OpenPanel{7}, true, 7, false, true, false, "inspector-tab-0", false},  // any other tab is the capture panel
      {ShowCameraFeatures{}, false, {}, false, false, true, "feature-search", true},
      {ShowCameraFeatures{}, true, {}, false, false, true, "feature-search", true},
      {FocusFrameCount{}, false, 0, true, true, false, "number:Count", true},
      {FocusFrameCount{}, true, 0, true, true, false, "number:Count", true},
      {FocusConnect{}, false, {}, true, false, false, "connect-address", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panels.wide = c.wide;
    f.state.image_only = true;
    auto u = update(f.state, c.message, {f.panels, f.now, f.motion});
    const std::string name(name_of(c.message));
    const Asked said = asked(u);
    if (said.sidebar_open) f.panels.sidebar_open = *said.sidebar_open;
    if (said.inspector_open) f.panels.inspector_open = *said.inspector_open;
    EXPECT_EQ(said.tab, c.tab) << name;
    EXPECT_EQ(said.close_guide, c.close_guide) << name;
    EXPECT_EQ(f.state.image_only, std::holds_alternative<SelectPanel>(c.message)) << name;
    if (std::holds_alternative<SelectPanel>(c.message)) f.state.image_only = false;
    EXPECT_EQ(f.sidebar(), c.sidebar) << name;
    EXPECT_EQ(f.inspector(), c.inspector) << name;
    EXPECT_EQ(focused_field(u.task), std::make_pair(c.field, c.selects)) << name;
  }
}

TEST(LayoutUpdate, ImageOnlyAndTheDrawerGiveWayToEachOther) {
  Fixture f;
  f.panels.sidebar_open = f.panels.wide = true;
  f(ToggleImageOnly{});
  EXPECT_TRUE(f.state.image_only);
  EXPECT_FALSE(f.sidebar());
  EXPECT_FALSE(inspector_set(f.state, f.panels));
  EXPECT_EQ(f.state.panels_hidden_at, f.now);
  EXPECT_EQ(f.state.pointer_instant, f.now);  // the controls show for a while
  // The drawer opened on a camera's entries brings the panels back.
  f(ShowErrorInActivity{"cam"});
  EXPECT_FALSE(f.state.image_only);
  EXPECT_TRUE(f.state.activity_open);
  EXPECT_EQ(f.state.activity_camera, "cam");
  // Closed, it forgets the camera; opened plainly it marks none.
  f(ToggleActivity{});
  EXPECT_FALSE(f.state.activity_open);
  EXPECT_EQ(f.state.activity_camera, std::nullopt);
  f(ToggleImageOnly{});
  f(ShowActivity{});
  EXPECT_TRUE(f.state.activity_open);
  EXPECT_FALSE(f.state.image_only);
  EXPECT_EQ(f.state.activity_camera, std::nullopt);
  // Its Copy log is the window's to carry out; the drawer stays open.
  EXPECT_TRUE(f(CopyActivityLog{}).copy_log);
  EXPECT_TRUE(f.state.activity_open);
}

TEST(LayoutUpdate, EscapeAndWideningPutTheSlideOversAway) {
  Fixture f;
  f.state.image_only = true;
  f.state.sidebar_open_narrow = true;
  f(ClosePanels{});  // image only ends first
  EXPECT_FALSE(f.state.image_only);
  EXPECT_TRUE(f.state.sidebar_open_narrow);
  f(ClosePanels{});
  EXPECT_FALSE(f.state.sidebar_open_narrow);
  // A narrow window keeps its slide-over as it resizes; one that turns
  // wide starts them closed next time.
  f.state.inspector_open_narrow = true;
  f(Resized{{1079.9f, 700}});
  EXPECT_FALSE(wide(f.state));
  EXPECT_TRUE(f.state.inspector_open_narrow);
  f(Resized{{1080, 700}});
  EXPECT_TRUE(wide(f.state));
  EXPECT_FALSE(f.state.inspector_open_narrow);
  EXPECT_FALSE(f.state.sidebar_open_narrow);
  EXPECT_EQ(f.state.window_size, (Size{1080, 700}));
}

TEST(LayoutUpdate, TheWindowsChromeFollowsWhatThePlatformSays) {
  constexpr WindowId kMain = 1, kSettings = 2, kOther = 9;
  Fixture f;
  const auto said = [&](const Msg& m, std::optional<WindowId> settings) {
    update(f.state, m, {f.panels, f.now, f.motion, kMain, settings});
  };
  // The focus moving between the two windows may report the gain first:
  // the loss of the other one then leaves the focus where it went.
  said(Focused{kMain}, kSettings);
  said(Focused{kSettings}, kSettings);
  said(Unfocused{kMain}, kSettings);
  EXPECT_TRUE(f.state.focused);
  EXPECT_EQ(f.state.focused_window, kSettings);
  said(Unfocused{kSettings}, kSettings);
  EXPECT_FALSE(f.state.focused);
  EXPECT_EQ(f.state.focused_window, std::nullopt);
  // With one window every loss counts.
  said(Focused{kMain}, std::nullopt);
  said(Unfocused{kOther}, std::nullopt);
  EXPECT_FALSE(f.state.focused);

  // An unknown occlusion keeps the last known one.
  said(Occluded{true}, std::nullopt);
  said(Occluded{std::nullopt}, std::nullopt);
  EXPECT_TRUE(f.state.window_hidden);
  said(Appearance{true}, std::nullopt);
  EXPECT_TRUE(f.state.system_dark);

  // The display's refresh is kept between 240 Hz and about 30 Hz; an
  // unknown one keeps what was known.
  const std::vector<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> refreshes = {
      {16'666'667ns, 16'666'667ns}, {1'000'000ns, 4'167'000ns}, {100'000'000ns, 34'000'000ns}};
  for (const auto& [told, kept] : refreshes) {
    said(DisplayRefresh{told}, std::nullopt);
    EXPECT_EQ(f.state.display_interval, kept) << told.count();
  }
  said(DisplayRefresh{std::nullopt}, std::nullopt);
  EXPECT_EQ(f.state.display_interval, 34'000'000ns);

  // Scales are kept for the workbench's own windows, and go with a closed one.
  said(Scaled{kMain, 2}, kSettings);
  said(Scaled{kSettings, 1.5f}, kSettings);
  said(Scaled{kOther, 3}, kSettings);
  EXPECT_EQ(f.state.window_scales, (std::map<WindowId, float>{{kMain, 2}, {kSettings, 1.5f}}));
  said(Focused{kSettings}, kSettings);
  said(WindowClosed{kSettings}, std::nullopt);
  EXPECT_EQ(f.state.window_scales, (std::map<WindowId, float>{{kMain, 2}}));
  EXPECT_EQ(f.state.focused_window, std::nullopt);
}

TEST(LayoutUpdate, TheBodyGlidesToWhatThePanelFlagsAsk) {
  Fixture f;
  f.panels.camera = false;
  f.settle(0ms);
  // A camera arriving reveals the stage from nothing.
  f.panels.camera = true;
  f.settle(0ms);
  EXPECT_FLOAT_EQ(f.body().reveal, 0);
  f.settle(1s);
  EXPECT_FLOAT_EQ(f.body().reveal, 1);
  EXPECT_FALSE(animating(f.state, f.now, f.motion));

  // Hiding the panels takes the toolbar away and hints how to get them
  // back, for two seconds.
  f(ToggleImageOnly{});
  f.settle(500ms);
  EXPECT_FLOAT_EQ(f.body().chrome, 0);
  EXPECT_FLOAT_EQ(f.body().hint, 1);
  f.settle(1600ms);
  f.settle(1s);
  EXPECT_FLOAT_EQ(f.body().hint, 0);

  // The drawer and a panel glide open; the settled values are their ends.
  f(ShowActivity{});
  f(ShowInspector{});
  f.settle(10ms);
  EXPECT_TRUE(animating(f.state, f.now, f.motion));
  EXPECT_TRUE(f.body().features_opening);
  const auto settled = animations(f.state, f.now, f.motion, true);
  EXPECT_FLOAT_EQ(settled.activity, 1);
  EXPECT_FLOAT_EQ(settled.features, 1);
  EXPECT_FLOAT_EQ(settled.chrome, 1);
  EXPECT_LT(f.body().activity, 1);
  // The Features column needs a camera in the snapshot.
  retarget(f.state, f.panels, false, f.now, [&] { return f.motion; });
  EXPECT_FALSE(f.body().features_opening);

  // Without animations the body jumps to its end state.
  Fixture still;
  still.motion.efficient = true;
  still(ToggleActivity{});
  still.settle(0ms);
  EXPECT_FLOAT_EQ(still.body().activity, 1);
  EXPECT_FALSE(still.body().moving);
}

TEST(LayoutUpdate, ControlsFadeTwoSecondsAfterThePointerRests) {
  Fixture f;
  show_controls(f.state, f.now);
  const auto pass = [&](std::chrono::milliseconds by) {
    f.now += by;
    fade_controls(f.state, f.now, [&] { return f.motion; });
    return animated_value(f.state.controls_anim, f.now, f.motion);
  };
  EXPECT_FLOAT_EQ(pass(1900ms), 1);
  pass(100ms);
  EXPECT_TRUE(animating(f.state, f.now, f.motion));
  EXPECT_FLOAT_EQ(pass(1s), 0);
  EXPECT_FALSE(animating(f.state, f.now, f.motion));
  // The pointer brings them back, and its reports are kept to two a second.
  f(PointerActivity{});
  EXPECT_FALSE(pointer_throttle_passed(f.state, f.now));
  EXPECT_FLOAT_EQ(pass(500ms), 1);
  EXPECT_TRUE(pointer_throttle_passed(f.state, f.now));
  // Resting on the controls keeps them however long; off them they go
  // two seconds after the pointer last moved.
  f(ControlsHovered{true});
  EXPECT_FLOAT_EQ(pass(10s), 1);
  f(ControlsHovered{false});
  pass(0ms);
  EXPECT_FLOAT_EQ(pass(1s), 0);
  // A camera gone takes its controls from under the pointer.
  f(ControlsHovered{true});
  retarget(f.state, f.panels, false, f.now, [&] { return f.motion; });
  pass(0ms);
  EXPECT_FLOAT_EQ(pass(1s), 0);
}

}  // namespace
}  // namespace rudivedava::gui::features::layout
