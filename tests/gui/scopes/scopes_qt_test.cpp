// The exposure tools as the window draws them (offscreen Qt), against golden
// images in both palettes: the histogram and focus cards over a stage, the
// focus region editor with its label over a picture, the capture flash, and
// the focus measure's list opened.
#include "gui/platform/qt/scenes.hpp"
#include "gui/scopes/region_editor.hpp"
#include "gui/scopes/scope.hpp"
#include "gui/workbench/scopes/scopes_view.hpp"
#include "gui/stage/flash.hpp"
#include "gui/toolkit/ui/elements.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;

// Fills 64 bins with bell curves, each with its own centre and spread, so that the luma and
// channel curves overlap without coinciding. Luma, for one, is highest at bin 28, since 28/63 is
// about 0.444 and the centre 0.45. The counts are computed, so each run gives the golden images
// the same input.
frame::Exposure colour_exposure() {
  frame::Exposure e;
  std::array<frame::Histogram, 3> rgb{};
  for (std::size_t i = 0; i < 64; ++i) {
    const double x = static_cast<double>(i) / 63;
    e.luma_histogram[i] = static_cast<std::uint32_t>(4000 * std::exp(-40 * (x - 0.45) * (x - 0.45)));
    rgb[0][i] = static_cast<std::uint32_t>(3000 * std::exp(-30 * (x - 0.6) * (x - 0.6)));
    rgb[1][i] = static_cast<std::uint32_t>(3500 * std::exp(-50 * (x - 0.42) * (x - 0.42)));
    rgb[2][i] = static_cast<std::uint32_t>(2500 * std::exp(-35 * (x - 0.3) * (x - 0.3)));
  }
  // Has to follow the loop, which leaves 0 in this bin: 4000·exp(-12.1) is about 0.02 and
  // truncates.
  e.luma_histogram[63] = 2500;  // blown highlights
  e.channel_histograms = rgb;
  e.mean = 0.47f;
  // On either side of the 0.005 limit that the ExposureScope tests check for clip marks: 0.002 is
  // under it, 0.031 over it.
  e.shadows = 0.002f;
  e.highlights = 0.031f;
  return e;
}

// Sixty samples that rise to about 100.8 at i = 20 and then fall, ending near 28.7, so the last
// value lies far below the highest. The i % 7 term adds a sawtooth of 0 to 6 to roughen the line.
scopes::FocusTrack climbing() {
  scopes::FocusTrack t;
  for (int i = 0; i < 60; ++i) {
    const float v = 60 + 35 * std::sin(static_cast<float>(i) / 12) + static_cast<float>(i % 7);
    // The same value goes into all four measures, so the trace does not depend on which one is
    // selected.
    t.push({v, v, v, v});
  }
  return t;
}

// The colour is fixed and not taken from the palette, so the cards stand on the same dark ground
// in both.
Element stage_backdrop(Element content) {
  auto c = std::make_unique<ui::Container<Message>>(std::move(content));
  c->width = c->height = ui::Length::fill();
  c->background = Color{0.09f, 0.09f, 0.1f, 1};
  return c;
}

TEST(ScopesGoldens, HistogramAndFocusCards) {
  const auto track = climbing();
  Scene scene;
  scene.padding = 0;
  // The track is captured by reference and the model keeps a pointer to it, so it is declared
  // outside the builder and outlives the check call.
  scene.build = [&track](const Palette&) {
    scopes::ToolsModel m;
    m.exposure = colour_exposure();
    m.focus = &track;
    m.exposure_noun = "exposure";
    m.histogram_fade = m.focus_fade = 1;
    m.available = {900, 700};
    return stage_backdrop(scopes::exposure_tools(m));
  };
  check("scopes_tools", {300, 380}, scene);
}

TEST(ScopesGoldens, CompactMonoCardsInFocus) {
  scopes::FocusTrack track;
  for (int i = 0; i < 30; ++i) track.push({100, 0, 0, 0});
  frame::Exposure mono;
  // The four darkest bins hold 3000 each, then a ramp climbs from 240 at bin 4 to 830 at bin 63.
  // The channel histograms stay unset, which makes this exposure mono.
  for (std::size_t i = 0; i < 64; ++i) mono.luma_histogram[i] = static_cast<std::uint32_t>(i < 4 ? 3000 : 200 + i * 10);
  mono.mean = 0.31f;
  mono.shadows = 0.12f;
  Scene scene;
  scene.padding = 0;
  scene.build = [&](const Palette&) {
    scopes::ToolsModel m;
    m.exposure = mono;
    m.focus = &track;
    m.histogram_fade = 1;
    // Catches the focus card part way through its fade, beside a histogram card at full strength.
    m.focus_fade = 0.6f;
    m.available = {640, 480};
    return stage_backdrop(scopes::exposure_tools(m));
  };
  check("scopes_tools_compact", {260, 300}, scene);
}

// A picture-like backdrop: a checker the region editor shades around.
Element checker(float w, float h) {
  return std::make_unique<ui::Canvas<Message>>(ui::Length::fixed(w), ui::Length::fixed(h),
                                               [](platform::Renderer& r, const Rect& b, const Theme&) {
                                                 for (int y = 0; y < 8; ++y)
                                                   for (int x = 0; x < 10; ++x) {
                                                     const float g = (x + y) % 2 ? 0.55f : 0.35f;
                                                     // Cells are placed from the canvas's own bounds, so
                                                     // the pattern fills them at any size; at 400 × 300 a
                                                     // cell is 40 × 37.5.
                                                     r.fill_rect({b.x + x * b.width / 10, b.y + y * b.height / 8,
                                                                  b.width / 10, b.height / 8},
                                                                 {g, g * 0.95f, g * 0.9f, 1});
                                                   }
                                               });
}

TEST(ScopesGoldens, RegionEditorWithItsLabelAndTheCaptureFlash) {
  Scene scene;
  scene.padding = 0;
  scene.build = [](const Palette&) {
    auto stack = std::make_unique<ui::Stack<Message>>();
    stack->push(checker(400, 300));
    scopes::RegionEditor e;
    e.label = "Edges 48.2";
    e.region = {0.3f, 0.35f, 0.35f, 0.3f};
    // Same proportions as the 400 × 300 stage, so the picture fits at scale 0.5 without letterbox
    // and the region covers x 120..260, y 105..195.
    e.image_size = {800, 600};
    // The height of the pulse, sin(π/2) = 1, where the corner marks are largest.
    e.pulse = 0.5f;
    stack->push(scopes::region_editor(e));
    const stage::Flash flash{std::nullopt, {800, 600}, 0.6f, true};
    stack->push(std::make_unique<ui::Canvas<Message>>(
        ui::Length::fixed(400), ui::Length::fixed(300), [flash](platform::Renderer& r, const Rect& b, const Theme&) {
          // The flash is given only a size, so the canvas's position is passed separately as the
          // offset for its shapes.
          scopes::draw_shapes(r, flash.draw(b.size()), {b.x, b.y});
        }));
    return stage_backdrop(std::move(stack));
  };
  check("scopes_region_flash", {400, 300}, scene);
}

TEST(ScopesGoldens, FocusMeasureListOpensOverTheStage) {
  const auto track = climbing();
  Scene scene;
  scene.padding = 0;
  scene.build = [&track](const Palette&) {
    scopes::ToolsModel m;
    m.focus = &track;
    m.focus_fade = 1;
    m.available = {900, 700};
    return stage_backdrop(scopes::exposure_tools(m));
  };
  // The list sits in the focus card's header, right of "Focus".
  check("scopes_metric_menu", {300, 260}, scene, [](runtime::Runtime& loop, WindowId id) {
    // A fixed point: if the header's layout moves the list away from it, the click misses and the
    // closed card is compared.
    click(loop, id, {150, 34});
  });
}

}  // namespace
}  // namespace rudivedava::gui
