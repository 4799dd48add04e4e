/*
 * Decides once per process whether windows draw through OpenGL, and composites their frames.
 * GlCompositor::make builds the context, the picture pipeline and the image program, or gives up
 * with null. present and read_back then follow one path: make the context current, upload the
 * image, compose; they differ in the framebuffer they draw to and in what happens afterwards. The
 * image texture, its size and the flag asking for a full upload live on between frames, which is
 * what lets present send only a changed rectangle.
 */
#include "gui/platform/qt/gl_window.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/gpu/gpu.hpp"

namespace rudivedava::gui::platform::qt {

namespace {

// Needs no vertex buffer: the corner comes from the vertex number. Numbers 0 to 3 give (0,0),
// (1,0), (0,1) and (1,1), so number 2 lands at (-1,-1), the bottom left of the viewport, and
// samples the last image row.
constexpr const char* kImageVertex = R"GLSL(#version 330 core
out vec2 uv;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  // Row 0 of the image is the top of the window.
  gl_Position = vec4(2.0 * c.x - 1.0, 1.0 - 2.0 * c.y, 0.0, 1.0);
  uv = c;
}
)GLSL";

constexpr const char* kImageFragment = R"GLSL(#version 330 core
uniform sampler2D image;
in vec2 uv;
out vec4 color;
void main() { color = texture(image, uv); }
)GLSL";

// A logical rectangle in the GL viewport's device pixels (origin bottom left).
struct DeviceRect {
  GLint x, y;
  GLsizei width, height;
};
// Rounds the edges and takes the size from them, so rectangles that touch in logical units still
// touch in pixels. At scale 1.5, x 1 and width 3 give edges 2 and 6, so width 4, and a neighbour
// starting at x 4 begins at pixel 6. Rounding the width alone would give 5 and overlap it. The y
// axis is flipped: top 10 and bottom 30 at scale 1 in a target 100 high give y 70.
DeviceRect device(const Rect& r, float scale, int target_height) {
  const int l = static_cast<int>(std::lround(r.x * scale)), t = static_cast<int>(std::lround(r.y * scale));
  const int rr = static_cast<int>(std::lround(r.right() * scale)), b = static_cast<int>(std::lround(r.bottom() * scale));
  return {l, target_height - b, std::max(rr - l, 0), std::max(b - t, 0)};
}

}  // namespace

QSurfaceFormat gl_format() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setAlphaBufferSize(0);
  f.setDepthBufferSize(0);
  f.setStencilBufferSize(0);
  f.setSwapInterval(0);  // the workbench paces its own frames
  return f;
}

bool gpu_windows_wanted() {
  // The answer is worked out on the first call and kept, so a later change of environment has no
  // effect. That call must come after the QGuiApplication is made, because it creates a surface
  // and a context.
  static const bool wanted = [] {
    const gpu::Choice choice = gpu::choice_from_environment();
    if (choice == gpu::Choice::off) return false;
    // Offscreen windows draw into memory for tests and screenshots, which
    // keep the processor's pictures unless the GPU path is asked for.
    if (choice == gpu::Choice::automatic && QGuiApplication::platformName().startsWith("offscreen")) return false;
    QOffscreenSurface surface;
    surface.setFormat(gl_format());
    surface.create();
    QOpenGLContext context;
    context.setFormat(gl_format());
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return false;
    // A driver may hand out a lower version than the format asked for, so what was really made is
    // checked.
    if (context.format().version() < qMakePair(3, 3)) return false;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const bool yes = gpu::wanted(choice, name ? name : "");
    context.doneCurrent();
    return yes;
  }();
  return wanted;
}

std::unique_ptr<GlCompositor> GlCompositor::make(QWindow& window) {
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<GlCompositor> c(new GlCompositor);
  c->context_ = std::make_unique<QOpenGLContext>();
  c->context_->setFormat(gl_format());
  if (!c->context_->create() || c->context_->format().version() < qMakePair(3, 3) ||
      !c->context_->makeCurrent(&window))
    return nullptr;
  c->gl_ = c->context_->extraFunctions();
  c->pipeline_ = std::make_unique<FramePipeline>(*c->gl_);
  std::string problem;
  c->image_program_ = link_program(*c->gl_, kImageVertex, kImageFragment, "image", problem);
  // The core profile refuses to draw without a bound vertex array, even though the image shader
  // reads no attributes.
  c->gl_->glGenVertexArrays(1, &c->vertex_array_);
  if (!c->pipeline_->ok() || !c->image_program_) {
    if (!c->pipeline_->ok())
      std::fprintf(stderr, "rudivedava: the GPU preview is off: its shader did not build: %s\n",
                   c->pipeline_->problem().c_str());
    return nullptr;  // the destructor releases what was made
  }
  gpu::record_pipeline(c->pipeline_->max_texture_side());
  return c;
}

GlCompositor::~GlCompositor() {
  // make can fail before the GL functions are fetched; then there are no GL objects to delete and
  // the context simply goes with its pointer.
  if (!context_ || !gl_) return;
  QOffscreenSurface surface;
  surface.setFormat(context_->format());
  surface.create();
  // The window may be gone already; the objects go with any surface.
  if (!context_->makeCurrent(&surface)) return;
  // Reset by hand while the context is current: left to member destruction, it would run after
  // doneCurrent.
  pipeline_.reset();
  if (image_texture_) gl_->glDeleteTextures(1, &image_texture_);
  if (image_program_) gl_->glDeleteProgram(image_program_);
  if (vertex_array_) gl_->glDeleteVertexArrays(1, &vertex_array_);
  context_->doneCurrent();
}

bool GlCompositor::current(QWindow& window) {
  return context_->isValid() && context_->makeCurrent(&window);
}

void GlCompositor::upload_image(const QImage& image, const QRect& changed) {
  const QSize size = image.size();
  // New storage has undefined contents, so a first upload or a change of size sets the flag that
  // makes the whole image go up, whatever the caller passed as changed.
  if (!image_texture_ || size != image_size_) {
    if (!image_texture_) gl_->glGenTextures(1, &image_texture_);
    gl_->glBindTexture(GL_TEXTURE_2D, image_texture_);
    // One texel meets one device pixel, so no smoothing is wanted. The minifying filter must be
    // set in any case: its default expects mipmaps, and this texture has none.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    image_size_ = size;
    image_whole_ = true;
  }
  // Clipping to the image keeps the upload inside the texture and the read inside the image's
  // memory.
  const QRect r = image_whole_ ? image.rect() : changed.intersected(image.rect());
  image_whole_ = false;
  if (r.isEmpty()) return;
  gl_->glBindTexture(GL_TEXTURE_2D, image_texture_);
  // Premultiplied ARGB words are B, G, R, A bytes on a little-endian machine.
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Row length counts pixels, letting a narrow rectangle step through full image rows. For an 800
  // pixel wide image of 3200 bytes a line it is 800, and a rectangle at (10, 5) starts 40 bytes
  // into row 5. It is put back to 0 below because it would apply to every later upload in this
  // context.
  gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine() / 4));
  gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, r.x(), r.y(), r.width(), r.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                       image.constScanLine(r.y()) + std::size_t(r.x()) * 4);
  gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
}

void GlCompositor::compose(GLuint target, const QImage& image, const std::vector<GpuPicture>& pictures) {
  const float scale = static_cast<float>(image.devicePixelRatio());
  const int w = image.width(), h = image.height();
  // Each picture first: uploads and decode passes run before the pass
  // that shows them.
  for (const auto& p : pictures)
    pipeline_->prepare(p.primitive, {p.clip.x, p.clip.y, p.clip.width, p.clip.height}, scale);
  // Bound only after the preparing loop, so it does not matter which framebuffer that work left
  // bound.
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, target);
  gl_->glViewport(0, 0, w, h);
  gl_->glDisable(GL_BLEND);
  gl_->glDisable(GL_DEPTH_TEST);
  gl_->glClearColor(0, 0, 0, 1);
  gl_->glClear(GL_COLOR_BUFFER_BIT);
  gl_->glEnable(GL_SCISSOR_TEST);
  for (const auto& p : pictures) {
    const DeviceRect d = device(p.clip, scale, h);
    if (d.width <= 0 || d.height <= 0) continue;
    gl_->glViewport(d.x, d.y, d.width, d.height);
    gl_->glScissor(d.x, d.y, d.width, d.height);
    pipeline_->draw(p.primitive);
  }
  // Left on, the scissor would cut the image to the last picture's rectangle.
  gl_->glDisable(GL_SCISSOR_TEST);
  gl_->glViewport(0, 0, w, h);
  gl_->glEnable(GL_BLEND);
  // The image's colours already carry their alpha, so the source factor is one. Half-transparent
  // white is stored as 128 in each channel and adds 128; multiplying by alpha again would leave
  // about 64. Where the image's alpha is 0 the picture shows unchanged.
  gl_->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl_->glUseProgram(image_program_);
  gl_->glActiveTexture(GL_TEXTURE0);
  gl_->glBindTexture(GL_TEXTURE_2D, image_texture_);
  gl_->glBindVertexArray(vertex_array_);
  gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl_->glBindVertexArray(0);
  gl_->glBindTexture(GL_TEXTURE_2D, 0);
  gl_->glUseProgram(0);
  gl_->glDisable(GL_BLEND);
}

bool GlCompositor::present(QWindow& window, const QImage& image, const QRect& changed,
                           const std::vector<GpuPicture>& pictures) {
  if (!current(window)) return false;
  upload_image(image, changed);
  // Asked of the context each time, because on some platforms Qt's default framebuffer is not
  // number 0.
  compose(context_->defaultFramebufferObject(), image, pictures);
  context_->swapBuffers(&window);
  return context_->isValid();
}

std::optional<QImage> GlCompositor::read_back(QWindow& window, const QImage& image,
                                              const std::vector<GpuPicture>& pictures) {
  if (!current(window)) return std::nullopt;
  // The whole image goes up, so the result does not depend on what the last present uploaded.
  upload_image(image, image.rect());
  const int w = image.width(), h = image.height();
  ColourTarget target = ColourTarget::make(*gl_, w, h);
  compose(target.framebuffer, image, pictures);
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  gl_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Rows of four-byte pixels meet the pack alignment of 4 without padding. With h 3, output row 0
  // is copied from GL row 2.
  std::vector<std::uint8_t> rows(std::size_t(w) * h * 4);
  gl_->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // GL rows run bottom up.
  for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), rows.data() + std::size_t(h - 1 - y) * w * 4, std::size_t(w) * 4);
  gl_->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
  target.release(*gl_);
  out.setDevicePixelRatio(image.devicePixelRatio());
  return out;
}

}  // namespace rudivedava::gui::platform::qt
