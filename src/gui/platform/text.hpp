#pragma once
// Shaped text: what the text shaper hands to widgets for drawing, caret
// placement, hit tests and grapheme boxes. Runs keep the source byte offsets
// of every glyph (the cluster) beside the glyphs, because carets and
// selections are found from them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/geometry.hpp"

namespace rudivedava::gui::platform {

enum class FontWeight : std::uint16_t { regular = 400, medium = 500, semibold = 600, bold = 700 };

enum class FontFamily : std::uint8_t {
  sans,       // the interface text face
  monospace,  // code, command lines, numbers in tables
  icons,      // the icon font, outlined; text is private-use code points
  icons_fill, // the same icons, filled
};

struct Font {
  FontFamily family = FontFamily::sans;
  float size = 13.0f;  // logical pixels
  FontWeight weight = FontWeight::regular;
  friend bool operator==(const Font&, const Font&) = default;
};

enum class Direction : std::uint8_t { auto_, left_to_right, right_to_left };

struct Glyph {
  std::uint32_t id = 0;       // glyph index in the run's face
  float x = 0;                // where the glyph is drawn, relative to the run's start
  float y = 0;                // vertical offset (marks)
  float advance = 0;
  std::uint32_t cluster = 0;  // byte offset in the line's text where its cluster starts
  float offset_x = 0;         // how far x lies from the pen position (marks, right-to-left kerning)
};

// One bidi run in one face, in visual position.
struct GlyphRun {
  std::size_t face = 0;        // index into the shaper's face table, for the renderer
  float pixel_size = 0;        // actual pixel size of the face (scaled)
  bool right_to_left = false;  // bidi level odd
  std::uint8_t level = 0;      // bidi embedding level (digits in right-to-left text sit one above it)
  std::uint32_t start = 0;     // byte range of the run in the line's text
  std::uint32_t end = 0;
  float x = 0;                 // left edge of the run within the line
  float width = 0;
  std::vector<Glyph> glyphs;   // in visual order, left to right
};

// One shaped line (no wrapping: widgets that wrap shape each line).
struct ShapedLine {
  std::string text;
  Font font;
  bool right_to_left = false;  // paragraph direction after resolving Auto
  float width = 0;
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
  std::vector<GlyphRun> runs;  // visual order, left to right
  // Byte offsets where extended grapheme clusters start, ascending, ending
  // with text.size(). Positions in text fields count these.
  std::vector<std::uint32_t> graphemes;
};

struct FontMetrics {
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
  float average_advance = 0;
};

// Shapes text into lines. The Qt implementation uses HarfBuzz for glyphs,
// ICU for bidi runs and grapheme boundaries; the fake one gives every code
// point a fixed advance so widget tests do arithmetic, not font lookups.
class TextShaper {
 public:
  virtual ~TextShaper() = default;
  virtual ShapedLine shape(std::string_view utf8, const Font& font, Direction direction = Direction::auto_) = 0;
  virtual FontMetrics metrics(const Font& font) = 0;
};

// Format characters (bidirectional controls, zero-width characters and the
// rest of Unicode's category Cf) are never applied or hidden: a line shows
// each as its visible escape ("\u{202e}", as the terminal printers write
// it), kept whole and in reading order by a left-to-right isolate, so that
// a text from a model, a camera or a peer cannot read otherwise than it is.
// The line still holds its source text, and all offsets (runs, clusters,
// grapheme boundaries) are the source's: the escape is one grapheme.
// Shapers shape shown_text(source) when there is one and move the result
// back with onto_source.
struct ShownText {
  std::string text;
  // For each byte of `text`: the source range of the character it shows,
  // and whether it is an isolate this shown text added.
  std::vector<std::uint32_t> from, to;
  std::vector<bool> added;
};
// None when the source holds no format character.
std::optional<ShownText> shown_text(std::string_view source);
// A line shaped from shown.text, moved back onto `source`.
ShapedLine onto_source(ShapedLine line, const ShownText& shown, std::string source);

// The text for a place the window system draws itself, such as a window's
// title: each format character replaced by its visible escape.
std::string shown_title(std::string_view source);

// Helpers that work on any shaped line.

// Index of the grapheme that holds byte offset `byte` (count of graphemes
// before it); past the end counts as the end.
std::size_t grapheme_index(const ShapedLine& line, std::size_t byte);
// Byte offset where grapheme `index` starts; past the end gives text.size().
std::size_t grapheme_byte(const ShapedLine& line, std::size_t index);
std::size_t grapheme_count(const ShapedLine& line);
// The horizontal caret position of the grapheme boundary at byte offset
// `byte`, within the line (0 at the left edge). For a boundary between runs
// of different direction the caret sits on the run that holds the grapheme
// after it (`after` true) or before it.
float caret_x(const ShapedLine& line, std::size_t byte, bool after = true);
// The grapheme boundary (as a byte offset) nearest to x.
std::size_t hit_test(const ShapedLine& line, float x);
// Horizontal extents [left, right) covering the bytes [from, to), one per
// run piece (mixed-direction selections are several boxes).
std::vector<std::pair<float, float>> range_boxes(const ShapedLine& line, std::size_t from, std::size_t to);

}  // namespace rudivedava::gui::platform
