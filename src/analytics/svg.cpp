/*
 * Builds SVG text by appending one element per call to a string that the caller owns. The
 * constructor writes the root's opening tag, the shape and text methods add their elements, and
 * finish closes the root, so it must come once and last. Numbers go through append_number,
 * opacities through opacity_text and strings through append_escaped, which keeps odd values from
 * breaking the markup. Nothing is buffered or reordered: what is drawn later lies on top.
 */
#include "analytics/svg.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "analytics/series_panel.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::analytics {

namespace {

// Share of the font size from the top of the text box to the baseline,
// and to the middle of lower-case and capital letters.
constexpr double kAscent = 0.76;
constexpr double kMiddle = 0.36;

// Infinity counts as 0 here, not as 1, because the finite check comes before the clamp.
std::string opacity_text(double opacity) { return svg_number(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0)); }

std::string_view anchor(HAlign h) {
  switch (h) {
    case HAlign::centre:
      return "middle";
    case HAlign::right:
      return "end";
    default:
      return "start";
  }
}

void append_points(std::string& out, const Points& points) {
  bool first = true;
  for (const auto& [x, y] : points) {
    if (!first) out.push_back(' ');
    first = false;
    out += svg_number(x);
    out.push_back(',');
    out += svg_number(y);
  }
}

}  // namespace

std::string hex_colour(Rgb c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

std::string svg_number(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

// Prints at most two decimals without trailing zeros: 12.5 is formatted as 12.50 and becomes 12.5,
// while 3 goes from 3.00 over "3." to 3. NaN and infinity become 0, as they are no valid SVG
// numbers.
void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.push_back('0');
    return;
  }
  // `out` may already hold text, so the trimming must not go back past this offset.
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{:.2f}", v);
  while (out.size() > start && out.back() == '0') out.pop_back();
  if (out.size() > start && out.back() == '.') out.pop_back();
  // A tiny negative such as -0.001 is formatted as -0.00 and trimmed to -0; it is written as plain
  // 0.
  if (out.size() - start == 2 && out[start] == '-' && out[start + 1] == '0') {
    out.resize(start);
    out.push_back('0');
  }
}

// At y = 20 and size 10 the baseline is 27.6 for top alignment and 23.6 for the middle.
double text_baseline(double y, double size, VAlign v) { return y + size * (v == VAlign::top ? kAscent : kMiddle); }

// Serves both element content and attribute values. Apostrophes pass unchanged, which is fine
// because the attributes here are delimited by double quotes.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t before = i;
    const auto c = utf8::next_code_point(text, i);
    if (!c) {
      out += "\uFFFD";
      continue;
    }
    const char32_t v = *c;
    // XML 1.0 holds no other control characters, nor U+FFFE and U+FFFF.
    if ((v < 0x20 && v != '\t' && v != '\n' && v != '\r') || v == 0xFFFE || v == 0xFFFF) continue;
    switch (v) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Copies the character's original bytes, so nothing has to be encoded again.
        out.append(text.substr(before, i - before));
    }
  }
}

// Appends to `out` without clearing it and keeps writing there, so the string must outlive this
// object. The viewBox equals the size, which makes one canvas unit one pixel at natural size.
Svg::Svg(std::string& out, std::uint32_t width, std::uint32_t height) : out_(out), width_(width), height_(height) {
  out_ += fmt::format(R"(<svg width="{0}" height="{1}" viewBox="0 0 {0} {1}" xmlns="http://www.w3.org/2000/svg">)",
                      width, height);
  out_.push_back('\n');
}

// The two corners may come in any order, as SVG allows no negative width or height: (10, 50) and
// (30, 20) give x 10, y 20, width 20, height 30.
void Svg::rect(double x0, double y0, double x1, double y1, Rgb fill, double opacity) {
  const double x = std::min(x0, x1);
  const double y = std::min(y0, y1);
  out_ += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="{}" fill-opacity="{}"/>)", svg_number(x),
                      svg_number(y), svg_number(std::abs(x1 - x0)), svg_number(std::abs(y1 - y0)), hex_colour(fill),
                      opacity_text(opacity));
  out_.push_back('\n');
}

void Svg::circle(double cx, double cy, double radius, Rgb fill, double opacity) {
  out_ += fmt::format(R"(<circle cx="{}" cy="{}" r="{}" fill="{}" fill-opacity="{}"/>)", svg_number(cx),
                      svg_number(cy), svg_number(radius), hex_colour(fill), opacity_text(opacity));
  out_.push_back('\n');
}

void Svg::line(double x0, double y0, double x1, double y1, Rgb stroke, double opacity, double width) {
  out_ += fmt::format(R"(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="{}" stroke-opacity="{}" stroke-width="{}"/>)",
                      svg_number(x0), svg_number(y0), svg_number(x1), svg_number(y1), hex_colour(stroke),
                      opacity_text(opacity), svg_number(width));
  out_.push_back('\n');
}

void Svg::polyline(const Points& points, Rgb stroke, double opacity, double width) {
  // A single point makes no line, so nothing is written; callers need no check of their own.
  if (points.size() < 2) return;
  out_ += R"(<polyline fill="none" points=")";
  append_points(out_, points);
  out_ += fmt::format(R"(" stroke="{}" stroke-opacity="{}" stroke-width="{}" stroke-linejoin="round"/>)",
                      hex_colour(stroke), opacity_text(opacity), svg_number(width));
  out_.push_back('\n');
}

void Svg::polygon(const Points& points, Rgb fill, double opacity) {
  if (points.size() < 3) return;
  out_ += R"(<polygon points=")";
  append_points(out_, points);
  out_ += fmt::format(R"(" fill="{}" fill-opacity="{}" stroke="none"/>)", hex_colour(fill), opacity_text(opacity));
  out_.push_back('\n');
}

// SVG places text by its baseline, while callers give the top or middle of the text box;
// text_baseline converts between them.
void Svg::text(std::string_view text, double x, double y, const Font& font, Rgb fill, HAlign h, VAlign v) {
  const double baseline = text_baseline(y, font.size, v);
  out_ += fmt::format(R"(<text x="{}" y="{}" text-anchor="{}" font-family=")", svg_number(x), svg_number(baseline),
                      anchor(h));
  append_escaped(out_, font.family);
  out_ += fmt::format(R"(" font-size="{}" font-style="normal" font-weight="normal" fill="{}">)", svg_number(font.size),
                      hex_colour(fill));
  append_escaped(out_, text);
  out_ += "</text>\n";
}

// The text is turned about (x, y) itself, not about its baseline. The turn moves the downward
// shift of size * kMiddle to the right, so the letters' middle lies on x, and the text reads
// upwards, centred on y.
void Svg::text_vertical(std::string_view text, double x, double y, const Font& font, Rgb fill) {
  out_ += fmt::format(R"x(<text x="{0}" y="{1}" transform="rotate(-90 {0} {2})" text-anchor="middle" font-family=")x",
                      svg_number(x), svg_number(y + font.size * kMiddle), svg_number(y));
  append_escaped(out_, font.family);
  out_ += fmt::format(R"(" font-size="{}" font-style="normal" font-weight="normal" fill="{}">)", svg_number(font.size),
                      hex_colour(fill));
  append_escaped(out_, text);
  out_ += "</text>\n";
}

void Svg::finish() { out_ += "</svg>\n"; }

}  // namespace rudivedava::analytics
