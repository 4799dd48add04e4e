// Recording frames and finding their damage: what changed, moved in depth,
// scrolled or was clipped, and the replay of only what touches a region.
#include "gui/runtime/display_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::runtime {
namespace {

using namespace platform;

const Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

// Ten 20 px rows, the fifth in `fifth`, optionally scrolled by `by`.
DisplayList rows(Color fifth = kBlue, float by = 0, bool swap = false) {
  Recorder r;
  r.push_clip({0, 0, 100, 100});
  r.push_translate({0, -by});
  for (int i = 0; i < 10; ++i) r.fill_rect({0, i * 20.0f, 100, 18}, i == 4 ? fifth : kBlue);
  r.pop_translate();
  r.pop_clip();
  // Two overlapping squares whose depth order may change.
  r.fill_rect({200, 0, 20, 20}, swap ? kBlue : kRed);
  r.fill_rect({210, 10, 20, 20}, swap ? kRed : kBlue);
  return r.take();
}

TEST(DisplayList, RecordsWindowBoundsUnderClipsAndDropsWhatCannotShow) {
  const auto list = rows(kBlue, 30);
  // Rows scrolled above the clip or below it are gone; 6 rows touch 0..100.
  EXPECT_EQ(list.items.size(), 6u + 2u);
  EXPECT_EQ(list.items[0].bounds, (Rect{0, 0, 100, 8}));  // row 1 at -10..8, clipped
  Recorder r;
  r.fill_rect({0, 0, 10, 10}, Color{1, 1, 1, 0});  // transparent: nothing
  EXPECT_TRUE(r.take().items.empty());
}

TEST(DisplayList, DamageIsWhatChangedMovedInDepthOrScrolled) {
  const auto shown = rows();
  EXPECT_TRUE(damage(shown, rows()).empty());

  const auto one = damage(shown, rows(kRed));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Rect{0, 80, 100, 18}));  // the fifth row's own pixels, not its neighbours'

  // A change at fractional positions covers the whole pixels it touches.
  Recorder before, after;
  before.fill_rect({10.5f, 20.25f, 5, 5}, kBlue);
  after.fill_rect({10.5f, 20.25f, 5, 5}, kRed);
  EXPECT_EQ(damage(before.take(), after.take()), (std::vector<Rect>{{10, 20, 6, 6}}));

  // Same squares, other order: both are damaged, so the top one is right.
  const auto depth = damage(shown, rows(kBlue, 0, true));
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_TRUE(depth[0].intersects({205, 5, 20, 20}));

  // Scrolling moves every row: the whole viewport.
  const auto scrolled = damage(shown, rows(kBlue, 5));
  Rect all = scrolled.at(0);
  for (const auto& r : scrolled) all = all.united(r);
  EXPECT_LE(all.y, 0);
  EXPECT_GE(all.bottom(), 100);
}

TEST(DisplayList, RectanglesMergeWhenTheyTouchAndCollapseWhenMany) {
  auto merged = merge_rects({{0, 0, 10, 10}, {10, 0, 10, 10}, {50, 50, 5, 5}, {0, 0, 0, 0}});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], (Rect{0, 0, 20, 10}));
  std::vector<Rect> many;
  for (int i = 0; i < 40; ++i) many.push_back({i * 20.0f, 0, 5, 5});
  EXPECT_EQ(merge_rects(many), (std::vector<Rect>{{0, 0, 785, 5}}));
  // A strip across the window touching a box below one end: their box would
  // repaint three times what changed, so they stay two.
  EXPECT_EQ(merge_rects({{0, 0, 1280, 28}, {2, 28, 300, 347}}).size(), 2u);
}

// A menu card over the window: within a damaged rectangle what an opaque
// fill drawn later covers is not drawn again.
TEST(DisplayList, ReplaySkipsWhatALaterOpaqueFillCoversInTheRegion) {
  gpu::GpuFrames frames;
  Recorder rec;
  rec.fill_rect({0, 0, 400, 300}, kBlue);                              // window
  rec.fill_rect({5, 5, 10, 10}, kRed);                                 // at the card's corner
  rec.draw_gpu_picture({frames, gpu::kMainKey, {60, 60, 20, 20}, 1});   // a picture under it
  rec.fill_rect({10, 10, 200, 200}, Color{1, 1, 1, 1}, 6);             // rounded card
  rec.fill_rect({120, 120, 10, 10}, kRed);                             // on the card
  rec.fill_rect({100, 100, 50, 50}, Color{0, 0, 0, 0.5f});            // translucent over that
  const auto list = rec.take();
  ASSERT_EQ(list.items.size(), 6u);
  auto drawn = [&](Rect area, float scale) {
    fake::Renderer r(scale);
    const std::vector<Rect> region{area};
    replay(list, r, &region);
    std::vector<Rect> fills;
    for (const auto& f : r.all<fake::draw::FillRect>()) fills.push_back(f.rect);
    return std::pair{fills, r.all<fake::draw::GpuPicture>().size()};
  };
  struct Case {
    Rect area;
    float scale;
    std::vector<Rect> fills;
    std::size_t pictures;
  };
  const Rect window{0, 0, 400, 300}, corner{5, 5, 10, 10}, card{10, 10, 200, 200}, on{120, 120, 10, 10},
      over{100, 100, 50, 50};
  const Case cases[] = {
      // Inside the card: the card and what lies on it; a translucent fill
      // hides nothing; the picture is drawn still, so it stays where it shows.
      {{16, 16, 180, 180}, 1, {card, on, over}, 1},
      // Over a rounded corner: what shows past the corner is drawn.
      {{8, 8, 20, 20}, 1, {window, corner, card}, 0},
      // Edge to edge with the card at a whole scale: its edges are exact.
      {{20, 10, 40, 200}, 2, {card}, 0},
      // At a fractional scale its edge pixels are shared: drawn beneath.
      {{20, 10, 40, 200}, 1.5f, {window, card}, 0},
      // Outside the card: nothing covers.
      {{300, 250, 10, 10}, 1, {window}, 0},
      // All of the card over a picture: drawn in order, whole.
      {card, 1, {window, corner, card, on, over}, 1},
  };
  for (const auto& c : cases) {
    const auto [fills, pictures] = drawn(c.area, c.scale);
    EXPECT_EQ(fills, c.fills) << c.area.x << "," << c.area.y << " at " << c.scale;
    EXPECT_EQ(pictures, c.pictures) << c.area.x << "," << c.area.y;
  }
}

// The camera's grey picture over a translucent stage: every pixel of it is
// opaque, so within it the stage beneath is not drawn and the window need
// not be cleared first; any other picture, a faded one or the pixels its
// fractional edges share let the stage through. An opaque stage hides what
// lay there before as well.
TEST(DisplayList, AGreyPictureHidesTheStageBeneathIt) {
  const Rect stage{0, 0, 400, 300}, at{20, 20, 200, 200};
  auto list_of = [&](bool grey, float opacity, Rect where, float stage_alpha) {
    Image picture;
    picture.width = picture.height = 2;
    picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(16, 255);
    picture.grey = grey;
    Recorder rec;
    rec.fill_rect(stage, Color{0, 0, 1, stage_alpha});
    rec.draw_image(picture, where, opacity);
    rec.fill_rect({50, 50, 10, 10}, Color{0, 0, 0, 0.5f});  // a translucent card over it
    return rec.take();
  };
  struct Case {
    const char* what;
    bool grey;
    float opacity;
    Rect picture, area;
    float scale;
    bool hidden;
    float stage_alpha = 0.5f;
  };
  const Case cases[] = {
      {"all of the picture", true, 1, at, at, 1, true},
      {"inside it, under the card", true, 1, at, {40, 40, 30, 30}, 1, true},
      {"at a whole scale", true, 1, at, at, 2, true},
      {"a colour picture may hold translucent pixels", false, 1, at, at, 1, false},
      {"faded", true, 0.5f, at, at, 1, false},
      {"past its edge", true, 1, at, {10, 10, 30, 30}, 1, false},
      {"its fractional edges share pixels", true, 1, {20.5f, 20.5f, 200, 200}, {20, 20, 201, 201}, 1, false},
      {"edges shared at a fractional scale", true, 1, at, at, 1.5f, false},
  };
  for (const auto& c : cases) {
    const auto list = list_of(c.grey, c.opacity, c.picture, c.stage_alpha);
    fake::Renderer r(c.scale);
    const std::vector<Rect> region{c.area};
    replay(list, r, &region);
    const auto fills = r.all<fake::draw::FillRect>();
    const bool stage_drawn = std::any_of(fills.begin(), fills.end(), [&](const auto& f) { return f.rect == stage; });
    EXPECT_EQ(stage_drawn, !c.hidden) << c.what;
    EXPECT_EQ(r.all<fake::draw::DrawImage>().size(), 1u) << c.what;
    EXPECT_EQ(hides_under(list, c.area, c.scale), c.hidden) << c.what;
  }
  EXPECT_TRUE(hides_under(list_of(false, 0.5f, at, 1), {10, 10, 30, 30}, 1.5f)) << "an opaque stage";
}

// A rounded card over all of the region hides what lies beneath but past
// its corners: that is drawn in the corners alone, then the card.
TEST(DisplayList, ReplayDrawsBeneathARoundedCardOnlyPastItsCorners) {
  Recorder rec;
  const Rect window{0, 0, 400, 300}, under{50, 50, 20, 20}, card{10, 10, 200, 200}, on{120, 120, 10, 10};
  rec.fill_rect(window, kBlue);
  rec.fill_rect(under, kRed);
  rec.fill_rect(card, Color{1, 1, 1, 1}, 6);
  rec.fill_rect(on, kRed);
  const auto list = rec.take();
  struct Case {
    Rect area;
    float scale;
    std::vector<Rect> clips, fills;
  };
  const Case cases[] = {
      {card, 1, {{10, 10, 6, 6}, {204, 10, 6, 6}, {10, 204, 6, 6}, {204, 204, 6, 6}}, {window, window, window, window, card, on}},
      // Only the corners the region reaches.
      {{12, 12, 100, 100}, 1, {{12, 12, 4, 4}}, {window, card}},
      // Past the card's edge, or with its edges on shared pixels: all that
      // its bands leave (what lies within one is hidden still).
      {{8, 8, 100, 100}, 1, {}, {window, card}},
      {card, 1.5f, {}, {window, card, on}},
  };
  for (const auto& c : cases) {
    fake::Renderer r(c.scale);
    const std::vector<Rect> region{c.area};
    replay(list, r, &region);
    std::vector<Rect> clips, fills;
    for (const auto& p : r.all<fake::draw::PushClip>()) clips.push_back(p.rect);
    for (const auto& f : r.all<fake::draw::FillRect>()) fills.push_back(f.rect);
    EXPECT_EQ(clips, c.clips) << c.area.x << "," << c.area.y << " at " << c.scale;
    EXPECT_EQ(fills, c.fills) << c.area.x << "," << c.area.y << " at " << c.scale;
  }
}

TEST(DisplayList, ReplayDrawsWhatTouchesTheRegionUnderItsClipAndTranslation) {
  const auto list = rows(kBlue, 30);
  fake::Renderer all;
  replay(list, all);
  EXPECT_EQ(all.all<fake::draw::FillRect>().size(), 8u);
  fake::Renderer part;
  const std::vector<Rect> region{{0, 50, 10, 5}};
  replay(list, part, &region);
  ASSERT_EQ(part.all<fake::draw::FillRect>().size(), 1u);
  EXPECT_EQ(part.all<fake::draw::FillRect>()[0].rect, (Rect{0, 80, 100, 18}));  // drawn at its own place
  EXPECT_EQ(part.all<fake::draw::PushClip>()[0].rect, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(part.all<fake::draw::PushTranslate>()[0].offset, (Point{0, -30}));
}

// A frame that only adds over what the last one drew in a rectangle (a
// menu opening over the window) goes on there from its first new command;
// anything changed, gone or moved in depth beneath, or a picture on the
// graphics card there, and the rectangle is drawn whole.
TEST(DisplayList, AFrameDrawsOverARectangleOnlyWhereItAddsToWhatWasDrawnThere) {
  gpu::GpuFrames frames;
  const Rect window{0, 0, 400, 300}, panel{300, 0, 100, 300}, menu{10, 30, 200, 150}, item{14, 34, 192, 26};
  struct Layer {
    Color panel = kBlue;
    bool menu = false, picture = false, swapped = false;
  };
  auto frame = [&](Layer l) {
    Recorder r;
    r.fill_rect(window, Color{1, 1, 1, 1});
    if (l.picture) r.draw_gpu_picture({frames, gpu::kMainKey, {20, 40, 80, 60}, 1});
    if (l.swapped) r.fill_rect(item, kRed);
    r.fill_rect(panel, l.panel);
    if (!l.swapped) r.fill_rect(item, kRed);
    if (l.menu) {
      r.fill_rect(menu, Color{1, 1, 1, 1}, 6);
      r.fill_rect(item, kBlue);
    }
    return r.take();
  };
  struct Case {
    const char* what;
    Layer shown, next;
    Rect area;
    std::optional<std::size_t> from;
  };
  const Case cases[] = {
      {"the menu opens over the window", {}, {.menu = true}, menu, 3},
      {"beside it, nothing was added", {}, {.menu = true}, panel, 2},
      {"the same frame", {}, {}, menu, 3},
      {"it closes: the window shows again", {.menu = true}, {}, menu, std::nullopt},
      {"a panel changed beneath", {}, {.panel = kRed, .menu = true}, window, std::nullopt},
      {"the panel changed, not under the menu", {}, {.panel = kRed, .menu = true}, menu, 3},
      {"moved in depth beneath", {}, {.menu = true, .swapped = true}, window, std::nullopt},
      {"moved in depth, but not beneath", {}, {.menu = true, .swapped = true}, menu, 2},
      {"a picture beneath", {.picture = true}, {.menu = true, .picture = true}, menu, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drawn_over(frame(c.shown), frame(c.next), c.area), c.from) << c.what;
  }
  // From there on only the menu is drawn.
  const auto open = frame({.menu = true});
  fake::Renderer r;
  const std::vector<Rect> region{menu};
  replay(open, r, &region, *drawn_over(frame({}), open, menu));
  std::vector<Rect> fills;
  for (const auto& f : r.all<fake::draw::FillRect>()) fills.push_back(f.rect);
  EXPECT_EQ(fills, (std::vector<Rect>{menu, item}));
}

TEST(DisplayList, AGpuPictureIsDamagedByANewFrameAndReplayedUnderItsClip) {
  gpu::GpuFrames frames;
  auto frame = [&](std::uint64_t generation, float x = 10) {
    Recorder r;
    r.fill_rect({0, 0, 200, 100}, kBlue);
    r.push_clip({0, 0, 50, 40});
    r.draw_gpu_picture({frames, gpu::kMainKey, {x, 10, 80, 60}, generation});
    r.pop_clip();
    return r.take();
  };
  const auto first = frame(1);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[1].bounds, (Rect{10, 10, 40, 30})) << "clipped to what shows";
  EXPECT_TRUE(damage(first, frame(1)).empty());
  EXPECT_EQ(damage(first, frame(2)), (std::vector<Rect>{{10, 10, 40, 30}}));
  EXPECT_FALSE(damage(first, frame(1, 12)).empty()) << "a moved picture";
  fake::Renderer r;
  replay(first, r);
  const auto drawn = r.all<fake::draw::GpuPicture>();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].picture.generation, 1u);
  EXPECT_EQ(drawn[0].picture.gpu.identity(), frames.identity());
  EXPECT_EQ(r.all<fake::draw::PushClip>()[0].rect, (Rect{0, 0, 50, 40}));
}

// Kept content's commands recorded once as a run and appended again: the
// frame reads as if they had been drawn anew, the run is shared, not copied.
TEST(DisplayList, ARunTakenAgainIsTheVeryCommandsDrawnUnderTheSameTranslationClipAndScale) {
  const auto content = [](Renderer& r) {
    r.fill_rect({0, 0, 40, 10}, kBlue);
    r.push_clip({0, 0, 30, 30});
    r.stroke_rect({2, 2, 20, 20}, {kRed, 1, 0});
    r.pop_clip();
  };
  std::shared_ptr<const Recording> run;
  const auto frame = [&](bool again, Point at = {5, 5}, std::optional<Rect> clip = std::nullopt,
                         float scale = 1) -> std::pair<DisplayList, bool> {
    Recorder r(scale);
    r.fill_rect({0, 0, 200, 100}, kRed);
    if (clip) r.push_clip(*clip);
    r.push_translate(at);
    bool appended = false;
    if (again) {
      appended = r.append_recording(run);
      if (!appended) content(r);
    } else {
      const auto start = r.start_recording();
      content(r);
      run = r.recording_since(*start);
    }
    r.pop_translate();
    if (clip) r.pop_clip();
    r.fill_rect({150, 0, 10, 10}, kBlue);
    return {r.take(), appended};
  };
  const DisplayList drawn = frame(false).first;
  ASSERT_TRUE(run);
  ASSERT_EQ(drawn.items.size(), 4u);
  EXPECT_EQ(drawn.items[2].bounds, (Rect{7, 7, 20, 20})) << "under the run's own clip";
  ASSERT_EQ(drawn.items.shared().size(), 1u) << "the frame that recorded it holds the run too";
  EXPECT_EQ(drawn.items.shared()[0].at, 1u);

  const auto [again, appended] = frame(true);
  ASSERT_TRUE(appended);
  ASSERT_EQ(again.items.size(), drawn.items.size());
  for (std::size_t i = 0; i < again.items.size(); ++i) {
    EXPECT_EQ(again.items[i].hash, drawn.items[i].hash) << i;
    EXPECT_EQ(again.items[i].bounds, drawn.items[i].bounds) << i;
  }
  ASSERT_EQ(again.items.shared().size(), 1u);
  EXPECT_EQ(again.items.shared()[0].segment, drawn.items.shared()[0].segment) << "shared, not copied";
  EXPECT_TRUE(damage(drawn, again).empty());
  fake::Renderer painted;
  replay(again, painted);
  EXPECT_EQ(painted.all<fake::draw::StrokeRect>().size(), 1u);

  // Elsewhere the commands would differ: the run is refused, the content drawn.
  struct Case {
    const char* what;
    Point at;
    std::optional<Rect> clip;
    float scale;
  } refused[] = {{"another translation", {6, 5}, std::nullopt, 1},
                 {"under a clip", {5, 5}, Rect{0, 0, 100, 100}, 1},
                 {"another scale", {5, 5}, std::nullopt, 2}};
  for (const auto& c : refused) {
    const auto [list, taken] = frame(true, c.at, c.clip, c.scale);
    EXPECT_FALSE(taken) << c.what;
    EXPECT_EQ(list.items.size(), 4u) << c.what << ": drawn, nothing appended twice";
    EXPECT_TRUE(list.items.shared().empty()) << c.what;
  }
  // A renderer that paints keeps nothing.
  fake::Renderer plain;
  EXPECT_FALSE(plain.start_recording());
  EXPECT_FALSE(plain.append_recording(run));
}

TEST(DisplayList, ARunHoldsTheRunsWithinItAndACopiedFrameReadsItsOwnCommands) {
  Recorder r;
  r.fill_rect({0, 0, 10, 10}, kRed);
  const auto outer = r.start_recording();
  r.fill_rect({10, 0, 10, 10}, kBlue);
  const auto inner_start = r.start_recording();
  r.fill_rect({20, 0, 10, 10}, kRed);
  const auto inner = r.recording_since(*inner_start);
  r.fill_rect({30, 0, 10, 10}, kBlue);
  const auto whole = r.recording_since(*outer);
  r.fill_rect({40, 0, 10, 10}, kRed);
  EXPECT_FALSE(r.recording_since(100)) << "past the end";
  auto list = r.take();
  ASSERT_EQ(list.items.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(list.items[i].bounds.x, 10.0f * static_cast<float>(i)) << i;
  ASSERT_EQ(list.items.shared().size(), 1u) << "the outer run replaced the inner one";
  EXPECT_EQ(static_cast<const Recording*>(list.items.shared()[0].segment), whole.get());
  EXPECT_EQ(list.items.shared()[0].segment->items.size(), 3u);
  EXPECT_EQ(static_cast<const Segment&>(*inner).items.size(), 1u);

  // Taken again within another frame, both runs read as drawn.
  Recorder next;
  ASSERT_TRUE(next.append_recording(whole));
  ASSERT_TRUE(next.append_recording(inner));
  next.fill_rect({0, 50, 10, 10}, kRed);
  const auto taken = next.take();
  ASSERT_EQ(taken.items.size(), 5u);
  EXPECT_EQ(taken.items[3].bounds.x, 20.0f);
  EXPECT_EQ(taken.items.back().bounds.y, 50.0f);

  // A copy points into its own commands, not the original's.
  auto copy = std::make_unique<DisplayList>(list);
  list = {};
  ASSERT_EQ(copy->items.size(), 5u);
  EXPECT_EQ(copy->items[4].bounds.x, 40.0f);
  EXPECT_EQ(copy->items[0].bounds.x, 0.0f);
  EXPECT_EQ(std::distance(copy->items.begin(), copy->items.end()), 5);
}

// Takes note of the runs a replay offers it, whether each holds the very
// commands of `earlier` (one kept before), and what the run draws.
struct OfferedRuns final : Renderer {
  struct Offered {
    std::uint64_t hash;
    Rect area;
    std::shared_ptr<const Recording> kept;
    bool same_as_earlier;
  };
  std::shared_ptr<const Recording> earlier;
  std::vector<Offered> offered;
  int drawn = 0;
  void fill_rect(const Rect&, const Color&, float) override { ++drawn; }
  void stroke_rect(const Rect&, const Border&) override { ++drawn; }
  void draw_text(const ShapedLine&, Point, const Color&) override { ++drawn; }
  void draw_image(const Image&, const Rect&, float) override { ++drawn; }
  void draw_polyline(const std::vector<Point>&, const Color&, float) override { ++drawn; }
  void draw_shape(const Shape&) override { ++drawn; }
  void draw_gpu_picture(const gpu::Primitive&) override { ++drawn; }
  void push_clip(const Rect&) override {}
  void pop_clip() override {}
  void push_translate(Point) override {}
  void pop_translate() override {}
  float scale_factor() const override { return 1; }
  void draw_run(const CommandRun& run) override {
    offered.push_back({run.hash(), run.area(), run.keep(), earlier && run.same(*earlier)});
    run.draw(*this);
  }
};

// A line of two glyphs as a shaper would give it.
ShapedLine line_of(const std::string& text, std::uint32_t first_glyph) {
  ShapedLine l;
  l.text = text;
  l.width = 30;
  l.ascent = 10;
  l.descent = 3;
  GlyphRun run;
  run.pixel_size = 13;
  run.glyphs = {{first_glyph, 0, 0, 8, 0, 0}, {first_glyph + 1, 8, 0, 8, 1, 0}};
  l.runs = {run};
  return l;
}

// A replay of one whole-pixel rectangle offers what it draws there as one
// run: the commands touching it, told from a run kept before by all that
// drawing reads of them, so a run changed by one command, or a text of the
// same characters in other glyphs (the same hash), is another run.
TEST(DisplayList, AReplayOfOneRectangleOffersItsCommandsAsOneRunToldApartByAllTheyDraw) {
  const auto menu = [](Color highlight, std::uint32_t glyph = 1) {
    Recorder r;
    r.fill_rect({0, 0, 400, 300}, kBlue);  // what the menu opens over
    r.fill_rect({10, 10, 100, 80}, Color{1, 1, 1, 1}, 6);
    r.push_clip({10, 10, 100, 80});
    r.fill_rect({14, 14, 92, 20}, highlight, 4);
    r.draw_text(line_of("Quit", glyph), {20, 28}, Color{0, 0, 0, 1});
    r.pop_clip();
    r.fill_rect({300, 200, 10, 10}, kRed);  // elsewhere
    return r.take();
  };
  const std::vector<Rect> card{{10, 10, 100, 80}};
  const auto offer = [&](const DisplayList& list, const std::vector<Rect>& region, std::size_t from,
                         std::shared_ptr<const Recording> earlier = nullptr) {
    OfferedRuns r;
    r.earlier = std::move(earlier);
    replay(list, r, &region, from);
    return r;
  };
  const auto first = offer(menu(kRed), card, 1);
  ASSERT_EQ(first.offered.size(), 1u);
  EXPECT_EQ(first.offered[0].area, card[0]);
  EXPECT_EQ(first.drawn, 3) << "the run draws what the replay does";
  const auto kept = first.offered[0].kept;

  const auto again = offer(menu(kRed), card, 1, kept);
  ASSERT_EQ(again.offered.size(), 1u);
  EXPECT_EQ(again.offered[0].hash, first.offered[0].hash);
  EXPECT_TRUE(again.offered[0].same_as_earlier);

  const auto changed = offer(menu(kBlue), card, 1, kept);
  ASSERT_EQ(changed.offered.size(), 1u);
  EXPECT_FALSE(changed.offered[0].same_as_earlier);
  const auto other_glyphs = offer(menu(kRed, 7), card, 1, kept);
  ASSERT_EQ(other_glyphs.offered.size(), 1u);
  EXPECT_EQ(other_glyphs.offered[0].hash, first.offered[0].hash);
  EXPECT_FALSE(other_glyphs.offered[0].same_as_earlier);
  EXPECT_FALSE(offer(menu(kRed), card, 0, kept).offered[0].same_as_earlier) << "with the ground beneath";

  // Drawn as it comes: two rectangles, one off whole pixels, one that a
  // single command touches, and one a picture touches, on the graphics
  // card or not.
  EXPECT_TRUE(offer(menu(kRed), {card[0], {300, 200, 10, 10}}, 1).offered.empty());
  EXPECT_TRUE(offer(menu(kRed), {{10.5f, 10, 100, 80}}, 1).offered.empty());
  EXPECT_TRUE(offer(menu(kRed), {{300, 200, 10, 10}}, 1).offered.empty());
  gpu::GpuFrames frames;
  Recorder r;
  r.fill_rect({0, 0, 200, 100}, kBlue);
  r.fill_rect({0, 0, 20, 20}, kRed);
  r.draw_gpu_picture({frames, gpu::kMainKey, {10, 10, 80, 60}, 1});
  const auto with_picture = offer(r.take(), {{0, 0, 200, 100}}, 0);
  EXPECT_TRUE(with_picture.offered.empty());
  EXPECT_EQ(with_picture.drawn, 3);
  r.fill_rect({0, 0, 200, 100}, kBlue);
  r.draw_image(Image{1, 1, std::make_shared<std::vector<std::uint8_t>>(4, 255)}, {10, 10, 20, 20});
  EXPECT_TRUE(offer(r.take(), {{0, 0, 200, 100}}, 0).offered.empty());
}

}  // namespace
}  // namespace rudivedava::gui::runtime
