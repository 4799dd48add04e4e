// Where the window body puts its pieces: panels beside the centre in a wide
// window and over it in a narrow one, the drawer and the toolbar shrinking
// with the hidden panels, and the hint only while it can be seen.
#include "gui/workbench/stage/stage_layout.hpp"

#include <gtest/gtest.h>

#include <map>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::stage {
namespace {

// Height of the window in each layout here; the expected stage heights are what remains of these
// 800 points.
constexpr float kHeight = 800;

// Stands in for a piece of the body. It fills whatever room it is offered, so the box recorded
// under its name is the room the body gave it.
ui::Element<Message> marked(std::string_view name) {
  auto c = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill()));
  c->width = ui::Length::fill();
  c->height = ui::Length::fill();
  c->id = ui::named_id(name);
  return c;
}

// Unlike `marked`, this takes its height from its content, a space of fixed `kToolbarHeight`. A
// toolbar that was squeezed instead of clipped would therefore show up as a smaller box.
ui::Element<Message> toolbar() {
  auto c = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fixed(kToolbarHeight)));
  c->width = ui::Length::fill();
  c->id = ui::named_id("toolbar");
  return c;
}

// Collects where the named pieces ended up and which texts were visited. A piece the body left out
// has no entry in `boxes`, so tests use `count` for pieces that may be missing and `at` for those
// that must be there.
struct Found final : Operation {
  std::map<std::string, Rect> boxes;
  std::vector<std::string> texts;
  void container(std::optional<WidgetId> id, const Rect& r) override {
    for (const char* name : {"side", "feat", "stage", "drawer", "toolbar"})
      if (id == ui::named_id(name)) boxes[name] = r;
  }
  void text(std::optional<WidgetId>, const Rect&, std::string_view t) override { texts.emplace_back(t); }
};

// Builds the body, lays it out on the fake shaper and walks the result with `Found`. The drawer
// and toolbar slots are filled on every call, so their absence from the result comes from the
// animations; the panel slots can be left empty with `with_panels`.
Found lay_out(float width, const Animations& a, bool with_panels = true) {
  Slots slots;
  if (with_panels) {
    slots.sidebar = marked("side");
    slots.features = marked("feat");
  }
  slots.activity = marked("drawer");
  slots.toolbar = toolbar();
  const auto& theme = style::themes()[1];
  // The body picks its arrangement from `width`, and `layout_root` below gets the same width as
  // the room to fill. The two have to agree, or the right panel and the stage would be measured
  // against another window.
  auto root = body(width, a, std::move(slots), marked("stage"), Palette::from(theme));
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, theme};
  ui::Tree tree;
  auto node = ui::layout_root(*root, tree, {width, kHeight}, ctx);
  Found f;
  root->operate(tree, node, f, ctx);
  return f;
}

// Both panels fully out. The other animations keep their defaults, which show the toolbar at full
// height and give the drawer no room.
Animations open_panels() {
  Animations a;
  a.sidebar = a.features = 1;
  a.sidebar_opening = a.features_opening = true;
  return a;
}

TEST(Body, WideWindowsPutPanelsBesideTheStageNarrowOnesOverIt) {
  const Found wide = lay_out(1080, open_panels());
  // Beside the stage the panels run the full window height, so the toolbar takes its height from
  // the centre column alone.
  EXPECT_EQ(wide.boxes.at("side"), (Rect{0, 0, kPanelWidth, kHeight}));
  EXPECT_EQ(wide.boxes.at("feat"), (Rect{1080 - kPanelWidth, 0, kPanelWidth, kHeight}));
  EXPECT_EQ(wide.boxes.at("stage").x, kPanelWidth);
  EXPECT_EQ(wide.boxes.at("stage").width, 1080 - 2 * kPanelWidth);

  // The switch lies exactly at 1080: that width still sets the panels beside the stage, and a
  // tenth of a point less lays them over it, with the stage keeping the whole width.
  const Found narrow = lay_out(1079.9f, open_panels());
  EXPECT_EQ(narrow.boxes.at("stage").x, 0);
  EXPECT_FLOAT_EQ(narrow.boxes.at("stage").width, 1079.9f);
  // Clear of the drag strip above and the toolbar below.
  EXPECT_EQ(narrow.boxes.at("side"), (Rect{0, 40, kPanelWidth, kHeight - 40 - kToolbarHeight}));
  EXPECT_FLOAT_EQ(narrow.boxes.at("feat").x + kPanelWidth, 1079.9f);
  EXPECT_EQ(narrow.boxes.at("feat").y, 40);
}

TEST(Body, APanelCountsWhileOpeningAndUntilItClosesBelowHalfAPixel) {
  struct Case {
    float anim;
    bool opening;
    std::optional<float> width;
  };
  // A full panel is 284 wide, so 0.5 gives 142 whichever way it moves. An opening panel at 0
  // already gets 1 point. When closing, 0.002 × 284 = 0.568 still counts, while 0.001 × 284 =
  // 0.284 is below half a pixel and the panel is dropped.
  for (const Case& c : {Case{0, true, 1.0f}, Case{0.5f, true, 142.0f}, Case{0.5f, false, 142.0f},
                        Case{0.002f, false, 0.568f}, Case{0.001f, false, std::nullopt}, Case{0, false, std::nullopt}}) {
    SCOPED_TRACE(c.anim);
    Animations a;
    a.sidebar = c.anim;
    a.sidebar_opening = c.opening;
    const Found f = lay_out(1280, a);
    if (c.width) {
      ASSERT_TRUE(f.boxes.count("side"));
      EXPECT_NEAR(f.boxes.at("side").width, *c.width, 1e-3);
      EXPECT_NEAR(f.boxes.at("stage").x, *c.width, 1e-3);
    } else {
      EXPECT_FALSE(f.boxes.count("side"));
      EXPECT_EQ(f.boxes.at("stage").x, 0);
    }
  }
  // A slot nobody filled takes no room, whatever its animation says.
  const Found empty = lay_out(1280, open_panels(), false);
  EXPECT_EQ(empty.boxes.at("stage"), (Rect{0, 0, 1280, kHeight - kToolbarHeight}));
}

TEST(Body, DrawerAndToolbarShrinkWithTheChrome) {
  struct Case {
    float chrome, activity;
    float stage_height;
    bool drawer, toolbar;
  };
  // With the full toolbar of 45 and drawer of 171, the stage gets 800 − 45 = 755, or 584 with the
  // drawer open. The drawer scales with both values: 171 × 0.5 × 0.5 = 42.75. At chrome 0.001 the
  // toolbar would be 0.045 high and is left out too.
  for (const Case& c : {
           Case{1, 0, kHeight - 45, false, true},
           Case{1, 1, kHeight - 45 - 171, true, true},
           // Half hidden: the toolbar cut to 22.5, the drawer at a quarter.
           Case{0.5f, 0.5f, kHeight - 22.5f - 42.75f, true, true},
           Case{0.001f, 1, kHeight, false, false},  // a drawer of 0.171 px is left out
           Case{0, 1, kHeight, false, false},
       }) {
    SCOPED_TRACE(c.chrome);
    Animations a;
    a.chrome = c.chrome;
    a.activity = c.activity;
    const Found f = lay_out(1280, a);
    EXPECT_NEAR(f.boxes.at("stage").height, c.stage_height, 1e-3);
    EXPECT_EQ(f.boxes.count("drawer") == 1, c.drawer);
    EXPECT_EQ(f.boxes.count("toolbar") == 1, c.toolbar);
    if (c.toolbar) {
      EXPECT_EQ(f.boxes.at("toolbar").height, kToolbarHeight);
    }  // clipped, not squeezed
  }
}

TEST(Body, TheHintShowsOnlyAboveItsThreshold) {
  EXPECT_EQ(panels_hint_text(), "Press F or Esc to show the panels");
  // Lays out a window with nothing but `hint` changed and looks for the exact text among all those
  // visited. The threshold itself, 0.01, counts as hidden.
  auto hinted = [](float hint) {
    Animations a;
    a.hint = hint;
    const auto t = lay_out(1280, a).texts;
    return std::find(t.begin(), t.end(), panels_hint_text()) != t.end();
  };
  EXPECT_TRUE(hinted(0.5f));
  EXPECT_FALSE(hinted(0.01f));
}

TEST(Body, AFinishedOverlayIsTheElementItself) {
  auto e = marked("stage");
  // The address is taken before the move, since `e` is empty afterwards; handing over ownership
  // does not change where the element lives.
  const auto* raw = e.get();
  EXPECT_EQ(stage_overlay(std::move(e), Color{}, 0.999f).get(), raw);
  auto covered = stage_overlay(marked("stage"), Color{}, 0.5f);
  EXPECT_EQ(covered->children().size(), 2u);  // the content and the fading cover
}

}  // namespace
}  // namespace rudivedava::gui::stage
