// The histogram and focus-trace drawings: their geometry, colours and the
// cases where they draw less.
#include "gui/scopes/scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../features/insets.hpp"
#include "gui/controls/controls.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/workbench/scopes/scopes_view.hpp"

namespace rudivedava::gui::scopes {
namespace {

using platform::LinearGradient;
using platform::Shape;

const Size kSize{256, 72};

// The curves are the closed shapes with a gradient fill and 68 points.
std::vector<Shape> curves(const std::vector<Shape>& shapes) {
  std::vector<Shape> out;
  for (const auto& s : shapes)
    if (s.contours.size() == 1 && s.contours[0].points.size() == 68) out.push_back(s);
  return out;
}

TEST(ExposureScope, GridBaselineAndSquareRootCurves) {
  ExposureScope flat;
  auto shapes = flat.draw(kSize);
  ASSERT_GE(shapes.size(), 5u);
  EXPECT_EQ(shapes[0].contours[0].points, (std::vector<Point>{{64.5f, 0}, {64.5f, 72}}));
  EXPECT_EQ(shapes[2].contours[0].points[0].x, 192.5f);
  EXPECT_EQ(shapes[3].fill, platform::Paint(Color{1, 1, 1, 0.14f}));
  auto c = curves(shapes);
  ASSERT_EQ(c.size(), 1u);  // mono: luma only
  for (auto p : c[0].contours[0].points) EXPECT_EQ(p.y, 72);  // all zero: flat on the bottom
  EXPECT_EQ(c[0].stroke->color, (Color{1, 1, 1, 0.95f}));

  ExposureScope one;
  one.luma[10] = 40;
  one.luma[11] = 10;
  const auto pts = curves(one.draw(kSize))[0].contours[0].points;
  EXPECT_EQ(pts[2 + 10], (Point{10.5f * 4, 0}));  // the largest count at the top
  EXPECT_FLOAT_EQ(pts[2 + 11].y, 36);             // a quarter of it halfway: square root
  EXPECT_EQ(pts[2 + 12].y, 72);
  EXPECT_EQ(pts.front(), (Point{0, 72}));
  EXPECT_EQ(pts.back(), (Point{256, 72}));
}

TEST(ExposureScope, ColourCurvesAndMonoIgnoringChannels) {
  ExposureScope s;
  s.red[0] = 100;  // scales the luma curve too in colour mode
  s.luma[0] = 25;
  EXPECT_EQ(curves(s.draw(kSize)).size(), 1u);  // mono ignores red, green and blue
  EXPECT_EQ(curves(s.draw(kSize))[0].contours[0].points[2].y, 0);
  s.channels = ExposureScope::Channels::colour;
  const auto c = curves(s.draw(kSize));
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].stroke->color, (Color{1.0f, 0.33f, 0.31f, 0.75f}));
  EXPECT_FLOAT_EQ(c[3].contours[0].points[2].y, 36);  // luma 25 of 100
  const auto& g = std::get<LinearGradient>(*c[3].fill);
  EXPECT_FLOAT_EQ(g.stops[0].color.a, 0.16f);
  EXPECT_FLOAT_EQ(g.stops[1].color.a, 0.04f);
}

TEST(ExposureScope, ClipMarksAboveHalfAPercentAndOpacity) {
  auto bands = [](float shadows, float highlights) {
    ExposureScope s;
    s.shadows = shadows;
    s.highlights = highlights;
    return s.draw(kSize).size() - 5;  // grid, baseline, luma
  };
  EXPECT_EQ(bands(0.005f, 0), 0u);
  EXPECT_EQ(bands(0.0051f, 0), 2u);  // band and bar
  EXPECT_EQ(bands(0.2f, 0.3f), 4u);

  ExposureScope s;
  s.highlights = 0.5f;
  s.opacity = 0.5f;
  const auto shapes = s.draw(kSize);
  const auto& band = shapes[shapes.size() - 2];
  const auto& g = std::get<LinearGradient>(*band.fill);
  EXPECT_EQ(g.from, (Point{256, 0}));  // brightest at the right edge, fading inwards
  EXPECT_EQ(g.to, (Point{240, 0}));
  EXPECT_FLOAT_EQ(g.stops[0].color.a, 0.275f);
  EXPECT_EQ(band.contours[0].points[0], (Point{240, 0}));
  EXPECT_EQ(shapes.back().contours[0].points[0], (Point{254, 0}));

  ExposureScope hidden;
  hidden.opacity = 0;
  for (const auto& shape : hidden.draw(kSize)) {
    if (shape.stroke) {
      EXPECT_EQ(shape.stroke->color.a, 0);
    }
  }
}

TEST(FocusTrace, RightAlignedToThePeakWithAMarker) {
  const Size size{119, 40};  // one pixel per step
  Trace empty;
  empty.peak = 10;
  ASSERT_EQ(empty.draw(size).size(), 1u);  // the dashed reference alone
  EXPECT_EQ(empty.draw(size)[0].stroke->dash, (std::vector<float>{3, 3}));
  Trace zero;
  zero.samples = {1, 2};
  EXPECT_EQ(zero.draw(size).size(), 1u);  // peak 0: nothing to scale to

  Trace t;
  t.samples = {5, 20, -3};
  t.peak = 10;
  auto shapes = t.draw(size);
  ASSERT_EQ(shapes.size(), 5u);
  const auto& line = shapes[2].contours[0].points;
  EXPECT_EQ(line, (std::vector<Point>{{117, 22}, {118, 4}, {119, 40}}));  // above the peak on the line, below 0 at the bottom
  EXPECT_EQ(shapes[1].contours[0].points.front(), (Point{117, 40}));
  EXPECT_EQ(shapes[4].circle, (platform::Circle{{119, 40}, 2.5f}));
  EXPECT_EQ(shapes[3].circle->radius, 4.5f);

  Trace full;
  full.peak = 1;
  full.samples.assign(120, 0.5f);
  EXPECT_EQ(full.draw(size)[2].contours[0].points.front().x, 0);  // 120 samples span the width
  Trace single;
  single.peak = 1;
  single.samples = {1};
  EXPECT_EQ(single.draw(size)[2].contours[0].points, (std::vector<Point>{{119, 4}}));
}

TEST(ClipLabel, Percentages) {
  struct Case {
    float f;
    const char* text;
  } cases[] = {{0, "0%"}, {-1, "0%"}, {0.0005f, "<0.1%"}, {0.004f, "0.4%"}, {0.0049f, "0.5%"},
               {0.2f, "20%"}, {0.0999f, "10.0%"}, {0.12345f, "12%"}};
  for (const auto& c : cases) EXPECT_EQ(clip_percent(c.f), c.text) << c.f;
}

// Every text the exposure tools draw.
std::vector<std::string> drawn_texts(const ToolsModel& m) {
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx(shaper, theme);
  auto v = exposure_tools(m);
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*v, tree, m.available, ctx);
  platform::fake::Renderer r;
  v->draw(tree, node, ctx, r);
  return r.texts();
}

// The focus card's score in its short text, with its share of the peak; a
// score that is no number reads as none and has no share.
TEST(FocusCard, TheScoreReadsShortAndANonNumberAsNone) {
  struct Case {
    float score;
    const char* text;
    const char* share;
  };
  const Case cases[] = {{12345.6f, "12.3k", "100% of peak"}, {0.01234f, "0.01", "100% of peak"},
                        {2.5f, "2.50", "100% of peak"},      {-2.5f, "-2.50", "0% of peak"},
                        {std::nanf(""), "\u2013", "0% of peak"}};
  for (const auto& c : cases) {
    FocusTrack focus;
    focus.push(frame::Sharpness{c.score, c.score, c.score, c.score});
    ToolsModel m;
    m.focus = &focus;
    m.focus_fade = 1;
    m.available = {1280, 800};
    const auto texts = drawn_texts(m);
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end()) << c.score;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.share), texts.end()) << c.score;
  }
}

// Both cards shown in a large window, the highlights at 2 %.
ToolsModel both_cards(const FocusTrack& focus, std::optional<std::string> noun) {
  frame::Exposure exposure;
  exposure.mean = 0.4f;
  exposure.highlights = 0.02f;
  ToolsModel m;
  m.exposure = exposure;
  m.focus = &focus;
  m.exposure_noun = std::move(noun);
  m.histogram_fade = m.focus_fade = 1;
  m.available = {1280, 800};
  return m;
}

// The exposure tools over the picture: each control enabled where it acts
// and sending its message; without an exposure control the clip labels are
// no buttons.
TEST(PictureToolsControls, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  FocusTrack focus;
  ToolsModel m = both_cards(focus, "exposure");
  const std::vector<Control> focus_controls = {
      {"Reset peak", Role::button, true, "PictureTools.ResetFocusTrack"},
      {"Hide focus region", Role::button, true, "PictureTools.ToggleFocusRegion"},
  };
  {
    gui::testing::ControlReader reader([&m](const Palette&) { return exposure_tools(m); }, {1280, 800});
    auto table = focus_controls;
    table.push_back({"Samples crushed to black \u00B7 Adjust exposure", Role::button, true, "PictureTools.ExposureFeature"});
    table.push_back({"Samples with a channel blown out \u00B7 Adjust exposure", Role::button, true,
                     "PictureTools.ExposureFeature"});
    gui::testing::expect_controls(reader, table);
  }
  m.exposure_noun.reset();
  gui::testing::ControlReader reader([&m](const Palette&) { return exposure_tools(m); }, {1280, 800});
  gui::testing::expect_controls(reader, focus_controls);
}

// The tools' tooltips as they show, and the clip label's room: a label
// that adjusts the exposure says so; one without a control tells what it
// counts; the metric list names the measure; each icon button its action.
TEST(PictureToolsControls, TheLabelsListAndIconButtonsTellWhatTheyDo) {
  using features::fixtures::button_tip;
  using features::fixtures::tip_around;
  FocusTrack focus;
  focus.select_metric(Metric::tenengrad);
  ToolsModel m = both_cards(focus, "gain");
  {
    const auto tools = exposure_tools(m);
    for (const char* label : {"Samples crushed to black \u00B7 Adjust gain", "Samples with a channel blown out \u00B7 Adjust gain"}) {
      const auto* b = features::fixtures::button_labelled<Message>(*tools, label);
      ASSERT_TRUE(b) << label;
      EXPECT_EQ(features::fixtures::inset_of(*b), features::fixtures::inset(5, 10)) << label;
      EXPECT_EQ(button_tip<Message>(*tools, label), label);
    }
    EXPECT_EQ(button_tip<Message>(*tools, "Reset peak"), "Reset peak");
    EXPECT_EQ(button_tip<Message>(*tools, "Hide focus region"), "Hide focus region");
    const auto metric = tip_around<Message>(*tools, [](const ui::Widget<Message>& w) {
      return dynamic_cast<const pick_list::Dropdown<Metric, Message>*>(&w) != nullptr;
    });
    EXPECT_EQ(metric, "Focus measure: Strong edges (Tenengrad). Squared Sobel gradient: steady on strong edges and in noise");
  }
  m.exposure_noun.reset();
  const auto tools = exposure_tools(m);
  const auto shown = [](std::string_view words) {
    return [words](const ui::Widget<Message>& w) {
      const auto* t = dynamic_cast<const ui::Text<Message>*>(&w);
      return t && t->text() == words;
    };
  };
  EXPECT_EQ(tip_around<Message>(*tools, shown("Shadows 0%")), "Samples crushed to black");
  EXPECT_EQ(tip_around<Message>(*tools, shown("Highlights 2.0%")), "Samples with a channel blown out");
}

}  // namespace
}  // namespace rudivedava::gui::scopes
