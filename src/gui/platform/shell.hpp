#pragma once
// The window system seen by the workbench: windows, the event loop, input
// events, clipboard and dialogs. One Shell per process; everything in it is
// used on the interface thread, except Shell::post, which any thread may call
// to run a closure on the interface thread (background jobs report that way).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/platform/accessibility.hpp"
#include "gui/platform/geometry.hpp"
#include "gui/platform/image.hpp"
#include "gui/platform/input.hpp"
#include "gui/platform/renderer.hpp"
#include "gui/platform/text.hpp"

namespace rudivedava::gui::platform {

// The window system's identifier; windows are ordered by ascending id and an
// id is never reused while the process runs.
using WindowId = std::uint64_t;

enum class WindowMode : std::uint8_t { windowed = 0, full_screen = 1, hidden = 2 };

struct WindowSettings {
  std::string title;
  Size size{1280, 800};
  std::optional<Point> position;  // none: the window system's default placement
  Size min_size{0, 0};
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  std::optional<Image> icon;
  // A main window: it draws camera frames on the GPU when it can.
  bool gpu_pictures = false;
  // The interface scale the window opens with (1.15 draws text and controls
  // 15 % larger). The shells size windows in points and leave this to the
  // event loop, which gives `size` and `min_size` in the interface's units.
  float interface_scale = 1;
};

// Window events. Opened carries the first position and size.
struct Opened {
  std::optional<Point> position;
  Size size;
};
struct Moved {
  Point position;
};
struct Resized {
  Size size;
};
struct Rescaled {
  float scale_factor = 1;
};
struct CloseRequested {};
struct Closed {};
struct FocusGained {};
struct FocusLost {};
struct RedrawRequested {
  std::chrono::steady_clock::time_point at;
};
struct AppearanceChanged {
  bool dark = false;
};
// A file dialog asked for over the window could not be shown at all.
struct DialogUnavailable {
  std::string reason;
};

using WindowEvent = std::variant<Opened, Moved, Resized, Rescaled, CloseRequested, Closed, FocusGained, FocusLost,
                                 RedrawRequested, AppearanceChanged, KeyPress, KeyRelease, Preedit, Commit,
                                 PointerMoved, PointerLeft, ButtonPressed, ButtonReleased, WheelScrolled, Request,
                                 DialogUnavailable>;

struct Event {
  WindowId window = 0;
  WindowEvent event;
};

// The desktop's accessibility display settings.
struct AccessibilityPrefs {
  bool reduce_motion = false;
  bool reduce_transparency = false;
  bool increase_contrast = false;
  bool legacy_scrollers = false;
  friend bool operator==(const AccessibilityPrefs&, const AccessibilityPrefs&) = default;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> text() = 0;
  virtual void set_text(const std::string& text) = 0;
};

struct FileFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // "png", "jpg"
};

struct FileDialog {
  enum class Kind : std::uint8_t { open_file, save_file, choose_folder };
  Kind kind = Kind::open_file;
  std::string title;
  std::string directory;  // starting folder, empty for the last used one
  std::string file_name;  // proposed name (SaveFile)
  std::vector<FileFilter> filters;
};

// Dialogs answer asynchronously on the interface thread; none means the
// user cancelled.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ask_file(WindowId parent, const FileDialog& dialog,
                        std::function<void(std::optional<std::string>)> done) = 0;
};

// Receives the loop's events and draws windows when the loop asks. A shell
// that keeps the window's last frame asks for the damage first and repaints
// only that region; otherwise (a new or resized surface, an expose) it has
// the whole window drawn.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void on_event(const Event& event) = 0;
  virtual void draw(WindowId window, Renderer& renderer) = 0;
  // Draws what touches `region` (window coordinates); the shell clips to it.
  virtual void draw_region(WindowId window, Renderer& renderer, const std::vector<Rect>& region) {
    (void)region;
    draw(window, renderer);
  }
  // What changed since the last draw; empty: nothing; none: all of it.
  // Asked as a paint of it starts.
  virtual std::optional<std::vector<Rect>> damage(WindowId) { return std::nullopt; }
  // In a paint of the damage, for a rectangle of it whose pixels stay as
  // the last paint left them: draws only what comes over them, when they
  // are still what the window shows under it; false, drawing nothing, when
  // it cannot tell (the rectangle is then cleared and drawn whole).
  virtual bool draw_over(WindowId window, Renderer& renderer, const Rect& rect) {
    (void)window;
    (void)renderer;
    (void)rect;
    return false;
  }
  // Whether what the window draws in `rect` (`scale` device pixels a unit)
  // paints over every pixel there, opaque: the shell need not clear it
  // before drawing. False when it cannot tell.
  virtual bool opaque_over(WindowId window, const Rect& rect, float scale) {
    (void)window;
    (void)rect;
    (void)scale;
    return false;
  }
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows. Calls naming a window that is closed do nothing.
  virtual WindowId open_window(const WindowSettings& settings) = 0;
  virtual void close_window(WindowId window) = 0;
  virtual std::vector<WindowId> windows() const = 0;  // ascending
  virtual void set_title(WindowId window, const std::string& title) = 0;
  virtual void resize(WindowId window, Size size) = 0;
  virtual void move(WindowId window, Point position) = 0;
  virtual void set_mode(WindowId window, WindowMode mode) = 0;
  virtual std::optional<WindowMode> mode(WindowId window) const = 0;
  virtual void activate(WindowId window) = 0;  // raise and take the keyboard focus
  // What a double click on a title area may do.
  virtual void minimize(WindowId window) = 0;
  virtual void toggle_maximize(WindowId window) = 0;
  // Hands a press in the window's drag area to the window manager, which
  // moves the window while the button is held; false when it declines.
  virtual bool start_move(WindowId window) = 0;
  // Sets the window to its screen's area without panels; false when the
  // window or its screen cannot be found.
  virtual bool fill_screen(WindowId window) = 0;
  // The desktop's title-bar double-click setting in the workbench's words
  // ("Minimize", "None"; none for toggling maximize), read anew each call.
  virtual std::optional<std::string> title_double_click_preference() = 0;
  virtual std::optional<Size> size(WindowId window) const = 0;
  virtual std::optional<Point> position(WindowId window) const = 0;
  // The size of the display the window is on, in the units windows are
  // sized in; none when the window or its display is not known.
  virtual std::optional<Size> display_size(WindowId window) const = 0;
  // The smallest size the window can be given; none lifts the limit.
  virtual void set_min_size(WindowId window, std::optional<Size> minimum) = 0;
  virtual std::optional<float> scale_factor(WindowId window) const = 0;
  // The display's frame interval for the screen the window is on.
  virtual std::optional<std::chrono::nanoseconds> refresh_interval(WindowId window) const = 0;
  // Whether the window is covered by others; none when the system cannot tell.
  virtual std::optional<bool> occluded(WindowId window) const = 0;
  virtual void request_redraw(WindowId window) = 0;
  virtual void set_cursor(WindowId window, CursorShape shape) = 0;
  // Where the input method should place its candidate window; none turns
  // text composition off for the window.
  virtual void set_ime_area(WindowId window, std::optional<Rect> caret) = 0;
  // The window's last frame as an image (tests and screenshots).
  virtual std::optional<Image> grab(WindowId window) = 0;
  // Whether the window draws GPU pictures (an OpenGL surface with the frame
  // pipeline); a window without them shows the processor's pictures.
  virtual bool gpu_pictures(WindowId window) const {
    (void)window;
    return false;
  }

  // Draws an SVG document into a picture of the given size. Safe on any
  // thread; a plain function, so work that outlives a call can hold it.
  // None where the platform draws no SVG.
  using SvgRasteriser = std::optional<Image> (*)(std::string_view svg, std::uint32_t width, std::uint32_t height);
  virtual SvgRasteriser svg_rasteriser() const { return nullptr; }

  virtual bool dark_appearance() const = 0;
  // Never blocks: the last settings known, refreshed in the background.
  virtual AccessibilityPrefs accessibility_prefs() = 0;

  virtual TextShaper& shaper() = 0;
  virtual AccessibilityPublisher& accessibility() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Dialogs& dialogs() = 0;

  // The event loop runs until quit(); events and draw calls go to handler.
  virtual void run(EventHandler& handler) = 0;
  virtual void quit() = 0;
  // Thread-safe: runs `job` on the interface thread soon, in posting order.
  virtual void post(std::function<void()> job) = 0;
  // Runs `tick` on the interface thread every `interval` until cancelled.
  using TimerId = std::uint64_t;
  virtual TimerId start_timer(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void stop_timer(TimerId timer) = 0;
};

}  // namespace rudivedava::gui::platform
