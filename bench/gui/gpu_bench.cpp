// A camera frame to the screen on the GPU, in one run: 1920 × 1080 Mono8,
// Mono12p, BayerRG8 and YUV422_8 handed over as the session shares them,
// uploaded, decoded and drawn by the frame pipeline into a 1920 × 1080
// target, finished by the driver. The reference is a bare glTexSubImage2D
// of the same bytes into a texture of the same layout and one textured quad
// in the same context. Beside it, the processor path: the stage picture
// made by the processor conversion and drawn into the window's image as the
// raster window draws it. Needs an OpenGL 3.3 context (Xvfb's is Mesa's
// llvmpipe, which runs the shader on the processor).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "frame/pixel_format.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/gpu/gpu.hpp"
#include "gui/platform/qt/frame_pipeline.hpp"
#include "gui/platform/qt/gl_window.hpp"
#include "gui/platform/qt/qt.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;
using namespace rudivedava::gui::platform::qt;

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080;

constexpr const char* kQuadVertex = R"GLSL(#version 330 core
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(2.0 * c - 1.0, 0.0, 1.0);
}
)GLSL";
// One texel load per fragment: the least a shader reading the frame does.
constexpr const char* kQuadFragment = R"GLSL(#version 330 core
uniform usampler2D frame;
out vec4 color;
void main() { color = vec4(vec3(texelFetch(frame, ivec2(gl_FragCoord.xy) % textureSize(frame, 0), 0).rgb) / 255.0, 1.0); }
)GLSL";

struct Context {
  QOffscreenSurface surface;
  QOpenGLContext context;
  QOpenGLExtraFunctions* gl = nullptr;
  ColourTarget target;
  GLuint quad = 0, vao = 0;
  std::unique_ptr<FramePipeline> pipeline;
  std::string problem;

  Context() {
    surface.setFormat(gl_format());
    surface.create();
    context.setFormat(gl_format());
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) {
      problem = "no OpenGL 3.3 context (run under Xvfb or on a display)";
      return;
    }
    gl = context.extraFunctions();
    pipeline = std::make_unique<FramePipeline>(*gl);
    if (!pipeline->ok()) {
      problem = pipeline->problem();
      return;
    }
    target = ColourTarget::make(*gl, kW, kH);
    quad = link_program(*gl, kQuadVertex, kQuadFragment, "frame", problem);
    gl->glGenVertexArrays(1, &vao);
  }
};

// Made once and kept to the end: the context must not outlive the
// application that the shell holds.
Context& gl_context() {
  static Context* c = new Context;
  return *c;
}

types::SharedFrame camera_frame(std::uint32_t format) {
  types::Frame f;
  f.width = kW;
  f.height = kH;
  f.pixel_format = format;
  f.data.resize(gpu::upload_for(format, kW, kH, SIZE_MAX, 16384)->byte_count);
  std::mt19937 rng(7);
  for (auto& b : f.data) b = static_cast<std::uint8_t>(rng());
  return types::share(std::move(f));
}

void BM_GpuFrameToScreen(benchmark::State& state) {
  Context& c = gl_context();
  if (!c.problem.empty()) {
    state.SkipWithError(c.problem.c_str());
    return;
  }
  const auto format = static_cast<std::uint32_t>(state.range(0));
  state.SetLabel(std::string(frame::pixel_format_name(format)));
  const types::SharedFrame frame = camera_frame(format);
  const gpu::Upload u = *gpu::upload_for(format, kW, kH, frame->data.size(), 16384);
  gpu::GpuFrames frames;
  const gpu::Primitive picture{frames, gpu::kMainKey, {0, 0, kW, kH}, 1};
  const gpu::ImageRect bounds{0, 0, kW, kH};
  auto& gl = *c.gl;

  // The bare upload's texture, of the same layout as the pipeline's.
  GLuint bare = 0;
  gl.glGenTextures(1, &bare);
  gl.glBindTexture(GL_TEXTURE_2D, bare);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const bool bytes = u.plan.format == gpu::TextureFormat::r8uint, words = u.plan.format == gpu::TextureFormat::r32uint;
  const GLenum internal = bytes ? GL_R8UI : words ? GL_R32UI : GL_RGBA8UI;
  const GLenum layout = bytes || words ? GL_RED_INTEGER : GL_RGBA_INTEGER;
  const GLenum type = words ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE;
  gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), static_cast<GLsizei>(u.texture_width),
                  static_cast<GLsizei>(u.texture_height), 0, layout, type, nullptr);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  auto ours = [&] {
    frames.push(gpu::kMainKey, frame);
    c.pipeline->prepare(picture, bounds, 1);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, c.target.framebuffer);
    gl.glViewport(0, 0, kW, kH);
    c.pipeline->draw(picture);
    gl.glFinish();
  };
  auto reference = [&] {
    gl.glBindTexture(GL_TEXTURE_2D, bare);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(u.texture_width), static_cast<GLsizei>(u.full_rows),
                       layout, type, frame->data.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, c.target.framebuffer);
    gl.glViewport(0, 0, kW, kH);
    gl.glUseProgram(c.quad);
    gl.glBindVertexArray(c.vao);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.glFinish();
  };
  // The processor's picture drawn into the window's image.
  QImage window(kW, kH, QImage::Format_ARGB32_Premultiplied);
  camera_view::PictureState picture_state;
  camera_view::Zoom zoom;
  zoom.fit = false;
  std::uint64_t tag = 0;
  auto processor = [&] {
    camera_view::refresh(picture_state, *frame, ++tag, zoom, frame::Work{});
    const auto& img = picture_state.stage_frame->image;
    QPainter p(&window);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(0, 0, kW, kH),
                QImage(img.pixels->data(), static_cast<int>(img.width), static_cast<int>(img.height),
                       static_cast<qsizetype>(img.stride()), QImage::Format_RGBA8888_Premultiplied));
  };

  // Once outside the clock: the driver compiles its shaders at first use.
  ours(), reference(), processor();
  using Clock = std::chrono::steady_clock;
  Clock::duration t_ours{}, t_ref{}, t_cpu{};
  int turn = 0;
  for (auto _ : state) {
    // Each path first in turn, so the machine's load reaches all alike.
    for (int k = 0; k < 3; ++k) {
      const int which = (k + turn) % 3;
      const auto t0 = Clock::now();
      if (which == 0) ours(), t_ours += Clock::now() - t0;
      else if (which == 1) reference(), t_ref += Clock::now() - t0;
      else processor(), t_cpu += Clock::now() - t0;
    }
    ++turn;
  }
  gl.glDeleteTextures(1, &bare);
  const double n = static_cast<double>(state.iterations());
  auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["reference_ms"] = ms(t_ref);
  state.counters["ours_ms"] = ms(t_ours);
  state.counters["processor_ms"] = ms(t_cpu);
  state.counters["ratio"] = ms(t_ref) > 0 ? ms(t_ours) / ms(t_ref) : 0;
  state.counters["vs_processor"] = ms(t_cpu) > 0 ? ms(t_ours) / ms(t_cpu) : 0;
}

using namespace frame::pfnc;
BENCHMARK(BM_GpuFrameToScreen)
    ->Arg(Mono8)
    ->Arg(Mono12p)
    ->Arg(BayerRG8)
    ->Arg(YUV422_8)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "xcb", 0);
  static int qt_argc = 1;
  static char name[] = "gpu_bench";
  static char* qt_argv[] = {name, nullptr};
  Shell shell(qt_argc, qt_argv);
  auto& r = rdv_bench::run_all(argc, argv);
  for (std::uint32_t format : {Mono8, Mono12p, BayerRG8, YUV422_8}) {
    const std::string run = fmt::format("BM_GpuFrameToScreen/{}/min_time:1.000/real_time", format);
    r.print_measured_ratio(fmt::format("{} 1920x1080 to the screen on the GPU / a bare upload and one quad",
                                       frame::pixel_format_name(format)),
                           run, "target <= 1.5");
    r.print_counter_ratio(fmt::format("{} 1920x1080 on the GPU path / the processor path", frame::pixel_format_name(format)),
                          run, "vs_processor", "for reference");
  }
  return 0;
}
