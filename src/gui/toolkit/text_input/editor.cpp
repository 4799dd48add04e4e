/*
 * Turns window events into edits of a one-line text field, and lays out and paints the result. An
 * event goes through edit, which changes the model and reports new text, submit, capture and
 * redraw; layout_line then shapes and places the text, and draw_editor paints that layout.
 * Positions count grapheme clusters and become byte offsets only for slicing, splicing and
 * measuring. In a masked field the value holds bullets while the real bytes and their offsets sit
 * beside it, so the three must be replaced together. Caret memory ties a cursor to one laid-out
 * text and is ignored once either differs.
 */
#include "gui/toolkit/text_input/editor.hpp"

#include <algorithm>
#include <cmath>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::text_input {

namespace {

using namespace platform;
// The comparison is strict: a second press exactly 500 ms after the first starts a new click
// count.
constexpr auto kMultiClick = std::chrono::milliseconds(500);
constexpr auto kBlink = std::chrono::milliseconds(500);

// Compares whole clusters, so a space that carries a combining mark is not a space here.
bool is_space(std::string_view g) { return g == " " || g == "\t" || g == "\u00a0" || g == "\u3000"; }
// Only one-byte clusters can be punctuation, so punctuation outside ASCII counts as word text. The
// underscore is left out to keep names like a_b in one piece. The cast matters because ispunct is
// undefined for negative values.
bool is_punct(std::string_view g) {
  return g.size() == 1 && std::ispunct(static_cast<unsigned char>(g[0])) && g != "_";
}
// Classes are 0 for space, 1 for punctuation and 2 for the rest. The word scans stop where this
// number changes, so "foo(" breaks between the o and the bracket.
int word_class(std::string_view g) { return is_space(g) ? 0 : is_punct(g) ? 1 : 2; }

// Typed and pasted text on one line: line breaks become spaces, other
// control characters are dropped.
std::string one_line(std::string_view text) {
  // Working byte by byte is fine for UTF-8: bytes of multi-byte characters are 0x80 or above and
  // pass unchanged. Each break byte gives its own space, so "a\r\nb" becomes a, two spaces, b.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '\t') out += ' ';
    else if (u >= 0x20 && u != 0x7f) out += c;
  }
  return out;
}

bool named(const LogicalKey& key, NamedKey k) {
  const auto* n = std::get_if<NamedKey>(&key);
  return n && *n == k;
}

// The letter the layout produces comes first. A key that gives no one-byte text, such as a
// Cyrillic letter, falls back to its physical position, so Control+C still works there. Other
// one-byte keys are returned too, and edit leaves them to its default case.
std::optional<char> shortcut_letter(const KeyPress& p) {
  // Off macOS the editing shortcuts use Control; Super never edits.
  if (!p.modifiers.control || p.modifiers.alt) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&p.key); s && s->size() == 1)
    return static_cast<char>(std::tolower(static_cast<unsigned char>((*s)[0])));
  switch (p.physical) {
    case PhysicalKey::key_a: return 'a';
    case PhysicalKey::key_c: return 'c';
    case PhysicalKey::key_v: return 'v';
    case PhysicalKey::key_x: return 'x';
    default: return std::nullopt;
  }
}

// Where a press or a drag lands: a boundary, and the screen position it
// stands on when the line has a visual geometry.
struct Hit {
  std::size_t boundary = 0;
  std::optional<VisualCaret> caret;
};

// Prefers the visual geometry, which also says which screen position was hit, and falls back to
// the logical hit test. Boundaries are clamped to the value's size because the line may be showing
// a placeholder: pressing its tenth character in an empty field must still give 0.
Hit hit(const EditorModel& m, const EditorLayout& layout, float pointer_x, bool press) {
  const float x = pointer_x - layout.origin_x;
  const std::size_t n = m.value.size();
  if (layout.geometry)
    if (auto c = layout.geometry->hit_test_caret(x)) return {std::min(c->boundary, n), c};
  // Left of the text's start a press puts the caret at the start.
  if (press && x <= 0 && !layout.geometry) return {0, std::nullopt};
  return {std::min(grapheme_index(layout.line, hit_test(layout.line, x)), n), std::nullopt};
}

// The logical caret motion: one character towards a screen side.
std::size_t logical_step(const EditorModel& m, const EditorLayout& layout, Toward toward) {
  // Right means forward in a left-to-right line and backward in a right-to-left one; Left is the
  // reverse.
  const bool forward = (toward == Toward::right) != layout.line.right_to_left;
  const std::size_t n = m.value.size();
  return forward ? std::min(m.cursor.head + 1, n) : (m.cursor.head == 0 ? 0 : m.cursor.head - 1);
}

// Call this after the cursor has been set: the memory stores the current cursor as its key, and
// counting_memory rejects it if the cursor moves afterwards.
void remember(EditorModel& m, const EditorLayout& layout, VisualCaret anchor, VisualCaret head) {
  m.memory = CaretMemory{m.cursor, layout.line.text, anchor, head};
}

// Left or Right in screen order; false when the line gives no answer and the
// logical motion applies instead. `changed` tells whether anything moved.
bool visual_arrow(EditorModel& m, const EditorLayout& layout, Toward toward, bool shift, bool& changed) {
  // Every return of false comes before the model is touched, so the caller can fall back to
  // logical motion from an unchanged state.
  if (!layout.geometry) return false;
  const VisualGeometry& g = *layout.geometry;
  const std::size_t n = m.value.size();
  VisualCaret anchor, head;
  if (const CaretMemory* mem = counting_memory(m, layout)) {
    anchor = mem->anchor;
    head = mem->head;
  } else {
    anchor = {std::min(m.cursor.anchor, n), false};
    const std::size_t at = std::min(m.cursor.head, n);
    const auto pos = g.caret_positions(at);
    if (!pos) return false;
    // Without a memory, the head takes whichever of its two positions is nearer the drawn caret.
    // The 0.001 margin makes a tie, or mere rounding noise, go to the primary one.
    head = {at, std::fabs(g.caret - pos->secondary) + 0.001f < std::fabs(g.caret - pos->primary)};
  }
  const EditorState before = m.cursor;
  const std::optional<CaretMemory> had = m.memory;
  // Shift, or a caret without a selection, moves one screen step. A plain arrow on a selection
  // takes the other branch and collapses it to its edge on that side.
  if (shift || head.boundary == anchor.boundary) {
    const auto next = g.adjacent_caret(head, toward);
    if (!next) return false;
    if (shift) {
      m.select(anchor.boundary, next->boundary);
    } else {
      m.caret(next->boundary);
      anchor = *next;
    }
    head = *next;
  } else {
    const auto edge = g.selection_edge(anchor.boundary, std::min(m.cursor.head, n), toward);
    if (!edge) return false;
    m.caret(edge->boundary);
    anchor = head = *edge;
  }
  remember(m, layout, anchor, head);
  // Where directions meet, one boundary can have two screen positions, so a step may leave the
  // cursor's numbers alone and still move the caret. Comparing the remembered positions catches
  // that and gets it redrawn.
  changed = m.cursor.anchor != before.anchor || m.cursor.head != before.head || !had ||
            !(had->anchor == anchor && had->head == head);
  return true;
}

}  // namespace

// Returns a pointer into the model, which goes stale once the memory is reset or replaced. Callers
// copy the anchor out before they call remember.
const CaretMemory* counting_memory(const EditorModel& m, const EditorLayout& layout) {
  if (!m.memory) return nullptr;
  const auto& mem = *m.memory;
  if (mem.caret_state.anchor != m.cursor.anchor || mem.caret_state.head != m.cursor.head) return nullptr;
  if (mem.laid_out_text != layout.line.text) return nullptr;
  return &mem;
}

// Tries the remembered screen position first, then the geometry's own caret, then the logical
// offset. A line without runs has nothing to measure, so its caret stands at 0.
float caret_offset(const EditorModel& m, const EditorLayout& layout) {
  if (layout.geometry) {
    if (const CaretMemory* mem = counting_memory(m, layout))
      if (auto x = layout.geometry->caret_x(mem->head)) return *x;
    return layout.geometry->caret;
  }
  if (layout.line.runs.empty()) return 0;
  return platform::caret_x(layout.line, platform::grapheme_byte(layout.line, m.cursor.head));
}

// Without a geometry, a selection puts the box at its start rather than at the head. The left edge
// is floored so that the one-unit-wide caret begins on a whole coordinate.
Rect caret_box(const EditorModel& m, const EditorLayout& layout) {
  float x = layout.origin_x;
  if (!layout.geometry && m.selection_start() != m.selection_end())
    x += platform::caret_x(layout.line, platform::grapheme_byte(layout.line, m.selection_start()));
  else
    x += caret_offset(m, layout);
  return {std::floor(x), layout.top, 1, layout.line.ascent + layout.line.descent};
}

// The text scrolls just far enough that the caret, and a little room after
// it, stay inside the area.
void keep_caret_visible(EditorModel& m, const EditorLayout& layout) {
  // With an area 100 wide and the caret at 120, the scroll is 120 + 5 - 100 = 25. A caret at 95 or
  // less gives 0, and so does losing focus.
  m.scroll = m.focused() ? std::max(caret_offset(m, layout) + 5 - layout.area.width, 0.0f) : 0;
}

// A range with `to` before `from` gives an empty string, and indices past the end are clamped by
// byte().
std::string Value::slice(std::size_t from, std::size_t to) const {
  const std::size_t a = byte(from), b = byte(std::max(from, to));
  return text_.str().substr(a, b - a);
}

std::vector<std::string> Value::graphemes() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back(slice(i, i + 1));
  return out;
}

Value Value::masked() const { return mask(size()); }

Value Value::mask(std::size_t characters) {
  // Each bullet is one cluster of three bytes: no need to find the breaks.
  constexpr std::string_view kBullet = "\u2022";
  Value v;
  std::string text;
  text.reserve(characters * kBullet.size());
  // There is one more offset than there are clusters, and the first stays 0: three bullets give 0,
  // 3, 6, 9.
  v.bounds_.resize(characters + 1);
  for (std::size_t i = 0; i < characters; ++i) {
    text.append(kBullet);
    v.bounds_[i + 1] = text.size();
  }
  v.text_ = text;
  return v;
}

// Skips spaces to the left, then one run of a single class. In "foo bar", 7 leads to 4, and 4
// leads to 0.
std::size_t Value::previous_word(std::size_t from) const {
  std::size_t i = std::min(from, size());
  while (i > 0 && word_class(slice(i - 1, i)) == 0) --i;
  if (i == 0) return 0;
  const int cls = word_class(slice(i - 1, i));
  while (i > 0 && word_class(slice(i - 1, i)) == cls) --i;
  return i;
}

// The mirror of previous_word: it skips spaces, then stops at the end of the next run. In "foo
// bar", 0 leads to 3, and 3 leads to 7.
std::size_t Value::next_word(std::size_t from) const {
  std::size_t i = std::min(from, size());
  const std::size_t n = size();
  while (i < n && word_class(slice(i, i + 1)) == 0) ++i;
  if (i == n) return n;
  const int cls = word_class(slice(i, i + 1));
  while (i < n && word_class(slice(i, i + 1)) == cls) ++i;
  return i;
}

void EditorModel::set_value(std::string_view text) {
  // A masked model never takes this shortcut: its value is bullets, so an equal text says nothing
  // about the secret, which still has to be dropped.
  if (!masked && text == value.text()) return;
  secret.reset();
  secret_bounds.clear();
  masked = false;
  value = Value(text);
  // Selecting the old positions again clamps them to the new size, so a shorter text cannot leave
  // the cursor past its end.
  select(cursor.anchor, cursor.head);
}

void EditorModel::set_secret(const sys::SecretHandle& text) {
  // Comparing handles comes first because it reads no secret bytes. A null handle is treated as an
  // empty text below.
  if (masked && text == secret) return;
  const std::string_view bytes = text ? text->view() : std::string_view();
  if (masked && bytes == (secret ? secret->view() : std::string_view())) {
    secret = text;  // the feature's copy of what this model made at the edit
    return;
  }
  secret = text;
  secret_bounds = grapheme_boundaries(bytes);
  masked = true;
  value = Value::mask(secret_bounds.size() - 1);
  select(cursor.anchor, cursor.head);
}

// Leaves the cursor alone, so the caller must place the caret afterwards, as edit does.
void EditorModel::take_secret(std::string_view text) {
  secret = std::make_shared<const sys::SecretBuffer>(text);
  secret_bounds = grapheme_boundaries(text);
  masked = true;
  value = Value::mask(secret_bounds.size() - 1);
}

std::string EditorModel::replaced(std::string_view insert, std::size_t& caret_after) const {
  const std::size_t a = selection_start(), b = selection_end();
  const std::string_view text = masked ? (secret ? secret->view() : std::string_view()) : value.text();
  // In a masked field value.byte would count bullet bytes, three to a character, so offsets into
  // the real text must come from secret_bounds.
  auto byte = [&](std::size_t i) {
    return masked ? secret_bounds[std::min(i, secret_bounds.size() - 1)] : value.byte(i);
  };
  const std::string_view head = text.substr(0, byte(a)), tail = text.substr(byte(b));
  // One block of the final size: no partial copy is left behind.
  std::string out;
  out.reserve(head.size() + insert.size() + tail.size());
  out.append(head).append(insert).append(tail);
  // The caret lands after the inserted clusters: replacing 1 to 3 of "abcd" with "x" gives "axd"
  // and caret 2.
  caret_after = a + grapheme_count(insert);
  return out;
}

float input_height(float text_size, float line_height, Padding padding) {
  return text_size * line_height + 2 * padding.vertical;
}

EditorLayout layout_line(const EditorModel& model, std::string_view placeholder, bool secure, Alignment alignment,
                         const Font& font, Padding padding, bool visual_geometry, const EditorContext& ctx) {
  EditorLayout l;
  const Rect& b = ctx.bounds;
  l.bounds = b;
  l.area = {b.x + padding.left(), b.y + padding.vertical, std::max(0.0f, b.width - padding.left() - padding.right()),
            std::max(0.0f, b.height - 2 * padding.vertical)};
  // An empty value shows the placeholder even in a secure field, unmasked, and gets neither
  // geometry nor scroll.
  const bool empty = model.value.size() == 0;
  const std::string shown = empty ? std::string(placeholder) : secure ? model.value.masked().text() : model.value.text();
  l.line = ctx.shaper.shape(shown, font);
  float align = 0;
  // Alignment applies only to a line that fits. A longer one starts at the left edge, and the
  // scroll alone moves it.
  if (l.line.width <= l.area.width) {
    if (alignment == Alignment::center) align = (l.area.width - l.line.width) * 0.5f;
    if (alignment == Alignment::right) align = l.area.width - l.line.width;
  }
  l.top = l.area.y + (l.area.height - (l.line.ascent + l.line.descent)) * 0.5f;
  if (!model.preedit.empty()) l.preedit = ctx.shaper.shape(model.preedit, font);
  if (visual_geometry && !empty) {
    const std::size_t n = model.value.size();
    // The geometry must be in place before the scroll is worked out, because caret_offset reads it
    // from this layout.
    l.geometry = text_input::visual_geometry(l.line, {std::min(model.cursor.anchor, n), std::min(model.cursor.head, n)});
  }
  // The scroll follows the caret: just far enough that it stays in view.
  const float scroll = model.focused() && !empty ? std::max(caret_offset(model, l) + 5 - l.area.width, 0.0f) : 0;
  l.origin_x = l.area.x + align - scroll;
  return l;
}

// The order of the branches matters: window focus changes come first, then the disabled check,
// then the pointer, and last the events that need a focused field. A branch that leaves `captured`
// unset lets other widgets see the event.
EditOutcome edit(EditorModel& m, const WindowEvent& event, const LineOnDemand& line, bool enabled, bool secure,
                 bool has_submit, const EditorContext& ctx) {
  EditOutcome out;
  // Kept for caret_visible without a time, which answers as of the last event.
  if (m.focus) m.focus->now = ctx.now;
  // Each text change ends here. The new value must be stored before the caret is set, because
  // caret() clamps to the value's current size.
  auto changed = [&](std::string&& text, std::size_t caret) {
    if (m.masked) {
      m.take_secret(text);
      out.edited = std::move(text);  // the block moves: nothing is left to zero
    } else {
      m.value = Value(text);
      wipe(text);
      out.edited = m.value.text();
    }
    m.caret(caret);
    out.captured = out.redraw = true;
  };
  auto moved = [&] { out.captured = out.redraw = true; };

  if (std::holds_alternative<FocusLost>(event)) {
    // The field keeps its own focus while the window is inactive; only the flag changes, which
    // stops the blink until the window returns.
    if (m.focus) m.focus->window_focused = false;
    m.dragging = false;
    return out;
  }
  if (std::holds_alternative<FocusGained>(event)) {
    if (m.focus) m.focus->window_focused = true;
    return out;
  }
  if (!enabled) {
    if (m.focused()) m.unfocus();
    return out;
  }

  if (const auto* press = std::get_if<ButtonPressed>(&event)) {
    if (press->button != MouseButton::left) return out;
    // A press elsewhere takes the focus away but is not captured, so the widget under the pointer
    // still gets it.
    if (!ctx.bounds.contains({press->x, press->y})) {
      if (m.focused()) {
        m.unfocus();
        out.redraw = true;
      }
      return out;
    }
    // Focusing can scroll the text, which would shift origin_x, and the press has to be matched
    // with what was on screen.
    const EditorLayout& layout = line.get();  // before the click changes the model
    if (!m.focused()) m.set_focus(ctx.now);
    m.preedit.clear();
    m.cursor.has_preedit = false;
    // A repeat must come within the time limit and less than 4 units away on both axes, so a quick
    // click elsewhere starts again at 1.
    const bool again = m.last_click && ctx.now - *m.last_click < kMultiClick &&
                       std::abs(press->x - m.last_click_at.x) < 4 && std::abs(press->y - m.last_click_at.y) < 4;
    // The count stays at 3, so further quick clicks keep everything selected.
    m.clicks = again ? std::min(m.clicks + 1, 3) : 1;
    m.last_click = ctx.now;
    m.last_click_at = {press->x, press->y};
    const Hit at = hit(m, layout, press->x, true);
    const std::size_t n = m.value.size();
    if (m.clicks == 1) {
      if (press->modifiers.shift) {
        // Shift keeps the selection's fixed end and moves only the head to the press.
        const std::size_t fixed = std::min(m.cursor.anchor, n);
        const CaretMemory* mem = counting_memory(m, layout);
        const VisualCaret anchor = mem ? mem->anchor : VisualCaret{fixed, false};
        m.select(fixed, at.boundary);
        if (at.caret && !secure) remember(m, layout, anchor, *at.caret);
        else m.memory.reset();
      } else {
        m.caret(at.boundary);
        if (at.caret && !secure) remember(m, layout, *at.caret, *at.caret);
        else m.memory.reset();
      }
      m.dragging = true;
    } else if (m.clicks == 2 && !secure) {
      // Looking back from one past the boundary lets a press at a word's start choose that word.
      // In "foo bar" at boundary 4, previous_word(5) is 4 and next_word(4) is 7.
      m.drag_word = {m.value.previous_word(std::min(at.boundary + 1, n)), m.value.next_word(at.boundary)};
      m.select(m.drag_word.first, m.drag_word.second);
      m.dragging = true;
      m.memory.reset();
    } else {
      // A third click, or a second one in a secure field, selects everything, so word breaks in a
      // secret are not revealed. Dragging is off, so pointer moves leave the selection alone.
      m.select(0, n);
      m.dragging = false;
      m.memory.reset();
    }
    m.focus->since = ctx.now;
    moved();
    return out;
  }
  if (std::holds_alternative<ButtonReleased>(event)) {
    m.dragging = false;
    return out;
  }
  if (const auto* move = std::get_if<PointerMoved>(&event)) {
    if (m.dragging && m.focused()) {
      const EditorLayout& layout = line.get();
      const Hit at = hit(m, layout, move->x, false);
      const std::size_t n = m.value.size();
      if (m.clicks >= 2) {
        // After a double click the selection grows by whole words.
        const auto [first, last] = m.drag_word;
        // The anchor switches to the far end of the chosen word, which therefore stays selected in
        // both directions. In "foo bar baz" with 4 to 7 chosen, dragging to 9 selects 4 to 11, and
        // dragging to 1 selects from 7 back to 0.
        if (at.boundary >= first) m.select(first, std::max(last, m.value.next_word(at.boundary)));
        else m.select(last, m.value.previous_word(std::min(at.boundary + 1, n)));
        m.memory.reset();
      } else {
        const std::size_t fixed = std::min(m.cursor.anchor, n);
        const CaretMemory* mem = counting_memory(m, layout);
        const VisualCaret anchor = mem ? mem->anchor : VisualCaret{fixed, false};
        m.select(fixed, at.boundary);
        if (at.caret && !secure) remember(m, layout, anchor, *at.caret);
        else m.memory.reset();
      }
      // Only a redraw is asked for; unlike a press, the move is not captured.
      out.redraw = true;
    }
    return out;
  }
  // The code below reads m.focus without checking it and relies on this return.
  if (!m.focused()) return out;

  if (const auto* pre = std::get_if<Preedit>(&event)) {
    // The composition is kept apart from the value and publishes nothing; only a Commit puts text
    // into the value.
    m.preedit = pre->text;
    m.cursor.has_preedit = !pre->text.empty();
    if (!pre->text.empty()) m.memory.reset();
    moved();
    return out;
  }
  if (const auto* commit = std::get_if<Commit>(&event)) {
    m.preedit.clear();
    m.cursor.has_preedit = false;
    const std::string text = one_line(commit->text);
    // A commit with nothing left after cleaning still ends the composition, so it needs a redraw
    // but no edit.
    if (text.empty()) {
      moved();
      return out;
    }
    std::size_t caret = 0;
    auto next = m.replaced(text, caret);
    changed(std::move(next), caret);
    return out;
  }

  const auto* press = std::get_if<KeyPress>(&event);
  if (!press) return out;
  // Saved so that an arrow key that moves nothing can put the blink back where it was.
  const Instant blink_since = m.focus->since;
  m.focus->since = ctx.now;  // typing shows the caret at once
  const auto& mods = press->modifiers;
  // Named keys normally yield no letter, so Control with an arrow or Backspace goes on to the word
  // handling below.
  if (auto letter = shortcut_letter(*press)) {
    switch (*letter) {
      case 'a':
        m.select(0, m.value.size());
        m.memory.reset();
        moved();
        return out;
      case 'c':
        if (!secure && ctx.clipboard && m.selection_start() != m.selection_end())
          ctx.clipboard->set_text(m.value.slice(m.selection_start(), m.selection_end()));
        out.captured = true;
        return out;
      case 'x': {
        out.captured = true;
        // A secure field captures the shortcut but neither copies nor deletes anything.
        if (secure || m.selection_start() == m.selection_end()) return out;
        if (ctx.clipboard) ctx.clipboard->set_text(m.value.slice(m.selection_start(), m.selection_end()));
        std::size_t caret = 0;
        auto next = m.replaced("", caret);
        changed(std::move(next), caret);
        return out;
      }
      case 'v': {
        out.captured = true;
        if (!ctx.clipboard) return out;
        auto text = ctx.clipboard->text();
        if (!text) return out;
        // A pasted password leaves no copy of its own behind.
        std::string clean = one_line(*text);
        wipe(*text);
        // Clipboard text that is not valid UTF-8 is dropped, though the shortcut remains captured.
        if (rudivedava::utf8::is_valid(clean)) {
          std::size_t caret = 0;
          auto next = m.replaced(clean, caret);
          changed(std::move(next), caret);
        }
        wipe(clean);
        return out;
      }
      default: return out;  // other shortcuts belong to the window
    }
  }
  const bool word = mods.control;
  // Shift moves only the head. Without it, a selection collapses to one edge and `head` is
  // ignored, unless Control is held, in which case the motion goes ahead. The shifted head is not
  // clamped here, so callers must pass a position within the value.
  auto extend_or_collapse = [&](std::size_t head, bool collapse_to_start) {
    if (mods.shift) {
      m.cursor.head = head;
    } else if (m.selection_start() != m.selection_end() && !word) {
      m.caret(collapse_to_start ? m.selection_start() : m.selection_end());
    } else {
      m.caret(head);
    }
    moved();
  };
  if (named(press->key, NamedKey::enter)) {
    // Without a submit message, or with a modifier held, Enter is left uncaptured for others.
    if (has_submit && !mods.shift && !mods.control && !mods.alt && !mods.logo) {
      out.submit = true;
      out.captured = true;
    }
    return out;
  }
  if (named(press->key, NamedKey::escape)) {
    m.unfocus();
    out.captured = out.redraw = true;
    return out;
  }
  if (named(press->key, NamedKey::backspace) || named(press->key, NamedKey::delete_)) {
    const bool back = named(press->key, NamedKey::backspace);
    m.memory.reset();
    // Without a selection, one is made over what the key should delete, and replaced() then
    // removes it. Backspace at 2 in "abc" selects 1 to 2 and leaves "ac" with the caret at 1. A
    // secure field deletes single characters even with Control.
    std::size_t a = m.selection_start(), b = m.selection_end();
    if (a == b) {
      if (back) a = word && !secure ? m.value.previous_word(a) : (a == 0 ? 0 : a - 1);
      else b = word && !secure ? m.value.next_word(b) : std::min(b + 1, m.value.size());
    }
    out.captured = true;
    // Backspace at the start or Delete at the end changes nothing and publishes no text, but the
    // key is still captured.
    if (a == b) return out;
    m.select(a, b);
    std::size_t caret = 0;
    auto next = m.replaced("", caret);
    changed(std::move(next), caret);
    return out;
  }
  if (named(press->key, NamedKey::arrow_left) || named(press->key, NamedKey::arrow_right)) {
    const EditorLayout& layout = line.get();
    const bool left = named(press->key, NamedKey::arrow_left);
    const Toward toward = left ? Toward::left : Toward::right;
    // In screen order where the line allows it; by characters and words,
    // in logical order, otherwise.
    if (!secure && !mods.control && !mods.alt && !mods.logo && m.preedit.empty()) {
      bool changed = false;
      if (visual_arrow(m, layout, toward, mods.shift, changed)) {
        out.captured = true;
        if (changed) out.redraw = true;
        else m.focus->since = blink_since;  // nothing moved: the blink goes on
        return out;
      }
    }
    m.memory.reset();
    // Agrees with logical_step: Left is forward only in a right-to-left line. The collapse below
    // likewise picks the selection's start for a backward motion and its end for a forward one.
    const bool forward = left == layout.line.right_to_left;
    std::size_t head;
    if (word && secure) head = forward ? m.value.size() : 0;  // a secret's words are not shown
    else if (word) head = forward ? m.value.next_word(m.cursor.head) : m.value.previous_word(m.cursor.head);
    else head = logical_step(m, layout, toward);
    extend_or_collapse(head, left != layout.line.right_to_left);
    return out;
  }
  if (named(press->key, NamedKey::home) || named(press->key, NamedKey::end)) {
    m.memory.reset();
    extend_or_collapse(named(press->key, NamedKey::home) ? 0 : m.value.size(), named(press->key, NamedKey::home));
    return out;
  }
  if (!press->text.empty() && !mods.control && !mods.logo) {
    const std::string text = one_line(press->text);
    if (text.empty()) return out;
    std::size_t caret = 0;
    auto next = m.replaced(text, caret);
    changed(std::move(next), caret);
    return out;
  }
  return out;
}

bool caret_visible(const EditorModel& m) { return m.focus && caret_visible(m, m.focus->now); }

bool caret_visible(const EditorModel& m, Instant now) {
  if (!m.focus || !m.focus->window_focused) return false;
  // A `now` earlier than `since` counts as no time passed, so the caret shows.
  const auto since = std::max(Instant::duration::zero(), now - m.focus->since);
  // Even half-second steps show the caret and odd ones hide it: on at 0 to 499 ms, off at 500 to
  // 999 ms.
  return (since / kBlink) % 2 == 0;
}

std::optional<Instant> next_blink(const EditorModel& m, Instant now) {
  // A selection draws no caret, so there is no blink to wake up for.
  if (!m.focus || !m.focus->window_focused || m.selection_start() != m.selection_end()) return std::nullopt;
  const auto since = std::max(Instant::duration::zero(), now - m.focus->since);
  // The next whole step after now: 1200 ms after `since` gives (2 + 1) * 500, so 1500 ms.
  return m.focus->since + (since / kBlink + 1) * kBlink;
}

void draw_editor(const EditorModel& m, const EditorLayout& l, const style::InputStyle& look, bool placeholder_shown,
                 Instant now, Renderer& r, bool shows_focus) {
  // Borders sit on whole pixels so they stay crisp.
  const Rect box = look.snap ? Rect{std::round(l.bounds.x), std::round(l.bounds.y), std::round(l.bounds.width),
                                    std::round(l.bounds.height)}
                             : l.bounds;
  r.fill_rect(box, look.background, look.border.radius);
  if (look.border.width > 0) r.stroke_rect(box, {look.border.color, look.border.width, look.border.radius});
  const float baseline = std::round(l.top + l.line.ascent);
  // Keeps scrolled text out of the padding and border. It must be matched by the pop at the end,
  // so do not return early in between.
  r.push_clip(l.area);
  if (shows_focus && !placeholder_shown && m.focused() && m.selection_start() != m.selection_end()) {
    const float h = l.line.ascent + l.line.descent;
    if (l.geometry) {
      for (const auto& s : l.geometry->spans) r.fill_rect({l.origin_x + s.x, l.top, s.width, h}, look.selection);
    } else {
      // One box per direction piece: from caret to caret would cover other
      // glyphs than the selected ones where the direction changes.
      for (const auto& [left, right] :
           range_boxes(l.line, grapheme_byte(l.line, m.selection_start()), grapheme_byte(l.line, m.selection_end())))
        r.fill_rect({l.origin_x + left, l.top, right - left, h}, look.selection);
    }
  }
  r.draw_text(l.line, {l.origin_x, baseline}, placeholder_shown ? look.placeholder : look.value);
  const float caret = placeholder_shown ? 0 : caret_offset(m, l);
  if (!l.preedit.text.empty()) {
    // The composition shows at the caret, underlined, above the text.
    const float x = l.origin_x + caret, h = l.line.ascent + l.line.descent;
    // The background fill hides the text that the composition covers, so it has to come after the
    // line is drawn and before the composition.
    r.fill_rect({x, l.top, l.preedit.width, h}, look.background);
    r.draw_text(l.preedit, {x, baseline}, look.value);
    r.fill_rect({x, std::round(baseline + 1), l.preedit.width, 1}, look.value);
  } else if (shows_focus && caret_visible(m, now) && m.selection_start() == m.selection_end()) {
    r.fill_rect(caret_box(m, l), look.value);
  }
  r.pop_clip();
}

}  // namespace rudivedava::gui::text_input
