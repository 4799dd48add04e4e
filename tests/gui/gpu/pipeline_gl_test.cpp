// The frame pipeline on a real OpenGL 3.3 context (Xvfb's Mesa here): every
// pixel format drawn one to one into an offscreen framebuffer equals the
// processor's conversion exactly, through the decode pass and direct
// drawing alike; slots are reused, rebuilt and released, and a kept texture
// follows the frame's format and placement; frames that cannot
// upload print their line and draw nothing; a window with GPU pictures
// shows them under its views.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"
#include "gui/gpu/gpu.hpp"
#include "gui/platform/qt/frame_pipeline.hpp"
#include "gui/platform/qt/gl_window.hpp"
#include "gui/platform/qt/qt.hpp"

namespace rudivedava::gui::platform::qt {
namespace {

using namespace frame::pfnc;

// The process's one application, made by the shell (never destroyed:
// Qt's objects outlive the tests).
Shell& app() {
  static int argc = 1;
  static char name[] = "rudivedava-gpu-test";
  static char* argv[] = {name, nullptr};
  static auto* s = new Shell(argc, argv);
  return *s;
}

// A current 3.3 core context on an offscreen surface with one colour
// target of the frame's size.
class Gl {
 public:
  Gl() {
    surface_.setFormat(gl_format());
    surface_.create();
    context_.setFormat(gl_format());
    ok_ = surface_.isValid() && context_.create() && context_.makeCurrent(&surface_) &&
          context_.format().version() >= qMakePair(3, 3);
    if (ok_) gl = context_.extraFunctions();
  }
  ~Gl() {
    if (!ok_) return;
    context_.makeCurrent(&surface_);
    target_.release(*gl);
  }
  bool ok() const { return ok_; }

  // Draws `picture` at one frame pixel per target pixel and reads RGB back;
  // `scale` is what the pipeline is told, not the viewport's.
  std::vector<std::uint8_t> draw(FramePipeline& pipeline, const gpu::Primitive& picture, std::uint32_t w,
                                 std::uint32_t h, float scale = 1) {
    const GLint whole[4] = {0, 0, static_cast<GLint>(w), static_cast<GLint>(h)};
    return draw_at(pipeline, picture, {0, 0, static_cast<float>(w), static_cast<float>(h)}, scale, w, h, whole);
  }
  // Draws `picture` clipped to `bounds` (logical pixels, whole device
  // pixels at `scale`) into a `w` x `h` device-pixel target, as the window
  // does, and reads RGB back.
  std::vector<std::uint8_t> draw_in(FramePipeline& pipeline, const gpu::Primitive& picture,
                                    const gpu::ImageRect& bounds, float scale, std::uint32_t w, std::uint32_t h) {
    const auto device = [scale](float v) { return static_cast<GLint>(std::lround(v * scale)); };
    const GLint viewport[4] = {device(bounds.x), static_cast<GLint>(h) - device(bounds.y + bounds.height),
                               device(bounds.width), device(bounds.height)};
    return draw_at(pipeline, picture, bounds, scale, w, h, viewport);
  }

  QOpenGLExtraFunctions* gl = nullptr;

 private:
  std::vector<std::uint8_t> draw_at(FramePipeline& pipeline, const gpu::Primitive& picture,
                                    const gpu::ImageRect& bounds, float scale, std::uint32_t w, std::uint32_t h,
                                    const GLint (&viewport)[4]) {
    target(w, h);
    pipeline.prepare(picture, bounds, scale);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    gl->glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    pipeline.draw(picture);
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Bottom-up rows, RGBA: to top-down RGB.
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          rgb[(std::size_t{y} * w + x) * 3 + c] = rgba[(std::size_t{h - 1 - y} * w + x) * 4 + c];
    return rgb;
  }

  void target(std::uint32_t w, std::uint32_t h) {
    if (target_.framebuffer && w == w_ && h == h_) return;
    target_.release(*gl);
    target_ = ColourTarget::make(*gl, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    w_ = w, h_ = h;
  }
  Shell& shell_ = app();  // before any Qt object
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  bool ok_ = false;
  ColourTarget target_;
  std::uint32_t w_ = 0, h_ = 0;
};

types::Frame random_frame(std::uint32_t format, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  types::Frame f;
  f.pixel_format = format;
  f.width = w;
  f.height = h;
  const auto plan = gpu::frame_layout(format);
  const auto u = gpu::upload_for(format, w, h, SIZE_MAX, 1u << 14);
  f.data.resize(u ? u->byte_count : 0);
  std::mt19937 rng(seed);
  for (auto& b : f.data) b = static_cast<std::uint8_t>(rng());
  // Samples in 16-bit containers stay within their significant bits, as a
  // camera sends them.
  if (plan && plan->format == gpu::TextureFormat::r16uint) {
    const unsigned bits = 8 + static_cast<unsigned>(plan->shift);
    for (std::size_t i = 0; i + 1 < f.data.size(); i += 2) {
      const unsigned v = (f.data[i] | f.data[i + 1] << 8) & ((1u << bits) - 1);
      f.data[i] = static_cast<std::uint8_t>(v), f.data[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return f;
}

gpu::Primitive primitive(const gpu::GpuFrames& frames, std::uint32_t w, std::uint32_t h, std::string key = gpu::kMainKey) {
  return {frames, std::move(key), {0, 0, static_cast<float>(w), static_cast<float>(h)}, 1};
}

// The first differing pixel, for a readable failure.
std::string first_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, std::uint32_t w) {
  if (got.size() != want.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); i += 3)
    if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2])
      return "pixel (" + std::to_string(i / 3 % w) + ", " + std::to_string(i / 3 / w) + "): got " +
             std::to_string(got[i]) + " " + std::to_string(got[i + 1]) + " " + std::to_string(got[i + 2]) + ", want " +
             std::to_string(want[i]) + " " + std::to_string(want[i + 1]) + " " + std::to_string(want[i + 2]);
  return "";
}

class GpuPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gl_.ok()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    pipeline_ = std::make_unique<FramePipeline>(*gl_.gl);
    ASSERT_TRUE(pipeline_->ok()) << pipeline_->problem();
  }
  Gl gl_;
  std::unique_ptr<FramePipeline> pipeline_;
};

TEST_F(GpuPipeline, EveryFormatEqualsTheProcessorConversion) {
  const std::uint32_t formats[] = {
      Mono8, Coord3D_C8, Confidence8, Mono10, Mono12, Mono14, Mono16, Coord3D_C16, Confidence16,
      Mono10p, Mono12p, Mono10Packed, Mono12Packed,
      BayerGR8, BayerRG8, BayerGB8, BayerBG8, BayerGR10, BayerRG10, BayerGB10, BayerBG10,
      BayerGR12, BayerRG12, BayerGB12, BayerBG12, BayerGR16, BayerRG16, BayerGB16, BayerBG16,
      BayerRG10p, BayerBG12p, BayerGR10Packed, BayerGB12Packed,
      RGB8, BGR8, RGBa8, BGRa8, YUV422_8, YCbCr422_8, YUV422_8_UYVY, YCbCr422_8_CbYCrY};
  gpu::GpuFrames frames;
  std::uint32_t seed = 1;
  // An odd width: packed rows end inside a byte and 4:2:2 rows in half a
  // pair, and frames are folded; rows of whole words go a row a row.
  for (const auto& [w, h] : {std::pair{37u, 23u}, std::pair{64u, 8u}}) {
    for (std::uint32_t format : formats) {
      SCOPED_TRACE(std::string(frame::pixel_format_name(format)) + " " + std::to_string(w) + " x " + std::to_string(h));
      const types::Frame f = random_frame(format, w, h, seed++);
      const auto want = frame::rgb(f, frame::Work{});
      const bool bayer = gpu::frame_layout(format)->kind == 3;
      // Bayer at 1:1 is decoded as it is drawn; told of a denser display it
      // takes the decode pass, and at a small on-screen size direct drawing
      // again, through the filter: the same pixels each way.
      for (const float scale : bayer ? std::vector<float>{1.0f, 2.0f, 0.4f} : std::vector<float>{1.0f}) {
        frames.push(gpu::kMainKey, types::share(types::Frame(f)));
        const auto got = gl_.draw(*pipeline_, primitive(frames, w, h), w, h, scale);
        const gpu::Slot* slot = pipeline_->slot(frames.identity(), gpu::kMainKey);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->decoded_texture != 0, bayer && scale == 2.0f) << "scale " << scale;
        EXPECT_EQ(first_difference(got, want, w), "") << "scale " << scale;
      }
    }
  }
}

TEST_F(GpuPipeline, SlotsAreReusedRebuiltAndReleased) {
  gpu::GpuFrames frames;
  auto show = [&](std::uint32_t format, std::uint32_t w, std::uint32_t h, const std::string& key = gpu::kMainKey) {
    frames.push(key, types::share(random_frame(format, w, h, w * h)));
    gl_.draw(*pipeline_, primitive(frames, w, h, key), w, h);
    const gpu::Slot* s = pipeline_->slot(frames.identity(), key);
    return s ? s->sensor_texture : 0u;
  };
  const GLuint first = show(Mono8, 16, 8);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(show(Mono8, 16, 8), first) << "the same size and format keep their texture";
  EXPECT_EQ(pipeline_->slot_count(), 1u);
  const GLuint other_size = show(Mono8, 18, 8);
  EXPECT_NE(other_size, 0u);
  const GLuint other_format = show(Mono16, 18, 8);
  EXPECT_NE(other_format, 0u);
  EXPECT_EQ(pipeline_->slot_count(), 1u) << "a rebuilt slot replaces the old one";
  EXPECT_NE(show(Mono8, 4, 4, "second"), 0u);
  EXPECT_EQ(pipeline_->slot_count(), 2u);

  // Without a new frame the last upload is drawn again.
  const auto again = gl_.draw(*pipeline_, primitive(frames, 4, 4, "second"), 4, 4);
  EXPECT_EQ(pipeline_->slot_count(), 2u);

  // A released key goes at the next prepare of any picture of the handle.
  frames.release("second");
  gl_.draw(*pipeline_, primitive(frames, 18, 8), 18, 8);
  EXPECT_FALSE(pipeline_->slot(frames.identity(), "second"));
  EXPECT_EQ(pipeline_->slot_count(), 1u);

  // A handle that is gone takes its slots with it at the next prepare.
  {
    gpu::GpuFrames window;
    window.push(gpu::kMainKey, types::share(random_frame(Mono8, 8, 8, 3)));
    gl_.draw(*pipeline_, primitive(window, 8, 8), 8, 8);
    EXPECT_EQ(pipeline_->slot_count(), 2u);
  }
  gl_.draw(*pipeline_, primitive(frames, 18, 8), 18, 8);
  EXPECT_EQ(pipeline_->slot_count(), 1u);
}

// A slot keeps its texture while the texture's layout stays, whatever the
// frame's format: each frame is still decoded as its own format, and a
// picture on whole device pixels equals the frame wherever it is placed.
TEST_F(GpuPipeline, AKeptTextureFollowsEachFramesFormatAndPlacement) {
  constexpr std::uint32_t w = 38, h = 24;
  gpu::GpuFrames frames;
  struct Placement {
    const char* name;
    gpu::ImageRect image, bounds;
    float scale;
    std::uint32_t target_w, target_h;
    int x, y;  // the frame's corner in the target, device pixels from the top
  };
  const Placement placements[] = {
      {"at the corner", {0, 0, w, h}, {0, 0, w, h}, 1, w, h, 0, 0},
      {"moved in a larger clip", {9, 5, w, h}, {2, 1, 60, 40}, 1, 64, 44, 9, 5},
      {"panned past the clip", {-7, -3, w, h}, {0, 0, 20, 12}, 1, 20, 12, -7, -3},
      {"on a denser display", {3.5f, 2, w / 2.0f, h / 2.0f}, {0.5f, 0, 30, 20}, 2, 64, 40, 7, 4},
  };
  // Pairs of formats with one texture layout: 8-bit samples, and 12-bit
  // samples packed two ways.
  const std::uint32_t formats[] = {Mono8, BayerRG8, BayerGB8, Mono8, Mono12p, BayerRG12p, Mono12Packed, Mono12p};
  GLuint texture = 0;
  gpu::TextureFormat last_layout{};
  std::uint32_t seed = 40;
  for (std::uint32_t format : formats) {
    for (const Placement& at : placements) {
      SCOPED_TRACE(std::string(frame::pixel_format_name(format)) + " " + at.name);
      const types::Frame f = random_frame(format, w, h, seed++);
      const auto frame_rgb = frame::rgb(f, frame::Work{});
      std::vector<std::uint8_t> want(std::size_t{at.target_w} * at.target_h * 3, 0);
      const int clip_x = static_cast<int>(at.bounds.x * at.scale), clip_y = static_cast<int>(at.bounds.y * at.scale);
      for (int y = 0; y < static_cast<int>(at.target_h); ++y)
        for (int x = 0; x < static_cast<int>(at.target_w); ++x) {
          const int fx = x - at.x, fy = y - at.y;
          const bool in_clip = x >= clip_x && y >= clip_y && x < clip_x + static_cast<int>(at.bounds.width * at.scale) &&
                               y < clip_y + static_cast<int>(at.bounds.height * at.scale);
          if (!in_clip || fx < 0 || fy < 0 || fx >= static_cast<int>(w) || fy >= static_cast<int>(h)) continue;
          for (int c = 0; c < 3; ++c)
            want[(std::size_t(y) * at.target_w + x) * 3 + c] = frame_rgb[(std::size_t(fy) * w + fx) * 3 + c];
        }
      frames.push(gpu::kMainKey, types::share(types::Frame(f)));
      const gpu::Primitive picture{frames, gpu::kMainKey, at.image, 1};
      const auto got = gl_.draw_in(*pipeline_, picture, at.bounds, at.scale, at.target_w, at.target_h);
      const gpu::Slot* slot = pipeline_->slot(frames.identity(), gpu::kMainKey);
      ASSERT_TRUE(slot);
      EXPECT_TRUE(slot->one_to_one);
      EXPECT_EQ(first_difference(got, want, at.target_w), "");
      const auto layout = gpu::frame_layout(format)->format;
      if (texture && layout == last_layout) {
        EXPECT_EQ(slot->sensor_texture, texture) << "the texture is kept";
      }
      texture = slot->sensor_texture, last_layout = layout;
    }
  }
}

TEST_F(GpuPipeline, AFrameThatCannotUploadPrintsItsLineAndDrawsNothing) {
  gpu::GpuFrames frames;
  struct Case {
    types::Frame frame;
    const char* line;
  };
  types::Frame truncated = random_frame(Mono16, 10, 10, 9);
  truncated.data.pop_back();
  types::Frame unsupported = random_frame(Mono8, 4, 4, 9);
  unsupported.pixel_format = Coord3D_C32f;
  types::Frame wide = random_frame(Mono8, 4, 1, 9);
  wide.width = pipeline_->max_texture_side() + 1;
  wide.data.resize(wide.width);
  types::Frame empty = random_frame(Mono8, 4, 4, 9);
  empty.height = 0;
  for (Case& c : std::vector<Case>{{truncated, "rudivedava: GPU preview upload failed: truncated frame\n"},
                                   {unsupported, "rudivedava: GPU preview upload failed: unsupported pixel format\n"},
                                   {wide, "rudivedava: GPU preview upload failed: frame too large for a texture\n"},
                                   {empty, "rudivedava: GPU preview upload failed: frame has no pixels\n"}}) {
    SCOPED_TRACE(c.line);
    // A good frame first: the bad one must take its picture away.
    frames.push(gpu::kMainKey, types::share(random_frame(Mono8, 10, 10, 1)));
    gl_.draw(*pipeline_, primitive(frames, 10, 10), 10, 10);
    ASSERT_TRUE(pipeline_->slot(frames.identity(), gpu::kMainKey));
    frames.push(gpu::kMainKey, types::share(std::move(c.frame)));
    ::testing::internal::CaptureStderr();
    const auto got = gl_.draw(*pipeline_, primitive(frames, 10, 10), 10, 10);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_FALSE(pipeline_->slot(frames.identity(), gpu::kMainKey));
    EXPECT_EQ(got, std::vector<std::uint8_t>(300, 0)) << "an empty picture";
  }
  // The next good frame draws again; extra trailing bytes are ignored.
  types::Frame longer = random_frame(Mono8, 10, 10, 5);
  const auto want = frame::rgb(longer, frame::Work{});
  longer.data.resize(longer.data.size() + 7, 0xAB);
  frames.push(gpu::kMainKey, types::share(std::move(longer)));
  EXPECT_EQ(first_difference(gl_.draw(*pipeline_, primitive(frames, 10, 10), 10, 10), want, 10), "");
}

// A whole window: the views' image with a hole where the picture is, the
// picture drawn under it, and the composite read back as a screenshot.
TEST(GpuWindow, ShowsThePictureUnderItsViews) {
  Shell& shell = app();
  if (!gpu_windows_wanted()) GTEST_SKIP() << "no GPU windows here (RUDIVEDAVA_GPU_PREVIEW=1 under Xvfb forces them)";
  const types::Frame f = random_frame(BayerRG8, 40, 30, 11);
  const auto want = frame::rgb(f, frame::Work{});
  struct Handler final : EventHandler {
    gpu::GpuFrames frames;
    void on_event(const Event&) override {}
    void draw(WindowId, Renderer& r) override {
      r.fill_rect({0, 0, 120, 90}, Color::rgb8(10, 20, 30));
      r.push_translate({10, 5});
      r.push_clip({10, 5, 40, 30});
      r.draw_gpu_picture({frames, gpu::kMainKey, {10, 5, 40, 30}, 1});
      r.pop_clip();
      r.pop_translate();
      r.fill_rect({20, 10, 4, 4}, Color::rgb8(250, 0, 0));  // over the picture
    }
  } handler;
  shell.attach(handler);
  WindowSettings settings;
  settings.size = {120, 90};
  settings.gpu_pictures = true;
  const WindowId id = shell.open_window(settings);
  ASSERT_TRUE(shell.gpu_pictures(id));
  auto* window = static_cast<QWindow*>(shell.native_window(id));
  QElapsedTimer waited;
  waited.start();
  while (!window->isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(window->isExposed());
  handler.frames.push(gpu::kMainKey, types::share(types::Frame(f)));
  const auto shot = shell.render_now(id);
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 120u * static_cast<std::uint32_t>(shell.scale_factor(id).value_or(1)));
  const auto& px = *shot->pixels;
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * shot->width + x) * 4;
    return std::array<int, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]};
  };
  EXPECT_EQ(at(5, 5), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(at(21, 11), (std::array<int, 4>{250, 0, 0, 255})) << "the views draw over the picture";
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) {
      if (x < 4 && y < 4) continue;
      const std::size_t i = (std::size_t{y} * 40 + x) * 3;
      ASSERT_EQ(at(20 + x, 10 + y), (std::array<int, 4>{want[i], want[i + 1], want[i + 2], 255})) << x << ", " << y;
    }
  // A closed window releases its GPU objects with it; the process keeps going.
  shell.close_window(id);
  EXPECT_FALSE(shell.gpu_pictures(id));
}

}  // namespace
}  // namespace rudivedava::gui::platform::qt
