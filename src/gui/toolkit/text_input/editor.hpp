#pragma once
// The one-line text input every text field wraps: it keeps the text as
// grapheme clusters, the caret or selection, input-method composition, the
// horizontal scroll and the caret blink, handles keys, pointer and clipboard,
// and draws itself. It publishes the input handler's message with the whole
// new text on every edit and the submit message on Enter. Where the line has
// a visual geometry, carets move, hit-test and draw in screen order (mixed
// Latin and Hebrew text); otherwise they move logically.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/platform/shell.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/text_input/native_input.hpp"
#include "gui/toolkit/text_input/visual_caret.hpp"
#include "gui/toolkit/text_input/wiped.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "sys/shared_secret.hpp"

namespace rudivedava::gui::text_input {

// The text as grapheme clusters; positions count clusters.
// Its bytes are zeroed when it is replaced, moved from or destroyed (the
// text may be a password).
class Value {
 public:
  Value() : bounds_{0} {}
  explicit Value(std::string_view text) : text_(text), bounds_(grapheme_boundaries(text)) {}
  const std::string& text() const { return text_.str(); }
  // A moved-from value is empty.
  std::size_t size() const { return bounds_.empty() ? 0 : bounds_.size() - 1; }
  std::size_t byte(std::size_t index) const { return bounds_.empty() ? 0 : bounds_[std::min(index, size())]; }
  std::string slice(std::size_t from, std::size_t to) const;
  std::vector<std::string> graphemes() const;
  // The same number of bullets, for a masked field.
  Value masked() const;
  // `characters` bullets.
  static Value mask(std::size_t characters);
  // Word boundaries for Control+arrows and double clicks.
  std::size_t previous_word(std::size_t from) const;
  std::size_t next_word(std::size_t from) const;

 private:
  WipedString text_;
  std::vector<std::size_t> bounds_;
};

struct Focus {
  Instant since{};  // the focus instant (the blink starts over from it)
  Instant now{};
  bool window_focused = true;
};

// Which of its two screen positions the caret (and a selection's fixed end)
// stands on, in a line that mixes directions. It counts only while the caret
// or selection and the laid-out text are the ones it was made for.
struct CaretMemory {
  EditorState caret_state;
  std::string laid_out_text;
  VisualCaret anchor, head;
};

// The toolkit input's state, kept across view passes.
struct EditorModel {
  Value value;
  EditorState cursor;  // grapheme indices; anchor stays put while the head moves
  WipedString preedit;
  std::optional<Focus> focus;
  float scroll = 0;
  // Click history: multi-clicks select words, then everything.
  std::optional<Instant> last_click;
  Point last_click_at;
  int clicks = 0;
  bool dragging = false;
  std::pair<std::size_t, std::size_t> drag_word;  // the word a double click chose, drags extend from it
  std::optional<CaretMemory> memory;

  bool focused() const { return focus.has_value(); }
  void set_focus(Instant now) {
    focus = Focus{now, now, true};
    cursor.has_preedit = false;
    preedit.clear();
  }
  void unfocus() {
    focus.reset();
    dragging = false;
    preedit.clear();
    cursor.has_preedit = false;
  }
  std::size_t selection_start() const { return std::min(cursor.anchor, cursor.head); }
  std::size_t selection_end() const { return std::max(cursor.anchor, cursor.head); }
  void caret(std::size_t at) { cursor.anchor = cursor.head = std::min(at, value.size()); }
  void select(std::size_t anchor, std::size_t head) {
    cursor.anchor = std::min(anchor, value.size());
    cursor.head = std::min(head, value.size());
  }
  // A secure field's text: shared with its feature, never copied into the
  // model, which shows and moves over `value`, as many bullets as the text
  // has characters. Edits are made against the shared bytes.
  sys::SecretHandle secret;
  std::vector<std::size_t> secret_bounds;  // the secret's cluster offsets, then its length
  bool masked = false;

  // Takes a new text from the view, keeping the caret within it.
  void set_value(std::string_view text);
  // Takes a secure field's text from the view: the same handle again reads
  // nothing, an equal text is only adopted.
  void set_secret(const sys::SecretHandle& text);
  // A secure field's text after an edit, until the view hands its own.
  void take_secret(std::string_view text);
  // The text with the selection replaced by `insert`; the caret after it.
  std::string replaced(std::string_view insert, std::size_t& caret_after) const;
};

enum class Alignment : std::uint8_t { left, center, right };

using StyleFn = std::function<style::InputStyle(const Theme&, style::InputStatus)>;

// The room between an input's border and its text (a field with a leading
// icon gives its left side its own room).
using Padding = gui::Padding;

template <class Msg>
struct TextInput {
  std::string placeholder;
  WipedString value;
  WidgetId id = 0;
  Padding padding;
  float text_size = 13;
  float line_height = 1.3f;  // times the text size
  std::optional<float> width;  // none: fill the width given
  platform::FontFamily font = platform::FontFamily::sans;
  Alignment alignment = Alignment::left;
  bool secure = false;  // shows bullets, copies nothing
  StyleFn style = style::input;
  std::function<Msg(const std::string&)> on_input;  // empty: the input is disabled
  std::optional<Msg> on_submit;
  bool visual_geometry = true;  // move carets in screen order where the line has a geometry

  bool enabled() const { return static_cast<bool>(on_input); }
  platform::Font font_spec() const { return {font, text_size, platform::FontWeight::regular}; }
};

// What the editor needs from around it for one event.
struct EditorContext {
  platform::TextShaper& shaper;
  platform::Clipboard* clipboard = nullptr;
  Instant now{};
  Rect bounds;  // the whole input, padding included
};

// The laid-out line: the shown text shaped, where it starts and how it sits.
struct EditorLayout {
  Rect bounds;
  platform::ShapedLine line;
  platform::ShapedLine preedit;  // the composition, shown at the caret
  Rect area;        // inside the padding
  float origin_x = 0;  // the text's left edge in window coordinates
  float top = 0;       // the text's top edge
  std::optional<VisualGeometry> geometry;
};

// What an edit did, in toolkit terms: the new text to publish, a submit,
// whether the event is captured and a redraw is due.
struct EditOutcome {
  std::optional<std::string> edited;
  bool submit = false;
  bool captured = false;
  bool redraw = false;
};

// The shown text (masked when secure), shaped and placed in the area.
EditorLayout layout_line(const EditorModel& model, std::string_view placeholder, bool secure, Alignment alignment,
                         const platform::Font& font, Padding padding, bool visual_geometry,
                         const EditorContext& context);
// The height of an input of this text size.
float input_height(float text_size, float line_height, Padding padding);

// The line as laid out before an event, made when the event first needs
// it: a typed character or a released key does not, and laid out for each
// anyway it cost every key a layout for nothing.
class LineOnDemand {
 public:
  explicit LineOnDemand(std::function<EditorLayout()> make) : make_(std::move(make)) {}
  const EditorLayout& get() const {
    if (!layout_) layout_ = make_();
    return *layout_;
  }

 private:
  std::function<EditorLayout()> make_;
  mutable std::optional<EditorLayout> layout_;
};

// One event; `enabled` false ignores everything but focus loss.
EditOutcome edit(EditorModel& model, const platform::WindowEvent& event, const LineOnDemand& line,
                 bool enabled, bool secure, bool has_submit, const EditorContext& context);

// Scrolls a focused field's text so that the caret stays inside the area.
void keep_caret_visible(EditorModel& model, const EditorLayout& layout);
// The memory, when it counts for the line laid out now.
const CaretMemory* counting_memory(const EditorModel& model, const EditorLayout& layout);
// Where the caret is drawn, relative to the text's origin.
float caret_offset(const EditorModel& model, const EditorLayout& layout);
// The caret's box in window coordinates (the input method's window goes there).
Rect caret_box(const EditorModel& model, const EditorLayout& layout);

// Whether the blinking caret shows now (at the last event, or at `now`).
bool caret_visible(const EditorModel& model);
bool caret_visible(const EditorModel& model, Instant now);
// When the blinking caret next turns on or off; none while it does not blink.
std::optional<Instant> next_blink(const EditorModel& model, Instant now);
void draw_editor(const EditorModel& model, const EditorLayout& layout, const style::InputStyle& look,
                 bool placeholder_shown, Instant now, platform::Renderer& renderer, bool shows_focus = true);

// The editor's focusable state for widget operations.
class EditorFocusable final : public Focusable {
 public:
  EditorFocusable(EditorModel& model, Instant now) : model_(model), now_(now) {}
  bool is_focused() const override { return model_.focused(); }
  void focus() override {
    if (!model_.focused()) model_.set_focus(now_);
  }
  void unfocus() override { model_.unfocus(); }

 private:
  EditorModel& model_;
  Instant now_;
};

template <class Msg>
Outcome<Msg> update(const TextInput<Msg>& input, EditorModel& model, const platform::WindowEvent& event,
                    const EditorContext& context) {
  const LineOnDemand line([&] {
    return layout_line(model, input.placeholder, input.secure, input.alignment, input.font_spec(), input.padding,
                       input.visual_geometry, context);
  });
  EditOutcome r = edit(model, event, line, input.enabled(), input.secure, input.on_submit.has_value(), context);
  if (r.redraw && model.focused())
    keep_caret_visible(model, layout_line(model, input.placeholder, input.secure, input.alignment,
                                          input.font_spec(), input.padding, input.visual_geometry, context));
  Outcome<Msg> out;
  out.captured = r.captured;
  out.redraw = r.redraw;
  if (r.edited && input.on_input) out.published.push_back(input.on_input(*r.edited));
  if (r.edited) wipe(*r.edited);  // the handler's message carries what it needs
  if (r.submit && input.on_submit) out.published.push_back(*input.on_submit);
  return out;
}

// The input over its line as laid out for it. Without `shows_focus` (the
// keyboard is held by a layer above it) a focused input draws as an
// unfocused one: no focused border, selection or caret.
template <class Msg>
void draw(const TextInput<Msg>& input, const EditorModel& model, const Theme& theme, const EditorLayout& layout,
          Instant now, platform::Renderer& renderer, bool shows_focus = true) {
  const auto status = !input.enabled()                   ? style::InputStatus::disabled
                      : model.focused() && shows_focus   ? style::InputStatus::focused
                                                         : style::InputStatus::idle;
  draw_editor(model, layout, input.style(theme, status), model.value.size() == 0 && model.preedit.empty(), now,
              renderer, shows_focus);
}

template <class Msg>
void draw(const TextInput<Msg>& input, const EditorModel& model, const Theme& theme, const EditorContext& context,
          platform::Renderer& renderer) {
  draw(input, model, theme,
       layout_line(model, input.placeholder, input.secure, input.alignment, input.font_spec(), input.padding,
                   input.visual_geometry, context),
       context.now, renderer);
}

}  // namespace rudivedava::gui::text_input
