// The stage picture: the size it is made at for each zoom and mode, and what
// a refresh does with the same frame, a new one and a frame it cannot read.
#include "gui/camera_view/refresh.hpp"

#include <gtest/gtest.h>

#include "frame/pixel_format.hpp"

namespace rudivedava::gui::camera_view {
namespace {

Zoom at(float scale) {
  Zoom z;
  z.fit = false;
  z.scale = scale;
  return z;
}

TEST(PreviewTarget, SizesByZoomFormatAndMode) {
  using namespace frame::pfnc;
  struct Case {
    std::uint32_t format;
    float zoom;
    bool efficient;
    Target expected;
  };
  for (const Case& c : {
           Case{Mono8, 0.5f, false, {2000, 1500, false}},
           Case{Mono8, 0.3f, false, {1334, 1000, false}},
           Case{BayerRG8, 0.3f, false, {2000, 1500, false}},  // factor 3 rounds down to 2
           Case{Mono8, 0.7f, false, {4000, 3000, false}},     // factor 1: the whole frame, not native
           Case{Mono8, 0.5f, true, {1280, 1280, false}},      // each side capped
           Case{Mono8, 1.0f, true, {4000, 3000, true}},
           Case{BayerRG8, 2.0f, false, {4000, 3000, true}},
       }) {
    EXPECT_EQ(preview_target(4000, 3000, c.format, at(c.zoom), c.efficient), c.expected)
        << frame::pixel_format_name(c.format) << " at " << c.zoom << (c.efficient ? " efficient" : "");
  }
}

TEST(PreviewTarget, FitAndDisplayScales) {
  Zoom fit;
  fit.stage = {1000, 1000};
  EXPECT_FLOAT_EQ(displayed_zoom(fit, 4000, 3000), 0.25f);
  EXPECT_FLOAT_EQ(displayed_zoom(fit, 0, 3000), 1.0f);
  EXPECT_FLOAT_EQ(displayed_zoom(fit, 4'000'000, 3), 0.01f);
  // Zoom to fit of a 4000 x 3000 picture: 1000 x 500 takes the height's
  // 0.1666…; 10 x 10 stops at the smallest scale.
  for (const auto& [stage, scale] : std::vector<std::pair<Size, float>>{{{1000, 500}, 500.0f / 3000}, {{10, 10}, 0.01f}}) {
    Zoom z;
    z.stage = stage;
    EXPECT_FLOAT_EQ(displayed_zoom(z, 4000, 3000), scale) << stage.width << " x " << stage.height;
  }
  // Two display pixels per logical pixel at the larger interface size: 0.25 x 2 x 1.3.
  fit.window_scale = 2;
  fit.interface_scale = 1.3f;
  EXPECT_EQ(preview_target(4000, 3000, frame::pfnc::Mono8, fit, false), (Target{4000, 3000, false}));
  fit.window_scale = 1;
  fit.interface_scale = 1;
  EXPECT_EQ(preview_target(4000, 3000, frame::pfnc::Mono8, fit, false), (Target{1000, 750, false}));
}

types::Frame mono(std::uint32_t w, std::uint32_t h, std::uint64_t id, std::uint8_t value = 128) {
  types::Frame f;
  f.width = w;
  f.height = h;
  f.frame_id = id;
  f.pixel_format = frame::pfnc::Mono8;
  f.data.assign(std::size_t{w} * h, value);
  return f;
}

TEST(Refresh, MakesOwnsAndKeepsThePicture) {
  PictureState state;
  Zoom fit;
  fit.stage = {640, 480};
  auto first = mono(1280, 960, 7, 200);
  ASSERT_EQ(refresh(state, first, 1, fit, frame::Work{}), Refreshed::made);
  ASSERT_TRUE(state.stage_frame);
  EXPECT_EQ(state.stage_frame->image.width, 640u);
  EXPECT_EQ(state.stage_frame->image.height, 480u);
  EXPECT_EQ(state.stage_frame->frame_width, 1280u);
  // Grey stays grey and opaque, and the picture owns its pixels.
  first.data.assign(first.data.size(), 0);
  const auto& px = *state.stage_frame->image.pixels;
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[3], 255);
  const auto id = state.stage_frame->image_id;

  EXPECT_EQ(refresh(state, first, 1, fit, frame::Work{}), Refreshed::unchanged);
  EXPECT_EQ(state.stage_frame->image_id, id);
  // A zoom that needs a larger picture makes it again from the same frame.
  EXPECT_EQ(refresh(state, first, 1, at(1), frame::Work{}), Refreshed::made);
  EXPECT_EQ(state.stage_frame->image.width, 1280u);
  EXPECT_NE(state.stage_frame->image_id, id);
}

TEST(Refresh, AFrameThatCannotBeReadKeepsThePreviousPicture) {
  PictureState state;
  ASSERT_EQ(refresh(state, mono(64, 48, 1), 1, at(1), frame::Work{}), Refreshed::made);
  const auto id = state.stage_frame->image_id;
  auto truncated = mono(64, 48, 2);
  truncated.data.resize(100);
  EXPECT_EQ(refresh(state, truncated, 2, at(1), frame::Work{}), Refreshed::failed);
  ASSERT_TRUE(state.preview_error);
  EXPECT_NE(state.preview_error->find("truncated"), std::string::npos) << *state.preview_error;
  EXPECT_EQ(state.stage_frame->image_id, id);
  EXPECT_EQ(refresh(state, mono(0, 48, 3), 3, at(1), frame::Work{}), Refreshed::failed);
  EXPECT_EQ(state.stage_frame->image_id, id);
  // The next good frame clears the error.
  EXPECT_EQ(refresh(state, mono(64, 48, 4), 4, at(1), frame::Work{}), Refreshed::made);
  EXPECT_FALSE(state.preview_error);
  EXPECT_EQ(state.last_preview->frame_id, 4u);
}

// The window draws a picture marked grey in another byte order: the mark
// must hold only where every pixel is opaque grey.
TEST(Refresh, OnlyScalarSamplesMakeAPictureMarkedGrey) {
  using namespace frame::pfnc;
  struct Case {
    std::uint32_t format;
    std::size_t bytes;  // for 8 x 4 pixels
    bool grey;
  };
  for (const Case& c : {Case{Mono8, 32, true}, Case{Mono16, 64, true}, Case{Mono12p, 48, true},
                        Case{BayerRG8, 32, false}, Case{RGB8, 96, false}}) {
    types::Frame f = mono(8, 4, 1);
    f.pixel_format = c.format;
    f.data.resize(c.bytes);
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(i * 37);
    PictureState state;
    ASSERT_EQ(refresh(state, f, 1, at(1), frame::Work{}), Refreshed::made) << frame::pixel_format_name(c.format);
    const Image& image = state.stage_frame->image;
    EXPECT_EQ(image.grey, c.grey) << frame::pixel_format_name(c.format);
    if (!image.grey) continue;
    const auto& px = *image.pixels;
    for (std::size_t i = 0; i < px.size(); i += 4)
      ASSERT_TRUE(px[i] == px[i + 1] && px[i] == px[i + 2] && px[i + 3] == 255)
          << frame::pixel_format_name(c.format) << " pixel " << i / 4;
  }
}

TEST(Refresh, AFrameTheWindowDrawsOnTheGpuIsHandedOverUnconverted) {
  gpu::reset_facts_for_tests();
  gpu::record_pipeline(8192);
  gpu::GpuFrames frames;
  PictureState state;
  const types::SharedFrame first = types::share(mono(4000, 3000, 1));
  ASSERT_EQ(refresh(state, first, 1, at(0.25f), frame::Work{}, frames), Refreshed::made);
  ASSERT_TRUE(state.stage_frame && state.stage_frame->gpu);
  EXPECT_TRUE(state.stage_frame->image.empty()) << "no processor picture";
  EXPECT_EQ(state.stage_frame->frame_width, 4000u);
  EXPECT_EQ(gpu::take(*frames.shared(), gpu::kMainKey).frame, first) << "the session's own frame, not a copy";
  const auto id = state.stage_frame->image_id;
  // Another zoom is the shader's work: nothing new is handed over.
  EXPECT_EQ(refresh(state, first, 1, at(2), frame::Work{}, frames), Refreshed::unchanged);
  EXPECT_EQ(refresh(state, types::share(mono(4000, 3000, 2)), 2, at(2), frame::Work{}, frames), Refreshed::made);
  EXPECT_NE(state.stage_frame->image_id, id);

  // A frame the GPU cannot take (wider than its textures) goes through the
  // processor, and the GPU slot is let go.
  EXPECT_EQ(refresh(state, types::share(mono(9000, 10, 3)), 3, at(1), frame::Work{}, frames), Refreshed::made);
  EXPECT_FALSE(state.stage_frame->gpu);
  EXPECT_FALSE(state.stage_frame->image.empty());
  EXPECT_EQ(gpu::take(*frames.shared(), gpu::kMainKey).released.count(gpu::kMainKey), 1u);

  // A window without GPU pictures, or one whose context was lost, keeps the
  // processor path for frames the GPU could take.
  for (bool lost : {false, true}) {
    gpu::GpuFrames off;
    if (lost) off.shared()->lost = true;
    else off.set_disabled(true);
    PictureState s;
    EXPECT_EQ(refresh(s, types::share(mono(64, 48, 4)), 4, at(1), frame::Work{}, off), Refreshed::made);
    EXPECT_FALSE(s.stage_frame->gpu);
    EXPECT_FALSE(gpu::take(*off.shared(), gpu::kMainKey).frame);
  }
  gpu::reset_facts_for_tests();
}

}  // namespace
}  // namespace rudivedava::gui::camera_view
