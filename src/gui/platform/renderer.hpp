#pragma once
// Drawing. Widgets draw into a Renderer for one frame; the Qt implementation
// paints with QPainter on the raster backend, the recording one keeps the
// commands so tests can check what a widget drew without pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/gpu/gpu.hpp"
#include "gui/platform/geometry.hpp"
#include "gui/platform/image.hpp"
#include "gui/platform/text.hpp"

namespace rudivedava::gui::platform {

struct Border {
  Color color;
  float width = 0;
  float radius = 0;
};

// Vector shapes for the canvases (histograms, traces, the focus region):
// closed or open contours, or one circle, filled with a colour or a linear
// gradient and stroked with caps, joins and an optional dash pattern.
struct GradientStop {
  float at = 0;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
struct LinearGradient {
  Point from, to;
  std::vector<GradientStop> stops;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};
using Paint = std::variant<Color, LinearGradient>;

enum class LineCap : std::uint8_t { butt, round };
enum class LineJoin : std::uint8_t { miter, round };

struct Stroke {
  Color color;
  float width = 1;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  std::vector<float> dash;  // on, off, ...; empty: solid
  float dash_offset = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Contour {
  std::vector<Point> points;
  bool closed = false;
  friend bool operator==(const Contour&, const Contour&) = default;
};

struct Circle {
  Point center;
  float radius = 0;
  friend bool operator==(const Circle&, const Circle&) = default;
};

struct Shape {
  std::vector<Contour> contours;  // one path; ignored when `circle` is set
  std::optional<Circle> circle;
  std::optional<Paint> fill;
  std::optional<Stroke> stroke;
  friend bool operator==(const Shape&, const Shape&) = default;

  static Shape rect(const Rect& r) {
    return {{{{{r.x, r.y}, {r.right(), r.y}, {r.right(), r.bottom()}, {r.x, r.bottom()}}, true}}, {}, {}, {}};
  }
  // The rectangle that holds every point, a circle, and the stroke.
  Rect extent() const;
};

// Commands a recording renderer kept as one run, to take again for content
// that would draw the very same ones; opaque to everyone else.
class Recording {
 public:
  virtual ~Recording() = default;
};

class Renderer;

// Commands drawn together for one rectangle of the window, offered whole:
// a renderer that paints may keep a picture of them and copy it when the
// very same run is drawn for that rectangle again. Each command blends
// over what lies under it, so the picture laid over any ground gives what
// the commands give there.
class CommandRun {
 public:
  virtual ~CommandRun() = default;
  // Equal for equal runs (and, rarely, for others).
  virtual std::uint64_t hash() const = 0;
  // The window rectangle the run is drawn for; what it may draw outside is
  // not asked for.
  virtual Rect area() const = 0;
  // Whether `kept`, what `keep` made of a run drawn before, holds these
  // very commands.
  virtual bool same(const Recording& kept) const = 0;
  // The commands, to compare later runs with, and the bytes they hold.
  virtual std::shared_ptr<const Recording> keep() const = 0;
  virtual std::size_t kept_bytes() const = 0;
  virtual void draw(Renderer& renderer) const = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // A filled rectangle, optionally rounded; a border of width 0 draws none.
  virtual void fill_rect(const Rect& rect, const Color& fill, float radius = 0) = 0;
  virtual void stroke_rect(const Rect& rect, const Border& border) = 0;
  // One shaped line with its baseline's left end at `origin`.
  virtual void draw_text(const ShapedLine& line, Point origin, const Color& color) = 0;
  virtual void draw_image(const Image& image, const Rect& target, float opacity = 1.0f) = 0;
  // A polyline (sparklines, graphs), width in logical pixels.
  virtual void draw_polyline(const std::vector<Point>& points, const Color& color, float width) = 0;
  virtual void draw_shape(const Shape& shape) = 0;
  // A picture the window's GPU renderer draws from the camera's own bytes,
  // under the clip in force. A renderer without one draws nothing: frames
  // take this path only where the window has a GPU pipeline.
  virtual void draw_gpu_picture(const gpu::Primitive& picture) { (void)picture; }

  // Clip and translation stack; every push has its pop.
  virtual void push_clip(const Rect& rect) = 0;
  virtual void pop_clip() = 0;
  virtual void push_translate(Point offset) = 0;
  virtual void pop_translate() = 0;

  // Device pixels per logical pixel of the target.
  virtual float scale_factor() const = 0;

  // Runs of recorded commands. A renderer that records gives where a run
  // starts; one that paints gives none, and content is drawn into it anew.
  virtual std::optional<std::size_t> start_recording() { return std::nullopt; }
  // The commands drawn since `start`, kept as one run (none when they
  // cannot be).
  virtual std::shared_ptr<const Recording> recording_since(std::size_t start) {
    (void)start;
    return nullptr;
  }
  // Appends a run this kind of renderer kept, when the translation, clip
  // and scale in force are those it was drawn under; false, with nothing
  // appended, otherwise.
  virtual bool append_recording(const std::shared_ptr<const Recording>& run) {
    (void)run;
    return false;
  }

  // Draws `run` with nothing pushed; one that keeps pictures of runs may
  // copy the picture of one drawn alike before instead.
  virtual void draw_run(const CommandRun& run) { run.draw(*this); }
};

}  // namespace rudivedava::gui::platform
