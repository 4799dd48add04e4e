#pragma once
// A main window's OpenGL surface: the GPU pictures drawn by the frame
// pipeline, the views' image (drawn by the raster renderer, a hole left
// where each picture shows) blended premultiplied over them. The image is
// uploaded only where it changed.

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QRect>
#include <QWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform/qt/frame_pipeline.hpp"
#include "gui/platform/qt/qt_renderer.hpp"

namespace rudivedava::gui::platform::qt {

// The 3.3 core format the windows and the probe ask for.
QSurfaceFormat gl_format();

// Whether this process draws its main windows on OpenGL: the variable,
// then (asked once) whether a context can be made and what renders it.
bool gpu_windows_wanted();

class GlCompositor {
 public:
  // A context for `window` (an OpenGLSurface already created) with its
  // pipeline; none when either cannot be made.
  static std::unique_ptr<GlCompositor> make(QWindow& window);
  ~GlCompositor();

  // Draws the pictures and the image and shows the result; `changed` is the
  // part of the image (device pixels) that differs from the last present.
  // False when the context is lost.
  bool present(QWindow& window, const QImage& image, const QRect& changed, const std::vector<GpuPicture>& pictures);
  // The same composite read back (screenshots); none when the context is lost.
  std::optional<QImage> read_back(QWindow& window, const QImage& image, const std::vector<GpuPicture>& pictures);
  FramePipeline& pipeline() { return *pipeline_; }

 private:
  GlCompositor() = default;
  bool current(QWindow& window);
  void upload_image(const QImage& image, const QRect& changed);
  void compose(GLuint target, const QImage& image, const std::vector<GpuPicture>& pictures);

  std::unique_ptr<QOpenGLContext> context_;
  QOpenGLExtraFunctions* gl_ = nullptr;
  std::unique_ptr<FramePipeline> pipeline_;
  GLuint image_texture_ = 0, image_program_ = 0, vertex_array_ = 0;
  QSize image_size_;
  bool image_whole_ = true;  // the texture needs all of the image
};

}  // namespace rudivedava::gui::platform::qt
