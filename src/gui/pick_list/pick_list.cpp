/*
 * Turns key presses on a pick list into menu changes and a result for the caller, and draws the
 * closed box. navigate filters modifiers and repeats first, then sends named keys to named and
 * treats other text as typing that match looks up among the labels. The Menu holds the cursor, the
 * typed text and the time of the last typed key between calls, so both paths must keep these
 * consistent.
 */
#include "gui/pick_list/pick_list.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::pick_list {

// ICU lowers by its default locale here, so labels and typed text must both pass through this
// function to compare equal.
std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

// `typed` must already be lowered, as only the labels are lowered here. The search wraps: among
// Red, Green, Grey with start 2, "gr" finds Grey before Green. An empty list gives none before the
// modulo is reached.
std::optional<std::size_t> match(const std::vector<std::string>& labels, std::size_t start, std::string_view typed) {
  const std::size_t n = labels.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (lower(labels[i]).starts_with(typed)) return i;
  }
  return std::nullopt;
}

namespace {

using platform::NamedKey;
using Kind = Navigation::Kind;

bool control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = rudivedava::utf8::next_code_point(text, i);
    // Skipping without touching i relies on next_code_point to advance it.
    if (!c) continue;
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return true;
  }
  return false;
}

// Moving by key ends the label being typed, so the next letter starts a new search.
void move_to(Menu& m, std::size_t at) {
  m.cursor = at;
  m.typed.clear();
  m.reveal_cursor = true;
}

// Needs n above 0, which navigate ensures: n - 1 would wrap around and % n would divide by zero.
Navigation named(Menu& m, NamedKey key, std::size_t n, std::optional<std::size_t> selected) {
  const bool was_open = m.open;
  auto open_then = [&] { m.open_at(selected); };
  const std::size_t c = m.cursor.value_or(0);
  switch (key) {
    case NamedKey::enter:
    case NamedKey::space:
      if (!was_open) {
        open_then();
        return {Kind::handled};
      }
      m.close();
      // The cursor is read after closing, so close must leave it in place for a choice to be
      // reported.
      if (m.cursor) return {Kind::choose, *m.cursor};
      return {Kind::handled};
    case NamedKey::tab:
      if (was_open) m.open = false;
      m.clear_typeahead();
      // Reported as ignored even when the list was closed, so the key is not claimed here.
      return {Kind::ignored};
    case NamedKey::escape:
      // Escape works in two steps: the first press closes an open list, the next one gives up
      // focus.
      if (was_open) m.open = false;
      else m.focused = false;
      m.clear_typeahead();
      return {Kind::handled};
    case NamedKey::arrow_down:
    case NamedKey::arrow_right:
      if (!was_open) {
        open_then();
        // Opening with nothing selected lands on the first option.
        move_to(m, selected ? (*selected + 1) % n : 0);
      } else {
        move_to(m, (c + 1) % n);
      }
      return {Kind::handled};
    case NamedKey::arrow_up:
    case NamedKey::arrow_left: {
      if (!was_open) open_then();
      const std::size_t from = m.cursor.value_or(0);
      // A missing cursor counts as 0 and therefore goes to the last option.
      move_to(m, from == 0 ? n - 1 : from - 1);
      return {Kind::handled};
    }
    case NamedKey::end:
      open_then();
      move_to(m, n - 1);
      return {Kind::handled};
    case NamedKey::home:
      open_then();
      move_to(m, 0);
      return {Kind::handled};
    case NamedKey::page_down:
      open_then();
      // Paging stops at the ends where the arrows wrap: with 12 options, cursor 5 goes to 11.
      move_to(m, std::min(m.cursor.value_or(0) + 10, n - 1));
      return {Kind::handled};
    case NamedKey::page_up: {
      open_then();
      const std::size_t from = m.cursor.value_or(0);
      move_to(m, from >= 10 ? from - 10 : 0);
      return {Kind::handled};
    }
    default: return {Kind::ignored};
  }
}

}  // namespace

Navigation navigate(Menu& m, const platform::KeyPress& key, const std::vector<std::string>& labels,
                    std::optional<std::size_t> selected, Clock::time_point now) {
  const std::size_t n = labels.size();
  if (n == 0) return {Kind::ignored};
  const auto& mods = key.modifiers;
  const auto* named_key = std::get_if<NamedKey>(&key.key);
  // Option-arrow shortcuts: exactly Alt of Control, Alt and Logo.
  if (named_key && mods.alt && !mods.control && !mods.logo) {
    if (*named_key == NamedKey::arrow_up) {
      m.close();
      return {Kind::handled};
    }
    if (*named_key == NamedKey::arrow_down) {
      m.open_at(selected);
      return {Kind::handled};
    }
  }
  // Shift is not tested, so shifted letters still reach the type-to-find part.
  if (mods.control || mods.alt || mods.logo) return {Kind::ignored};
  // A held Enter would otherwise open the list and choose from it on the next repeat.
  if (key.repeat && named_key && (*named_key == NamedKey::enter || *named_key == NamedKey::space))
    return {Kind::quiet};
  // A time earlier than the last key counts as recent, so key times arriving out of order do not
  // break up a label.
  const bool recent = m.last_key_at && (now < *m.last_key_at || now - *m.last_key_at <= std::chrono::milliseconds(750));
  // A space in the middle of typing belongs to the label being typed ("2
  // threads"); taken as a choice it would choose the half typed, and the
  // rest of the label would then search the list afresh.
  const bool typing_space = named_key && *named_key == NamedKey::space && m.open && !m.typed.empty() && recent;
  if (named_key && !typing_space) return named(m, *named_key, n, selected);

  // Type to find.
  std::string text = typing_space ? " " : "";
  if (const auto* s = std::get_if<std::string>(&key.key)) text = *s;
  // The text the key produced takes precedence over the key's own name.
  if (!key.text.empty()) text = key.text;
  if (text.empty() || control_character(text)) return {Kind::ignored};
  m.open_at(selected);
  const std::string t = lower(text);
  if (!recent) m.typed.clear();
  std::size_t start = 0;
  // Repeating a letter steps through its matches, other letters extend the prefix. With Small,
  // Smooth, Sharp, "s" finds Small, a second "s" finds Smooth, and "h" then makes "sh" and finds
  // Sharp.
  if (m.typed == t) {
    start = m.cursor ? *m.cursor + 1 : 0;
  } else {
    m.typed += t;
  }
  // A cursor on the last option gives start equal to n, which wraps to 0.
  start %= n;
  auto found = match(labels, start, m.typed);
  if (!found) {
    // When the longer prefix fits no label, the newest text alone starts a new one. If that fails
    // too, the cursor stays where it is.
    m.typed = t;
    found = match(labels, start, m.typed);
  }
  if (found) {
    m.cursor = *found;
    m.reveal_cursor = true;
  }
  m.last_key_at = now;
  return {Kind::handled};
}

namespace {
Rect snapped(const Rect& r) {
  // Rounds the edges rather than the size: x 10.4 with width 5.2 spans 10 to 16, so boxes sharing
  // an edge still meet.
  const float x = std::round(r.x), y = std::round(r.y);
  return {x, y, std::round(r.right()) - x, std::round(r.bottom()) - y};
}
}  // namespace

void draw_box(const style::PickStyle& look, const platform::ShapedLine& shown, bool placeholder, const Theme& theme,
              bool ring, const Rect& box, const text_input::Padding& padding, platform::Renderer& renderer) {
  const Rect b = snapped(box);
  renderer.fill_rect(b, look.background, look.border.radius);
  renderer.stroke_rect(b, {look.border.color, look.border.width, look.border.radius});
  const float left = padding.left(), right = padding.right();
  // Centres the line's ascent plus descent, then goes down by the ascent: height 30, ascent 12 and
  // descent 4 put the baseline 19 below the top.
  const float baseline = std::round(b.y + (b.height - (shown.ascent + shown.descent)) / 2 + shown.ascent);
  // Keeps long labels off the arrow; a box too narrow for both gets a clip of zero width, not a
  // negative one. The clip must be popped before the arrow is drawn, since the arrow lies outside
  // it.
  renderer.push_clip({b.x + left, b.y, std::max(0.0f, b.width - left - right - kHandleWidth), b.height});
  renderer.draw_text(shown, {b.x + left, baseline}, placeholder ? look.placeholder : look.text);
  renderer.pop_clip();
  // The arrow handle: a small chevron at the right.
  const float cx = b.right() - right - 4, cy = b.y + b.height / 2;
  renderer.draw_polyline({{cx - 4, cy - 2}, {cx, cy + 2}, {cx + 4, cy - 2}}, look.handle, 1.5f);
  // Drawn last on the same rectangle, so the ring lies over the normal border.
  if (ring) {
    const style::Border r = style::focus_ring(theme);
    renderer.stroke_rect(b, {r.color, r.width, r.radius});
  }
}

}  // namespace rudivedava::gui::pick_list
