/*
 * Picks the longest form of a label's first line that fits a width, then sizes, draws and
 * describes it. layout settles the width on offer and hands it to fit, which leaves the shaped
 * line, the shown string and the cut flag in OneLineState. draw paints from that state without
 * measuring again, so a fit has to come first. The accessibility node takes the label's content
 * directly.
 */
#include "gui/oneline/oneline.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "gui/toolkit/ui/widgets.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::oneline {
namespace {

using ui::kEllipsis;

float line_height(const OneLine& label) { return label.font.size * 1.3f; }

// Byte offsets where characters start, plus the end.
std::vector<std::size_t> char_starts(std::string_view text) {
  // n characters give n + 1 offsets, so a cut at either end needs no special case. Cutting at
  // other offsets could split a UTF-8 sequence.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    rudivedava::utf8::next_code_point(text, i);
  }
  starts.push_back(text.size());
  return starts;
}

// The largest k in [0, high] whose candidate is at most `available` wide.
template <class Candidate>
std::size_t largest_fitting(std::size_t high, float available, Candidate&& width_of) {
  // Binary search, so widths must not shrink as k grows. The middle is rounded up, or low = mid
  // would repeat for ever once high is low + 1. With high 5 and 3 the last fit, it tries 3, then
  // 4, and returns 3. Zero comes back unmeasured, so the caller checks it.
  std::size_t low = 0;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (width_of(mid) <= available) low = mid;
    else high = mid - 1;
  }
  return low;
}

}  // namespace

FirstLine first_line(std::string_view content) {
  const std::size_t lf = content.find('\n');
  if (lf == std::string_view::npos) return {content, false};
  std::string_view line = content.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string_view rest = content.substr(lf + 1);
  const bool more = std::any_of(rest.begin(), rest.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
  return {line, more};
}

Size fit(const OneLine& label, OneLineState& state, float available, platform::TextShaper& shaper) {
  const FirstLine first = first_line(label.content);
  // New content, font or cut place reshapes the line and drops the kept fit; a new width alone
  // reuses line_width.
  const bool changed = !state.source || *state.source != label.content || !(state.source_font == label.font) ||
                       state.source_middle != label.middle;
  std::optional<platform::ShapedLine> whole;
  if (changed) {
    state.source = label.content;
    state.source_font = label.font;
    state.source_middle = label.middle;
    whole = shaper.shape(first.text, label.font);
    state.line_width = whole->width;
    state.measured = false;
  } else if (state.measured && available == state.last_width) {
    return {state.paragraph.width, line_height(label)};
  }
  state.measured = true;
  state.last_width = available;

  auto width_of = [&](const std::string& text) { return shaper.shape(text, label.font).width; };
  std::string shown;
  bool is_whole = false;
  if (!first.more && state.line_width <= available) {
    shown = std::string(first.text);
    is_whole = true;
  } else {
    const auto starts = char_starts(first.text);
    const std::size_t n = starts.size() - 1;
    if (!label.middle) {
      // A text with more lines may keep its whole first line before "…".
      shown = ui::cut_with_ellipsis(shaper, first.text, label.font, available, first.more ? n : (n == 0 ? 0 : n - 1));
    } else {
      // Keeps m characters around the ellipsis, the odd one going to the head: m = 5 keeps 3 in
      // front and 2 behind. With no tail, starts[n] makes the second part empty.
      auto candidate = [&](std::size_t m) {
        const std::size_t tail = m / 2;
        const std::size_t head = m - tail;
        return std::string(first.text.substr(0, starts[head])) + std::string(kEllipsis) +
               std::string(first.text.substr(starts[n - tail]));
      };
      const std::size_t high = n == 0 ? 0 : n - 1;
      const std::size_t m = largest_fitting(high, available, [&](std::size_t k) { return width_of(candidate(k)); });
      shown = candidate(m);
      // Even the bare ellipsis can be too wide; then nothing is shown, and draw returns early on
      // the empty string.
      if (width_of(shown) > available) shown.clear();
    }
  }
  state.cut = !is_whole;
  if (!state.cut) state.tip.hovered_since.reset();
  if (changed || shown != state.shown || state.paragraph.text != shown) {
    state.paragraph = is_whole && whole ? std::move(*whole) : shaper.shape(shown, label.font);
    state.shown = std::move(shown);
  }
  return {state.paragraph.width, line_height(label)};
}

Size layout(const OneLine& label, OneLineState& state, const Limits& limits, platform::TextShaper& shaper) {
  // std::clamp needs a low bound no greater than the high one, so a maximum below the minimum is
  // raised and the minimum wins.
  auto clamp_w = [&](float w) { return std::clamp(w, limits.min.width, std::max(limits.min.width, limits.max.width)); };
  auto clamp_h = [&](float h) { return std::clamp(h, limits.min.height, std::max(limits.min.height, limits.max.height)); };
  const auto* fixed = std::get_if<Fixed>(&label.width);
  const float available = !label.fill && fixed ? clamp_w(fixed->pixels) : limits.max.width;
  const Size s = fit(label, state, available, shaper);
  if (label.fill) return s;
  if (std::holds_alternative<Shrink>(label.width)) return {clamp_w(s.width), clamp_h(s.height)};
  if (fixed) return {clamp_w(fixed->pixels), clamp_h(s.height)};
  if (limits.compressed_width) return {clamp_w(s.width), clamp_h(s.height)};
  return {limits.max.width, clamp_h(s.height)};
}

void draw(const OneLine& label, const OneLineState& state, const Rect& bounds, const Rect& viewport,
          platform::Renderer& renderer) {
  const float left = std::max(bounds.x, viewport.x);
  const float top = std::max(bounds.y, viewport.y);
  const Rect visible{left, top, std::min(bounds.right(), viewport.right()) - left,
                     std::min(bounds.bottom(), viewport.bottom()) - top};
  if (visible.width <= 0 || visible.height <= 0 || state.shown.empty()) return;
  // The line box is 1.3 × size; the baseline sits below its half-leading.
  const float leading = (line_height(label) - (state.paragraph.ascent + state.paragraph.descent)) / 2;
  renderer.push_clip(visible);
  // Starts at bounds.x even when the viewport hides that edge, so a half-scrolled label is
  // clipped, not shifted. Size 10 with ascent 8 and descent 2 gives leading 1.5 and a baseline 9.5
  // below the top.
  renderer.draw_text(state.paragraph, {bounds.x, bounds.y + leading + state.paragraph.ascent}, label.color);
  renderer.pop_clip();
}

platform::Node accessible(const OneLine& label, const Rect& bounds) {
  platform::Node node;
  node.role = platform::Role::label;
  node.label = label.content;
  node.bounds = bounds;
  return node;
}

}  // namespace rudivedava::gui::oneline
