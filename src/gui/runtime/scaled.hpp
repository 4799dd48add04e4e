#pragma once
// The interface scale of a window (Standard 1.0, Large 1.15, Larger 1.3):
// the program lays its window out and handles its events in the
// interface's units, and the window shows it that much larger. The shells
// know only points; these pieces convert between the two at the event loop:
// - ScaledShell is the shell as the program's tasks and widgets see it:
//   window sizes, minimum sizes, display sizes and the input-method area in
//   the interface's units (positions stay in points);
// - ScaledRenderer draws what the program draws that much larger;
// - in_interface_units turns a shell's event into the interface's units.

#include <map>

#include "gui/platform/shell.hpp"

namespace rudivedava::gui::runtime {

// The settings with their size and minimum size in points.
platform::WindowSettings in_points(platform::WindowSettings settings);

// The event with its sizes and pointer positions divided by `scale`.
platform::Event in_interface_units(platform::Event event, float scale);

class ScaledRenderer final : public platform::Renderer {
 public:
  ScaledRenderer(platform::Renderer& target, float scale) : target_(target), scale_(scale) {}
  void fill_rect(const Rect& rect, const Color& fill, float radius = 0) override;
  void stroke_rect(const Rect& rect, const platform::Border& border) override;
  void draw_text(const platform::ShapedLine& line, Point origin, const Color& color) override;
  void draw_image(const Image& image, const Rect& target, float opacity = 1.0f) override;
  void draw_polyline(const std::vector<Point>& points, const Color& color, float width) override;
  void draw_shape(const platform::Shape& shape) override;
  void draw_gpu_picture(const gpu::Primitive& picture) override;
  void push_clip(const Rect& rect) override;
  void pop_clip() override;
  void push_translate(Point offset) override;
  void pop_translate() override;
  // Device pixels per interface unit.
  float scale_factor() const override { return target_.scale_factor() * scale_; }

 private:
  Rect rect(const Rect& r) const { return {r.x * scale_, r.y * scale_, r.width * scale_, r.height * scale_}; }
  Point point(Point p) const { return {p.x * scale_, p.y * scale_}; }
  platform::Renderer& target_;
  float scale_;
};

class ScaledShell final : public platform::Shell {
 public:
  explicit ScaledShell(platform::Shell& shell) : shell_(shell) {}

  // The window's interface scale (1 until set or opened here with another).
  float scale(platform::WindowId window) const;
  bool knows(platform::WindowId window) const { return scales_.count(window) > 0; }
  void set_scale(platform::WindowId window, float scale);
  void forget(platform::WindowId window) { scales_.erase(window); }

  platform::WindowId open_window(const platform::WindowSettings& settings) override;
  void close_window(platform::WindowId window) override { shell_.close_window(window); }
  std::vector<platform::WindowId> windows() const override { return shell_.windows(); }
  void set_title(platform::WindowId window, const std::string& title) override { shell_.set_title(window, title); }
  void resize(platform::WindowId window, Size size) override;
  void move(platform::WindowId window, Point position) override { shell_.move(window, position); }
  void set_mode(platform::WindowId window, platform::WindowMode mode) override { shell_.set_mode(window, mode); }
  std::optional<platform::WindowMode> mode(platform::WindowId window) const override { return shell_.mode(window); }
  void activate(platform::WindowId window) override { shell_.activate(window); }
  void minimize(platform::WindowId window) override { shell_.minimize(window); }
  void toggle_maximize(platform::WindowId window) override { shell_.toggle_maximize(window); }
  bool start_move(platform::WindowId window) override { return shell_.start_move(window); }
  bool fill_screen(platform::WindowId window) override { return shell_.fill_screen(window); }
  std::optional<std::string> title_double_click_preference() override { return shell_.title_double_click_preference(); }
  std::optional<Size> size(platform::WindowId window) const override;
  std::optional<Point> position(platform::WindowId window) const override { return shell_.position(window); }
  std::optional<Size> display_size(platform::WindowId window) const override;
  void set_min_size(platform::WindowId window, std::optional<Size> minimum) override;
  std::optional<float> scale_factor(platform::WindowId window) const override { return shell_.scale_factor(window); }
  std::optional<std::chrono::nanoseconds> refresh_interval(platform::WindowId window) const override {
    return shell_.refresh_interval(window);
  }
  std::optional<bool> occluded(platform::WindowId window) const override { return shell_.occluded(window); }
  void request_redraw(platform::WindowId window) override { shell_.request_redraw(window); }
  void set_cursor(platform::WindowId window, platform::CursorShape shape) override { shell_.set_cursor(window, shape); }
  void set_ime_area(platform::WindowId window, std::optional<Rect> caret) override;
  std::optional<Image> grab(platform::WindowId window) override { return shell_.grab(window); }
  bool gpu_pictures(platform::WindowId window) const override { return shell_.gpu_pictures(window); }
  bool dark_appearance() const override { return shell_.dark_appearance(); }
  platform::AccessibilityPrefs accessibility_prefs() override { return shell_.accessibility_prefs(); }
  platform::TextShaper& shaper() override { return shell_.shaper(); }
  platform::AccessibilityPublisher& accessibility() override { return shell_.accessibility(); }
  platform::Clipboard& clipboard() override { return shell_.clipboard(); }
  platform::Dialogs& dialogs() override { return shell_.dialogs(); }
  void run(platform::EventHandler& handler) override { shell_.run(handler); }
  void quit() override { shell_.quit(); }
  void post(std::function<void()> job) override { shell_.post(std::move(job)); }
  TimerId start_timer(std::chrono::milliseconds interval, std::function<void()> tick) override {
    return shell_.start_timer(interval, std::move(tick));
  }
  void stop_timer(TimerId timer) override { shell_.stop_timer(timer); }

 private:
  platform::Shell& shell_;
  std::map<platform::WindowId, float> scales_;
};

}  // namespace rudivedava::gui::runtime
