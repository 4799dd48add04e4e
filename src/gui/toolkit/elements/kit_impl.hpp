/*
 * Assembles each element bottom up from the toolkit's containers, rows, stacks and buttons, moving
 * every child into its parent. A string needed twice, as shown text and as a label, is therefore
 * copied at its first use and moved at its last. Colours and styles are mostly handed over as
 * callables that outlive the builder, so they capture colours and numbers by value and never the
 * `palette` reference. Where a row sets `main_lengths`, the list holds one length per child in
 * push order, so a child added or removed needs its entry changed too. Icons all pass through
 * `glyph_icon` or `glyph_box`, which fix their square size.
 */
#pragma once
// The kit's builders for any message type: included by a view that builds
// the kit's elements in its own message (and by the kit's library, which
// builds the root message's once).

#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/glyph.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui {

namespace kit_detail {

// A code point as UTF-8.
std::string encode(char32_t c);

// The colour is a function of the palette, so a caller can either follow the palette it is given
// or ignore it and return a captured colour.
template <class M>
ui::Element<M> text(std::string t, platform::Font font, std::function<Color(const Palette&)> color) {
  return std::make_unique<ui::Text<M>>(std::move(t), font, std::move(color));
}

// Takes the spare width of a row and asks for no height of its own, which pushes what follows it
// to the far end.
template <class M>
ui::Element<M> fill_space() {
  return std::make_unique<ui::Space<M>>(ui::Length::fill(), ui::Length::shrink());
}

// A glyph of the icon fonts centred in a square of its size.
template <class M>
ui::Element<M> glyph_box(Glyph g, float size, std::function<Color(const Palette&)> color) {
  auto t = std::make_unique<ui::Text<M>>(encode(g.code), platform::Font{g.family, size, platform::FontWeight::regular},
                                         std::move(color));
  // Makes the line exactly as high as the font size, so it fits the fixed square below; a taller
  // line would not fit and the centring would be off.
  t->line_height = 1.0f;
  t->decorative = true;  // a private-use code point says nothing to a screen reader
  auto box = std::make_unique<ui::Container<M>>(std::move(t));
  box->width = box->height = ui::Length::fixed(size);
  box->align_x = box->align_y = ui::Align::center;
  return box;
}

// The caret between its closed and open icons, turned by the openness, in
// the window's secondary text.
template <class M>
ui::Element<M> turning_caret(float openness) {
  // Draws the caret as a three-point line instead of a glyph, since it has to stand at angles
  // between the two icons. At openness 0 the tip is at (v, 0), pointing right; at 1 the quarter
  // turn moves it to (0, v), which is down because y grows downwards.
  return std::make_unique<ui::Canvas<M>>(
      ui::Length::fixed(11), ui::Length::fixed(11), [openness](platform::Renderer& r, const Rect& b, const Theme& theme) {
        const float side = std::min(b.width, b.height);
        // The half height `u` and half depth `v` scale with the box: at 11 px they are about 3.44
        // and 1.72, and the line is about 0.69 thick.
        const float u = side * 5 / 16, v = side * 5 / 32;
        const float angle = openness * static_cast<float>(std::numbers::pi) / 2;
        const float cs = std::cos(angle), sn = std::sin(angle);
        const Point centre{b.x + b.width / 2, b.y + b.height / 2};
        auto turned = [&](float x, float y) { return Point{centre.x + x * cs - y * sn, centre.y + x * sn + y * cs}; };
        r.draw_polyline({turned(-v, -u), turned(v, 0), turned(-v, u)}, Palette::from(theme).text_secondary, side / 16);
      });
}

// The check box's frame and fill in the check box style, hovered while the
// button around it is under the pointer.
template <class M>
class CheckBoxFrame final : public ui::Widget<M> {
 public:
  CheckBoxFrame(bool checked, bool enabled) : checked_(checked), enabled_(enabled) {}
  // Has no children and an empty content size; the fixed 16 × 16 still goes through the limits, so
  // a tighter parent can make the box smaller.
  ui::Node layout(ui::Tree&, const ui::Limits& limits, ui::Context&) const override {
    const Size s = limits.resolve(ui::Length::fixed(16), ui::Length::fixed(16), {});
    return {{0, 0, s.width, s.height}, {}};
  }
  void draw(const ui::Tree&, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    // The status is that of the surrounding control, read from the context, because the frame
    // handles no pointer events itself. Pressed counts as hovered, so the box does not drop back
    // to its resting look during a click.
    const auto over = context.control_status;
    const bool hovered = over == style::ButtonStatus::hovered || over == style::ButtonStatus::pressed;
    // Disabled is tested first and so wins over any hover of the control around it.
    const auto status = !enabled_ ? style::CheckStatus::disabled
                        : hovered ? style::CheckStatus::hovered
                                  : style::CheckStatus::active;
    const auto look = style::checkbox(context.theme, status, checked_);
    // The rectangle is drawn in by half the border, so a stroke centred on its edge ends at the
    // node's bounds. A 16 px box with a 1 px border gives an inner rectangle of 15 px starting at
    // 0.5.
    const float half = look.border.width / 2;
    const Rect& b = node.bounds;
    const Rect inner{b.x + half, b.y + half, b.width - 2 * half, b.height - 2 * half};
    r.fill_rect(inner, look.background, look.border.radius);
    r.stroke_rect(inner, {look.border.color, look.border.width, look.border.radius});
  }

 private:
  bool checked_, enabled_;
};

// The check glyph of the icon font, drawn in a checked box.
inline constexpr Glyph kCheckMark{platform::FontFamily::icons, 0xE182};

}  // namespace kit_detail

// Stacks the mark over the frame, so the frame has to be pushed first or its fill would cover the
// mark. The element only shows a state: it takes no message, and toggling is up to the control
// that holds it.
template <class M>
ui::Element<M> check_box(bool checked, bool enabled) {
  auto marked = std::make_unique<ui::Stack<M>>();
  marked->push(std::make_unique<kit_detail::CheckBoxFrame<M>>(checked, enabled));
  if (checked) {
    // The mark's colour is the check box style's, the same in every palette.
    const Color ink = style::checkbox(style::themes()[0], style::CheckStatus::active, true).icon;
    // The 14 px glyph sits in a 16 px container matching the frame, which leaves 1 px on each
    // side.
    auto mark = std::make_unique<ui::Container<M>>(glyph_icon<M>(kit_detail::kCheckMark, ink, 14));
    mark->width = mark->height = ui::Length::fixed(16);
    mark->align_x = mark->align_y = ui::Align::center;
    marked->push(std::move(mark));
  }
  return marked;
}

template <class M>
ui::Element<M> icon(Icon which, Color color, float size) {
  return glyph_icon<M>(icon_glyph(which), color, size);
}

// The colour function ignores the palette it is given, so the glyph keeps the caller's colour; use
// `glyph_box` directly for a glyph that should follow the palette, as `disclosure_caret` does.
template <class M>
ui::Element<M> glyph_icon(Glyph g, Color color, float size) {
  return kit_detail::glyph_box<M>(g, size, [color](const Palette&) { return color; });
}

template <class M>
ui::Element<M> spinner(float size, Color colour, std::uint8_t index) {
  return std::make_unique<ui::Canvas<M>>(
      ui::Length::fixed(size), ui::Length::fixed(size),
      [colour, index](platform::Renderer& r, const Rect& b, const Theme&) {
        const float s = std::min(b.width, b.height);
        const Point c = b.center();
        for (int i = 0; i < 8; ++i) {
          // Starts at -90 degrees, straight up, and adds 45 per spoke; with y growing downwards
          // this runs clockwise.
          const float angle = static_cast<float>((-90.0 + 45.0 * i) * std::numbers::pi / 180.0);
          const float dx = std::cos(angle), dy = std::sin(angle);
          Color spoke = colour;
          // Counts how many steps the spoke lies behind `index`. At index 2, spoke 2 keeps its
          // full alpha, spoke 1 has 0.9 of it and spoke 3, seven steps behind, 0.3. Adding 8 keeps
          // the remainder from going negative for an index of 0 to 7.
          spoke.a *= 1.0f - 0.1f * static_cast<float>((index - i + 8) % 8);
          r.draw_polyline({{c.x + dx * 0.24f * s, c.y + dy * 0.24f * s}, {c.x + dx * 0.46f * s, c.y + dy * 0.46f * s}},
                          spoke, 0.11f * s);
        }
      });
}

namespace kit {

template <class M>
ui::Element<M> text(std::string t, float size, Color colour, platform::FontWeight weight) {
  return std::make_unique<ui::Text<M>>(std::move(t), platform::Font{platform::FontFamily::sans, size, weight},
                                       [colour](const Palette&) { return colour; });
}

template <class M>
ui::Element<M> paragraph(std::string t, float size, Color colour) {
  auto p = std::make_unique<ui::Paragraph<M>>(std::move(t), platform::Font{platform::FontFamily::sans, size},
                                              [colour](const Palette&) { return colour; });
  // A word longer than the line (a path, an address) is cut between its
  // characters rather than run past the box.
  p->break_words = true;
  return p;
}

// Fixes only the width; the height is left at the container's default.
template <class M>
ui::Element<M> boxed(std::type_identity_t<ui::Element<M>> e, float width) {
  auto c = std::make_unique<ui::Container<M>>(std::move(e));
  c->width = ui::Length::fixed(width);
  return c;
}

// Returns the row itself and not a plain element, so the caller can go on pushing children and
// setting its width, lengths or alignment.
template <class M>
std::unique_ptr<ui::Linear<M>> row(float spacing) {
  auto r = ui::row<M>();
  r->spacing = spacing;
  r->cross = ui::Align::center;
  return r;
}

// The inner row has spacing 0, so the result is exactly 2 × `extra` wider than the content; the
// spacers have no height and cannot make it taller.
template <class M>
ui::Element<M> sided(std::type_identity_t<ui::Element<M>> content, float extra) {
  auto r = row<M>(0);
  r->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(extra), ui::Length::fixed(0)));
  r->push(std::move(content));
  r->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(extra), ui::Length::fixed(0)));
  return r;
}

// The vertical counterpart of `sided`: the spacers have no width, so only the height grows, by 2 ×
// `extra`.
template <class M>
ui::Element<M> upright(std::type_identity_t<ui::Element<M>> content, float extra) {
  auto c = ui::column<M>();
  c->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(0), ui::Length::fixed(extra)));
  c->push(std::move(content));
  c->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(0), ui::Length::fixed(extra)));
  return c;
}

template <class M>
ui::Element<M> padded_scroll(std::type_identity_t<ui::Element<M>> content, WidgetId id) {
  auto across = ui::row<M>();
  // The row must fill the width for the content's fill length to have something to share out: in a
  // column 300 wide the content gets 300 - 18 - 20 = 262.
  across->width = ui::Length::fill();
  across->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(18), ui::Length::fixed(0)));
  across->push(std::move(content));
  across->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(20), ui::Length::fixed(0)));
  across->main_lengths = {ui::Length::fixed(18), ui::Length::fill(), ui::Length::fixed(20)};
  auto down = ui::column<M>();
  down->width = ui::Length::fill();
  down->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(0), ui::Length::fixed(4)));
  down->push(std::move(across));
  down->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(0), ui::Length::fixed(24)));
  // The margins are part of what is scrolled, so the 4 above and the 24 below move with the
  // content and do not stay as fixed bands.
  auto scroll = std::make_unique<ui::Scrollable<M>>(std::move(down));
  scroll->id = id;
  scroll->bar_width = 10;
  return scroll;
}

template <class M>
ui::Element<M> field_layer(std::type_identity_t<ui::Element<M>> content, float height, ui::Align x) {
  auto layer = std::make_unique<ui::Container<M>>(std::move(content));
  // Filling the width gives the alignment room to work: `x` can then place the content at either
  // end of the field. The height has to be the field's own, or the content would not be centred on
  // its text line.
  layer->width = ui::Length::fill();
  layer->height = ui::Length::fixed(height);
  layer->align_x = x;
  layer->align_y = ui::Align::center;
  return layer;
}

template <class M>
std::unique_ptr<ui::Stack<M>> leading_icon_field(text_input::TextField<M> field,
                                                 std::type_identity_t<ui::Element<M>> icon, float icon_size,
                                                 float gap) {
  // `input` refers into `field`, so everything needed from it is read or changed before the field
  // is moved onto the stack.
  auto& input = field.input;
  // Kept from before the padding grows, because the icon is placed at this original distance
  // further down.
  const float left = input.padding.left();
  // With a left padding of 8, an icon of 14 and a gap of 6, the text now starts at 28, while the
  // icon covers 8 to 22.
  input.padding = text_input::Padding(input.padding.vertical, left + icon_size + gap, input.padding.right());
  const float height = text_input::input_height(input.text_size, input.line_height, input.padding);
  auto stack = std::make_unique<ui::Stack<M>>();
  stack->push(std::make_unique<text_input::TextField<M>>(std::move(field)));
  auto lead = row<M>(0);
  lead->width = ui::Length::shrink();
  // Moves the icon in by the old left padding; the layer itself starts at the field's edge.
  lead->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(left), ui::Length::fixed(0)));
  lead->push(std::move(icon));
  stack->push(field_layer<M>(std::move(lead), height, ui::Align::start));
  return stack;
}

}  // namespace kit

template <class M>
ui::Element<M> flash_veil(std::type_identity_t<ui::Element<M>> element, Color color, float radius, float progress) {
  using ui::Length;
  // A finished flash returns the element as it came, with no stack or cover around it.
  if (progress >= 0.999f) return element;
  auto stack = std::make_unique<ui::Stack<M>>();
  // The element goes in first so that the cover, which fills the stack, is drawn over it.
  stack->push(std::move(element));
  auto cover = std::make_unique<ui::Container<M>>(std::make_unique<ui::Space<M>>(Length::fill(), Length::fill()));
  cover->width = Length::fill();
  cover->height = Length::fill();
  stack->push(ui::styled<M>(std::move(cover),
                            [color, progress, radius](const Theme&) { return style::veil(color, progress, radius); }));
  return stack;
}

template <class M>
ui::Element<M> tip(std::type_identity_t<ui::Element<M>> content, std::string text) {
  auto t = std::make_unique<ui::Tooltip<M>>(std::move(content), std::move(text));
  t->position = ui::TipPosition::below;
  t->gap = 6;
  return t;
}

template <class M>
ui::Element<M> titled_tip(std::type_identity_t<ui::Element<M>> content, std::string title, std::string text) {
  auto t = std::make_unique<ui::Tooltip<M>>(std::move(content), std::move(text));
  t->position = ui::TipPosition::below;
  t->gap = 6;
  t->title = std::move(title);
  return t;
}

// Lays out caret, label and optional summary in a row and makes that whole row one button, so a
// press anywhere along it sends `on_press`. Both open and close send the same message; the header
// does not track which one is meant.
template <class M>
ui::Element<M> disclosure_header(std::string label, std::optional<std::string> summary, std::type_identity_t<M> on_press,
                                 const Palette& palette, float openness) {
  using platform::Font;
  using platform::FontFamily;
  using platform::FontWeight;
  using ui::Length;
  auto row = ui::row<M>();
  row->spacing = 6;
  row->cross = ui::Align::center;
  row->push(disclosure_caret<M>(openness));
  // Copied out of the palette because the colour function lives on after this call, when the
  // reference may no longer be valid.
  const Color ink = palette.text;
  row->push(kit_detail::text<M>(label, Font{FontFamily::sans, 13, FontWeight::medium}, [ink](const Palette&) { return ink; }));
  if (summary) {
    row->push(kit_detail::fill_space<M>());
    // One length each for caret, label, filler and summary: the filler alone takes the spare
    // width, which holds the summary at the right end. Without a summary there is no filler and no
    // list.
    row->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};
    const Color quiet = palette.text_secondary;
    row->push(kit_detail::text<M>(*summary, Font{FontFamily::sans, 11}, [quiet](const Palette&) { return quiet; }));
  }
  row->width = Length::fill();
  // Flush with the section's left edge, the summary kept off the right one.
  auto b = std::make_unique<button::Button<M>>(std::move(row));
  b->padding = Padding(3, 0, 6);
  b->width = Length::fill();
  b->style = style::plain;
  b->on_press = std::move(on_press);
  // The label's last use, hence the move; the visible text above took a copy.
  b->label = std::move(label);
  // The reported state flips halfway through the movement: at 0.5 the section still counts as
  // collapsed, just above it as expanded.
  b->expanded = openness > 0.5f;
  return b;
}

// Uses the font's own caret at rest and the drawn one only strictly between 0 and 1. Values
// outside the range settle on the nearest end: 0 or less points right, 1 or more down. Both kinds
// are 11 px, so the label does not shift when they swap.
template <class M>
ui::Element<M> disclosure_caret(float openness) {
  if (openness > 0 && openness < 1) return kit_detail::turning_caret<M>(openness);
  return kit_detail::glyph_box<M>(icon_glyph(openness <= 0 ? Icon::caret_right : Icon::caret_down), 11,
                                  [](const Palette& p) { return p.text_secondary; });
}

template <class M>
ui::Element<M> section_heading(std::string t, const Palette& palette) {
  using platform::Font;
  const Color quiet = palette.text_secondary;
  auto col = ui::column<M>();
  // Space above the heading that sets it apart from what comes before it.
  col->push(std::make_unique<ui::Space<M>>(ui::Length::shrink(), ui::Length::fixed(6)));
  col->push(kit_detail::text<M>(std::move(t), Font{platform::FontFamily::sans, 11, platform::FontWeight::semibold},
                                [quiet](const Palette&) { return quiet; }));
  return col;
}

template <class M>
ui::Element<M> section(std::string t, const Palette& palette, bool muted) {
  const Color ink = muted ? palette.text_secondary : palette.ink(palette.danger);
  auto line = kit::row<M>(5);
  // Replaces the centring that `kit::row` sets; otherwise the glyph would move to the middle of a
  // text that wraps over several lines.
  line->cross = ui::Align::start;
  line->width = ui::Length::fill();
  // The glyph stands level with the text's first line.
  auto mark = std::make_unique<ui::Container<M>>(icon<M>(Icon::warning_circle, ink, 11));
  // One line of 11 px text at a factor of 1.3, so 14.3 px; the glyph is centred within that and
  // not within the whole paragraph.
  mark->height = ui::Length::fixed(11 * 1.3f);
  mark->align_y = ui::Align::center;
  line->push(std::move(mark));
  // Takes a copy, because the same text is moved into the alert label at the end.
  line->push(kit::paragraph<M>(t, 11, ink));
  line->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  return accessibility::label::label<M>(std::move(line), platform::Role::alert, std::move(t));
}

// Puts the command beside a button and wraps both in the code well style. `copied` changes only
// the icon, the label and the tooltip: the button keeps its message, so the command can be copied
// again while the check mark shows.
template <class M>
ui::Element<M> copy_button(std::string command, bool copied, const Palette& palette, std::type_identity_t<M> on_copy) {
  using platform::Font;
  using ui::Length;
  const Color ink = palette.text;
  auto row = ui::row<M>();
  row->spacing = 8;
  row->cross = ui::Align::center;
  row->width = Length::fill();
  // A command longer than the box wraps at its spaces, and a word longer
  // than a line (a digest, a path) between characters, instead of running
  // under the copy button.
  auto shown = std::make_unique<ui::Paragraph<M>>(std::move(command), Font{platform::FontFamily::monospace, 12},
                                                  [ink](const Palette&) { return ink; });
  shown->break_words = true;
  row->push(std::move(shown));
  auto b = std::make_unique<button::Button<M>>(copied ? icon<M>(Icon::check_circle, palette.ink(palette.success), 13)
                                                      : icon<M>(Icon::copy, palette.text_secondary, 13));
  b->padding = 4;
  b->style = style::plain;
  b->label = copied ? "Copied" : "Copy";
  b->on_press = std::move(on_copy);
  row->push(tip<M>(std::move(b), copied ? "Copied" : "Copy"));
  // The command gets the remaining width and wraps in it, while the button keeps its natural size
  // at the right.
  row->main_lengths = {Length::fill(), Length::shrink()};
  // 4 above, right and below; the command starts 10 from the left edge.
  auto led = kit::row<M>(0);
  led->width = Length::fill();
  // These 6 px and the box's own padding of 4 make up the 10 at the left; the other sides have
  // only the 4.
  led->push(std::make_unique<ui::Space<M>>(Length::fixed(6), Length::fixed(0)));
  led->push(std::move(row));
  led->main_lengths = {Length::shrink(), Length::fill()};
  auto box = std::make_unique<ui::Container<M>>(std::move(led));
  box->padding = 4;
  box->width = Length::fill();
  return ui::styled<M>(std::move(box), style::code_well);
}

// The 16 px glyph with 6 px of padding on each side makes a target of 28 × 28.
template <class M>
ui::Element<M> icon_button(Icon which, Color color, std::type_identity_t<std::optional<M>> on_press) {
  auto b = std::make_unique<button::Button<M>>(icon<M>(which, color, 16));
  b->padding = 6;
  b->style = style::plain;
  b->on_press = std::move(on_press);
  return b;
}

template <class M>
std::unique_ptr<button::Button<M>> stream_button(bool streaming, std::string label,
                                                 std::type_identity_t<std::optional<M>> on_press, bool busy,
                                                 std::uint8_t spinner_phase, const Palette& palette) {
  using platform::Font;
  using ui::Length;
  auto row = ui::row<M>();
  row->spacing = 7;
  row->cross = ui::Align::center;
  const Color white{1, 1, 1, 1};
  // Busy is tested before `streaming`, so the spinner replaces either icon, and `streaming` then
  // only chooses its colour. The remainder keeps the phase in the 0 to 7 that `spinner` needs.
  if (busy) {
    // The workbench's busy spinner, as every busy control shows it.
    row->push(spinner<M>(12, streaming ? palette.text_secondary : white, spinner_phase % 8));
  } else if (streaming) {
    row->push(icon<M>(Icon::stop_fill, palette.text, 12));
  } else {
    row->push(icon<M>(Icon::play_fill, white, 12));
  }
  row->push(std::make_unique<ui::Text<M>>(label, Font{platform::FontFamily::sans, 13, platform::FontWeight::medium},
                                          nullptr));
  auto b = std::make_unique<button::Button<M>>(std::move(row));
  b->padding = Padding(5, 14);
  b->label = std::move(label);
  // Chosen once and captured by value below, so the busy look is the resting form of the same
  // style the button has otherwise.
  const button::StyleFn base = streaming ? button::StyleFn(style::secondary) : button::StyleFn(style::emphasis);
  if (busy) {
    // Always the resting look, and nothing to send: it neither reacts nor greys out.
    b->style = [base](const Theme& t, style::ButtonStatus) { return base(t, style::ButtonStatus::idle); };
    // Leaves the button without a message even if the caller passed one, so a second press cannot
    // send anything while the first is being handled.
    b->on_press.reset();
  } else {
    b->style = base;
    b->on_press = std::move(on_press);
  }
  return b;
}

// An empty space of fixed size that exists only for its style; the diameter goes to the style as
// well, so the drawn shape and the space it takes agree.
template <class M>
ui::Element<M> status_dot(Color color, float diameter) {
  return ui::styled<M>(std::make_unique<ui::Space<M>>(ui::Length::fixed(diameter), ui::Length::fixed(diameter)),
                       [color, diameter](const Theme&) { return style::dot(color, diameter); });
}

template <class M>
ui::Element<M> status_badge(std::type_identity_t<ui::Element<M>> leading, std::optional<std::string> label, Color tint,
                            std::type_identity_t<std::optional<M>> on_press, std::string tooltip) {
  auto row = ui::row<M>();
  row->spacing = 6;
  row->cross = ui::Align::center;
  row->push(std::move(leading));
  if (label)
    row->push(std::make_unique<ui::Text<M>>(
        *label, platform::Font{platform::FontFamily::sans, 12, platform::FontWeight::medium}, nullptr));
  auto b = std::make_unique<button::Button<M>>(std::move(row));
  // A badge with text gets 10 px at the sides, one with only its leading element 8.
  b->padding = Padding(3, label ? 10 : 8);
  // Copies the tooltip when there is no text; it must stay intact here because the tip below takes
  // it by move.
  b->label = label ? *label : tooltip;
  b->style = [tint](const Theme& theme, style::ButtonStatus status) { return style::badge(tint, theme, status); };
  b->on_press = std::move(on_press);
  return tip<M>(std::move(b), std::move(tooltip));
}

}  // namespace rudivedava::gui
