#pragma once
// The platform on Qt: QGuiApplication with one QWindow per workbench window,
// QPainter raster drawing, a HarfBuzz and ICU shaper over bundled fonts, the
// accessibility tree through Qt's AT-SPI bridge, and QClipboard. This header
// names no Qt type, so only this module's sources compile against Qt.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/shell.hpp"

namespace rudivedava::gui::platform::qt {

// The faces the shaper loads, in fallback order per family and weight: the
// first face that has a character's glyph draws it.
struct FontFace {
  std::string name;
  std::string_view bytes;  // must outlive the shaper
};
struct FontFiles {
  std::vector<FontFace> sans;         // regular weight first, then fallbacks
  std::vector<FontFace> sans_medium;  // the medium weight
  std::vector<FontFace> sans_bold;    // semibold and bold
  std::vector<FontFace> monospace;
  std::vector<FontFace> icons;        // the icon font, outlined
  std::vector<FontFace> icons_fill;   // the icon font, filled
  // The fonts compiled into the program: Noto Sans (Regular, Medium, Bold)
  // with Noto Sans Hebrew and DejaVu Sans behind it, DejaVu Sans Mono, and
  // the Phosphor icon fonts.
  static FontFiles bundled();
};

// An SVG document drawn into a width × height picture; none when the text
// is not SVG QtSvg reads, or the size is out of bounds. Any thread.
std::optional<Image> rasterise_svg(std::string_view svg, std::uint32_t width, std::uint32_t height);
// Makes the bundled sans faces known to Qt's font matching, which sets SVG
// text. After the application is made.
void register_svg_fonts(const FontFiles& files);

// HarfBuzz shaping, ICU bidi runs and grapheme boundaries over the given font
// files. Usable without a QGuiApplication (tests of geometry only).
class HarfBuzzShaper final : public TextShaper {
 public:
  explicit HarfBuzzShaper(const FontFiles& files);
  ~HarfBuzzShaper() override;
  ShapedLine shape(std::string_view utf8, const Font& font, Direction direction = Direction::auto_) override;
  FontMetrics metrics(const Font& font) override;
  // The bytes of face `index` (the renderer builds its raw fonts from them).
  std::string_view face_data(std::size_t index) const;
  const std::string& face_name(std::size_t index) const;
  std::size_t face_count() const;

  struct Impl;

 private:
  // Shows format characters as escapes (shown_text), then shape_plain.
  ShapedLine shape_now(std::string_view utf8, const Font& font, Direction direction);
  ShapedLine shape_plain(std::string_view utf8, const Font& font, Direction direction);
  std::unique_ptr<Impl> impl_;
};

class Shell final : public platform::Shell {
 public:
  // Creates the QGuiApplication (argc/argv must outlive the shell).
  Shell(int& argc, char** argv, const FontFiles& fonts = FontFiles::bundled());
  ~Shell() override;

  WindowId open_window(const WindowSettings& settings) override;
  void close_window(WindowId window) override;
  std::vector<WindowId> windows() const override;
  void set_title(WindowId window, const std::string& title) override;
  void resize(WindowId window, Size size) override;
  void move(WindowId window, Point position) override;
  void set_mode(WindowId window, WindowMode mode) override;
  std::optional<WindowMode> mode(WindowId window) const override;
  void activate(WindowId window) override;
  void minimize(WindowId window) override;
  void toggle_maximize(WindowId window) override;
  bool start_move(WindowId window) override;
  bool fill_screen(WindowId window) override;
  std::optional<std::string> title_double_click_preference() override;
  std::optional<Size> size(WindowId window) const override;
  std::optional<Point> position(WindowId window) const override;
  std::optional<Size> display_size(WindowId window) const override;
  void set_min_size(WindowId window, std::optional<Size> minimum) override;
  std::optional<float> scale_factor(WindowId window) const override;
  std::optional<std::chrono::nanoseconds> refresh_interval(WindowId window) const override;
  std::optional<bool> occluded(WindowId window) const override;
  void request_redraw(WindowId window) override;
  void set_cursor(WindowId window, CursorShape shape) override;
  void set_ime_area(WindowId window, std::optional<Rect> caret) override;
  std::optional<Image> grab(WindowId window) override;
  bool gpu_pictures(WindowId window) const override;
  bool dark_appearance() const override;
  SvgRasteriser svg_rasteriser() const override;
  AccessibilityPrefs accessibility_prefs() override;
  TextShaper& shaper() override;
  AccessibilityPublisher& accessibility() override;
  platform::Clipboard& clipboard() override;
  platform::Dialogs& dialogs() override;
  void run(EventHandler& handler) override;
  void quit() override;
  void post(std::function<void()> job) override;
  TimerId start_timer(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void stop_timer(TimerId timer) override;

  // Sets the handler without running the loop (tests drive Qt's loop through
  // QTest and processEvents).
  void attach(EventHandler& handler);
  // Paints the window now through the handler (what changed, when the
  // handler tells its damage) and returns the whole frame.
  std::optional<Image> render_now(WindowId window);
  // The window rectangle the last paint covered.
  std::optional<Rect> last_painted(WindowId window) const;
  // The QWindow of a window id, as void* so this header stays free of Qt.
  void* native_window(WindowId window) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Writes an image as PNG (golden files, screenshots); false on failure.
bool save_png(const Image& image, const std::string& path);
std::optional<Image> load_png(const std::string& path);

}  // namespace rudivedava::gui::platform::qt
