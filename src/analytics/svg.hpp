#pragma once
// The program's small SVG writer, the back end of every analytics picture:
// rectangles, circles, lines, filled outlines and text, written into one
// growing text buffer. Text positions name the corner or centre of the
// text box; the writer turns them into SVG baselines and anchors.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rudivedava::analytics {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// "#1C2020".
std::string hex_colour(Rgb c);

enum class HAlign : std::uint8_t { left, centre, right };
enum class VAlign : std::uint8_t { top, centre };

struct Font {
  std::string_view family;
  double size = 12;
};

using Points = std::vector<std::pair<double, double>>;

class Svg {
 public:
  // Opens the root element of a width × height picture in `out`.
  Svg(std::string& out, std::uint32_t width, std::uint32_t height);

  void rect(double x0, double y0, double x1, double y1, Rgb fill, double opacity);
  void circle(double cx, double cy, double radius, Rgb fill, double opacity);
  void line(double x0, double y0, double x1, double y1, Rgb stroke, double opacity, double width);
  void polyline(const Points& points, Rgb stroke, double opacity, double width);
  void polygon(const Points& points, Rgb fill, double opacity);
  // `text` is UTF-8; characters that XML cannot hold are left out.
  void text(std::string_view text, double x, double y, const Font& font, Rgb fill, HAlign h = HAlign::left,
            VAlign v = VAlign::top);
  // Text turned a quarter to the left, centred on (x, y).
  void text_vertical(std::string_view text, double x, double y, const Font& font, Rgb fill);
  // Closes the root element; nothing may be drawn after.
  void finish();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::string& out_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// A number as an attribute value: at most two decimals, no trailing zeros.
std::string svg_number(double v);
// Text escaped for an element's content or an attribute value.
void append_escaped(std::string& out, std::string_view text);

}  // namespace rudivedava::analytics
