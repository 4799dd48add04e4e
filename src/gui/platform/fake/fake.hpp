#pragma once
// Fakes of the platform for tests that run without a display: a shaper with
// fixed advances and a simple bidi rule, a renderer that records commands,
// and a shell whose windows, events, clipboard and dialogs live in memory.

#include <deque>
#include <map>
#include <mutex>
#include <variant>

#include "gui/platform/shell.hpp"

namespace rudivedava::gui::platform::fake {

// Every code point advances by `advance_em` times the font size (Monospace
// and Sans alike). Hebrew and Arabic letters are right-to-left; digits,
// spaces and punctuation take the direction of the strong letter before them
// (the paragraph's at the start). Combining marks (U+0300–U+036F) join the
// grapheme before them. Glyph ids are the code points. Format characters
// show as their escapes, as with the real shaper.
class Shaper final : public TextShaper {
 public:
  explicit Shaper(float advance_em = 0.5f) : advance_em_(advance_em) {}
  ShapedLine shape(std::string_view utf8, const Font& font, Direction direction = Direction::auto_) override;
  FontMetrics metrics(const Font& font) override;

 private:
  ShapedLine shape_plain(std::string_view utf8, const Font& font, Direction direction);
  float advance_em_;
};

namespace draw {
struct FillRect {
  Rect rect;
  Color color;
  float radius = 0;
};
struct StrokeRect {
  Rect rect;
  Border border;
};
struct Text {
  std::string text;
  Point origin;
  Color color;
  Font font;
};
struct DrawImage {
  Rect target;
  float opacity = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Polyline {
  std::vector<Point> points;
  Color color;
  float width = 0;
};
struct DrawShape {
  Shape shape;
};
struct GpuPicture {
  gpu::Primitive picture;
};
struct PushClip {
  Rect rect;
};
struct PopClip {};
struct PushTranslate {
  Point offset;
};
struct PopTranslate {};
}  // namespace draw

using Command = std::variant<draw::FillRect, draw::StrokeRect, draw::Text, draw::DrawImage, draw::Polyline,
                             draw::DrawShape, draw::GpuPicture, draw::PushClip, draw::PopClip, draw::PushTranslate,
                             draw::PopTranslate>;

// Records every command; coordinates are as given (translation not applied).
class Renderer final : public platform::Renderer {
 public:
  explicit Renderer(float scale = 1.0f) : scale_(scale) {}
  void fill_rect(const Rect& rect, const Color& fill, float radius) override;
  void stroke_rect(const Rect& rect, const Border& border) override;
  void draw_text(const ShapedLine& line, Point origin, const Color& color) override;
  void draw_image(const Image& image, const Rect& target, float opacity) override;
  void draw_polyline(const std::vector<Point>& points, const Color& color, float width) override;
  void draw_shape(const Shape& shape) override;
  void draw_gpu_picture(const gpu::Primitive& picture) override;
  void push_clip(const Rect& rect) override;
  void pop_clip() override;
  void push_translate(Point offset) override;
  void pop_translate() override;
  float scale_factor() const override { return scale_; }

  std::vector<Command> commands;
  // The texts drawn, in order (a quick check of what a widget shows).
  std::vector<std::string> texts() const;
  // What was filled, stroked and written inside `region` (the whole box, or
  // a text's origin), a line per command with its place, width and colour:
  // how one widget looks among everything else a window drew.
  std::vector<std::string> drawn_within(const Rect& region) const;
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& c : commands)
      if (auto p = std::get_if<T>(&c)) out.push_back(*p);
    return out;
  }

 private:
  float scale_;
};

class Accessibility final : public AccessibilityPublisher {
 public:
  void publish(std::uint64_t window, Node root) override { trees[window] = std::move(root); }
  bool active() const override { return listening; }
  bool attached(std::uint64_t) const override { return attaches; }
  std::map<std::uint64_t, Node> trees;
  bool listening = true;
  bool attaches = true;
};

class Clipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> text() override { return contents; }
  void set_text(const std::string& text) override { contents = text; }
  std::optional<std::string> contents;
};

class Dialogs final : public platform::Dialogs {
 public:
  void ask_file(WindowId parent, const FileDialog& dialog,
                std::function<void(std::optional<std::string>)> done) override;
  // Answers given to the next dialogs in order; when none is queued the
  // dialog counts as cancelled.
  std::deque<std::optional<std::string>> answers;
  std::vector<FileDialog> asked;
};

struct FakeWindow {
  WindowSettings settings;
  Size size;
  std::optional<Point> position;
  std::optional<Size> min_size;  // none: no limit
  WindowMode mode = WindowMode::windowed;
  float scale = 1.0f;
  std::optional<std::chrono::nanoseconds> refresh = std::chrono::nanoseconds{16'666'666};
  std::optional<bool> occluded;
  CursorShape cursor = CursorShape::arrow;
  std::optional<Rect> ime_area;
  int redraws_requested = 0;
  bool active = false;
  bool minimized = false;
  bool maximized = false;
  int moves_started = 0;
  int filled = 0;
};

// Events and posted jobs are delivered by run() (until quit() or nothing is
// left) or pump() (what is pending now). Opening a window queues Opened and,
// when it becomes active, FocusGained.
class Shell final : public platform::Shell {
 public:
  WindowId open_window(const WindowSettings& settings) override;
  void close_window(WindowId window) override;
  std::vector<WindowId> windows() const override;
  void set_title(WindowId window, const std::string& title) override;
  void resize(WindowId window, Size size) override;
  void move(WindowId window, Point position) override;
  void set_mode(WindowId window, WindowMode mode) override;
  std::optional<WindowMode> mode(WindowId window) const override;
  void activate(WindowId window) override;
  std::optional<Size> size(WindowId window) const override;
  std::optional<Point> position(WindowId window) const override;
  std::optional<Size> display_size(WindowId window) const override {
    return this->window(window) && screen_known ? display : std::nullopt;
  }
  void set_min_size(WindowId window, std::optional<Size> minimum) override {
    if (auto w = this->window(window)) w->min_size = minimum;
  }
  std::optional<float> scale_factor(WindowId window) const override;
  std::optional<std::chrono::nanoseconds> refresh_interval(WindowId window) const override;
  std::optional<bool> occluded(WindowId window) const override;
  void request_redraw(WindowId window) override;
  void set_cursor(WindowId window, CursorShape shape) override;
  void set_ime_area(WindowId window, std::optional<Rect> caret) override;
  std::optional<Image> grab(WindowId) override { return std::nullopt; }
  bool dark_appearance() const override { return dark; }
  AccessibilityPrefs accessibility_prefs() override { return prefs; }
  void minimize(WindowId window) override {
    if (auto w = this->window(window)) w->minimized = true;
  }
  void toggle_maximize(WindowId window) override {
    if (auto w = this->window(window)) w->maximized = !w->maximized;
  }
  bool start_move(WindowId window) override {
    auto w = this->window(window);
    if (!w) return false;
    ++w->moves_started;
    return true;
  }
  bool fill_screen(WindowId window) override {
    auto w = this->window(window);
    if (!w || !screen_known) return false;
    ++w->filled;
    return true;
  }
  std::optional<std::string> title_double_click_preference() override { return title_preference; }
  TextShaper& shaper() override { return text_shaper; }
  AccessibilityPublisher& accessibility() override { return access; }
  platform::Clipboard& clipboard() override { return clip; }
  platform::Dialogs& dialogs() override { return dialog; }
  void run(EventHandler& handler) override;
  void quit() override { quitting_ = true; }
  void post(std::function<void()> job) override;
  TimerId start_timer(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void stop_timer(TimerId timer) override;

  // Test controls.
  void inject(WindowId window, WindowEvent event) { events_.push_back({window, std::move(event)}); }
  // Delivers pending events and posted jobs; returns how many.
  std::size_t pump(EventHandler& handler);
  // Draws a window through the handler into a fresh recording renderer.
  Renderer draw(EventHandler& handler, WindowId window);
  // Runs each live timer's tick once, in start order (tests step time
  // explicitly).
  void fire_timers();
  const FakeWindow* window(WindowId id) const;
  FakeWindow* window(WindowId id);
  std::vector<std::chrono::milliseconds> timer_intervals() const;
  bool quitting() const { return quitting_; }

  Shaper text_shaper;
  Accessibility access;
  Clipboard clip;
  Dialogs dialog;
  bool dark = false;
  AccessibilityPrefs prefs;
  std::optional<std::string> title_preference;
  bool screen_known = true;
  std::optional<Size> display = Size{1440, 900};

 private:
  std::map<WindowId, FakeWindow> windows_;
  WindowId next_id_ = 1;
  std::deque<Event> events_;
  std::mutex posted_lock_;
  std::deque<std::function<void()>> posted_;
  std::map<TimerId, std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
  TimerId next_timer_ = 1;
  bool quitting_ = false;
};

}  // namespace rudivedava::gui::platform::fake
