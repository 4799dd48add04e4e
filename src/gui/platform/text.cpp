/*
 * Maps between a text's source bytes, the text that is shaped in its place, and horizontal
 * positions on the shaped line. When shown_text gives a rewritten text, that is what gets shaped,
 * and onto_source then turns the line's runs, clusters and grapheme boundaries back into source
 * offsets, so the measuring functions need to know nothing of escapes. Hit testing asks caret_x
 * for candidate positions, and caret_x in turn uses the grapheme helpers and glyph clusters. The
 * grapheme lookups rely on boundaries that ascend from 0 to the text's size.
 */
#include "gui/platform/text.hpp"

#include <algorithm>
#include <cmath>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::platform {

std::optional<ShownText> shown_text(std::string_view source) {
  // Most lines hold none: looked for first, without building anything.
  bool any = false;
  for (std::size_t i = utf8::ascii_end(source); i < source.size() && !any;) {
    const auto c = utf8::next_code_point(source, i);
    any = c && utf8::is_format(*c);
  }
  if (!any) return std::nullopt;
  ShownText shown;
  // Adds one entry to each map for every byte appended, so from, to and added stay as long as text
  // and can be indexed by a shaped byte offset.
  auto add = [&](std::string_view bytes, std::uint32_t from, std::uint32_t to, bool added) {
    shown.text.append(bytes);
    shown.from.insert(shown.from.end(), bytes.size(), from);
    shown.to.insert(shown.to.end(), bytes.size(), to);
    shown.added.insert(shown.added.end(), bytes.size(), added);
  };
  for (std::size_t i = 0; i < source.size();) {
    const auto at = static_cast<std::uint32_t>(i);
    const auto c = utf8::next_code_point(source, i);
    const auto end = static_cast<std::uint32_t>(i);
    // Bytes that do not decode are copied as they are, with their own source range.
    if (!c || !utf8::is_format(*c)) {
      add(source.substr(at, end - at), at, end, false);
      continue;
    }
    std::string escape;
    utf8::append_visible(escape, *c);
    // For "a" and U+202E, source bytes 1 to 4 become 14 shown bytes (3, 8 and 3), each mapped to
    // [1, 4); only the isolates count as added.
    add("\u2066", at, end, true);  // LEFT-TO-RIGHT ISOLATE
    add(escape, at, end, false);
    add("\u2069", at, end, true);  // POP DIRECTIONAL ISOLATE
  }
  return shown;
}

std::string shown_title(std::string_view source) {
  auto shown = shown_text(source);
  if (!shown) return std::string(source);
  std::string out;
  for (std::size_t i = 0; i < shown->text.size(); ++i)
    if (!shown->added[i]) out.push_back(shown->text[i]);
  return out;
}

ShapedLine onto_source(ShapedLine line, const ShownText& shown, std::string source) {
  const auto size = static_cast<std::uint32_t>(source.size());
  // Offsets at or past the shown text's end become the source's size, which carries the closing
  // grapheme boundary over.
  auto start_of = [&](std::uint32_t b) { return b < shown.from.size() ? shown.from[b] : size; };
  std::vector<GlyphRun> runs;
  float x = 0;
  for (GlyphRun& run : line.runs) {
    // The run's source range, without the isolates: they only steer bidi.
    std::uint32_t from = size, to = 0;
    for (std::uint32_t b = run.start; b < run.end && b < shown.from.size(); ++b) {
      if (shown.added[b]) continue;
      from = std::min(from, shown.from[b]);
      to = std::max(to, shown.to[b]);
    }
    // A run of nothing but isolates leaves the range inverted and is dropped.
    if (from >= to) continue;
    // Must come before the loop below, which overwrites the shown offsets in g.cluster that this
    // test indexes with.
    std::erase_if(run.glyphs, [&](const Glyph& g) { return g.cluster < shown.added.size() && shown.added[g.cluster]; });
    // Laid out again without the isolates' glyphs, should they take room.
    float pen = 0;
    for (Glyph& g : run.glyphs) {
      g.cluster = start_of(g.cluster);
      g.x = pen + g.offset_x;
      pen += g.advance;
    }
    run.start = from;
    run.end = to;
    run.x = x;
    run.width = pen;
    x += pen;
    runs.push_back(std::move(run));
  }
  line.runs = std::move(runs);
  line.width = x;
  // The boundaries inside an escape all land on its character's first byte. With "a" and U+202E,
  // they become 0, 1, 1, ... 4, and removing neighbouring repeats leaves 0, 1, 4.
  for (auto& g : line.graphemes) g = start_of(g);
  line.graphemes.erase(std::unique(line.graphemes.begin(), line.graphemes.end()), line.graphemes.end());
  line.text = std::move(source);
  return line;
}

std::size_t grapheme_count(const ShapedLine& line) {
  return line.graphemes.empty() ? 0 : line.graphemes.size() - 1;
}

std::size_t grapheme_index(const ShapedLine& line, std::size_t byte) {
  if (line.graphemes.empty()) return 0;
  if (byte >= line.text.size()) return grapheme_count(line);
  // The last boundary at or before `byte`.
  auto it = std::upper_bound(line.graphemes.begin(), line.graphemes.end(), static_cast<std::uint32_t>(byte));
  // With boundaries 0, 1, 4, byte 2 finds the entry 4 at index 2, so the answer is 1.
  return static_cast<std::size_t>(it - line.graphemes.begin()) - 1;
}

std::size_t grapheme_byte(const ShapedLine& line, std::size_t index) {
  if (index >= grapheme_count(line)) return line.text.size();
  return line.graphemes[index];
}

namespace {

// The x extent of the glyphs of `run` whose cluster lies in [from, to).
std::optional<std::pair<float, float>> cluster_extent(const GlyphRun& run, std::size_t from, std::size_t to) {
  // Stays inverted when no glyph's cluster starts in the range, which gives none.
  float left = INFINITY, right = -INFINITY;
  for (const auto& g : run.glyphs) {
    if (g.cluster >= from && g.cluster < to) {
      left = std::min(left, run.x + g.x);
      right = std::max(right, run.x + g.x + g.advance);
    }
  }
  if (left > right) return std::nullopt;
  return std::pair{left, right};
}

// The grapheme [from, to) containing byte offset `byte`.
std::pair<std::size_t, std::size_t> grapheme_at(const ShapedLine& line, std::size_t byte) {
  auto i = grapheme_index(line, byte);
  return {grapheme_byte(line, i), grapheme_byte(line, i + 1)};
}

}  // namespace

// Tries the grapheme after the boundary first when `after` is set, then the one before it, then
// the one after regardless, and last the line's end in its reading direction.
float caret_x(const ShapedLine& line, std::size_t byte, bool after) {
  if (line.runs.empty()) return line.right_to_left ? line.width : 0;
  byte = std::min(byte, line.text.size());
  enum class Edge { leading, trailing };
  auto place = [&](std::size_t b, Edge edge) -> std::optional<float> {
    const bool leading = edge == Edge::leading;
    auto [from, to] = grapheme_at(line, b);
    for (const auto& run : line.runs) {
      if (from < run.start || from >= run.end) continue;
      auto e = cluster_extent(run, from, to);
      if (!e) return run.right_to_left ? run.x : run.x + run.width;
      // The leading edge of a grapheme is its left side in a left-to-right
      // run and its right side in a right-to-left one.
      bool left_side = leading != run.right_to_left;
      return left_side ? e->first : e->second;
    }
    return std::nullopt;
  };
  if (after && byte < line.text.size()) {
    if (auto x = place(byte, Edge::leading)) return *x;
  }
  if (byte > 0) {
    // Stepping back one byte lands in the grapheme that ends at this boundary, whatever its
    // length.
    auto prev = grapheme_byte(line, grapheme_index(line, byte - 1));
    if (auto x = place(prev, Edge::trailing)) return *x;
  }
  if (byte < line.text.size())
    if (auto x = place(byte, Edge::leading)) return *x;
  return line.right_to_left ? 0 : line.width;
}

// Measures both caret positions of every boundary, since one between runs of different direction
// has two. The strict comparison keeps the earlier boundary on a tie: with left-to-right graphemes
// 10 wide, x = 15 gives the boundary at 10, not 20.
std::size_t hit_test(const ShapedLine& line, float x) {
  std::size_t best = 0;
  float best_distance = INFINITY;
  for (std::size_t i = 0; i <= grapheme_count(line); ++i) {
    auto b = grapheme_byte(line, i);
    for (bool after : {true, false}) {
      float d = std::fabs(caret_x(line, b, after) - x);
      if (d < best_distance) {
        best_distance = d;
        best = b;
      }
    }
  }
  return best;
}

std::vector<std::pair<float, float>> range_boxes(const ShapedLine& line, std::size_t from, std::size_t to) {
  std::vector<std::pair<float, float>> boxes;
  // A selection dragged backwards arrives with its ends reversed.
  if (from > to) std::swap(from, to);
  for (const auto& run : line.runs) {
    // Clips the range to the run: bytes 2 to 5 over runs [0, 3) and [3, 6) give [2, 3) and [3, 5),
    // so two boxes.
    auto a = std::max<std::size_t>(from, run.start), b = std::min<std::size_t>(to, run.end);
    if (a >= b) continue;
    if (auto e = cluster_extent(run, a, b)) boxes.push_back(*e);
  }
  std::sort(boxes.begin(), boxes.end());
  return boxes;
}

}  // namespace rudivedava::gui::platform
