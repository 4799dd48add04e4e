/*
 * Assembles the small shared pieces of the window's views: icons, spinners, headings, buttons,
 * badges and a title area that moves the window. The functions return finished widgets and keep no
 * state; whatever changes over time, such as openness, progress or a spinner's phase, comes in as
 * an argument, so an animation advances when the caller builds the view again. Colours are mostly
 * copied from the palette at that moment and captured by the drawing and style callbacks. Icons go
 * from icon through icon_glyph to glyph_icon, which draws them as text in an icon font.
 */
#include "gui/elements/kit.hpp"
#include "gui/elements/glyph.hpp"

#include <cmath>
#include <numbers>

#include "gui/style/views.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/styled.hpp"
#include "gui/ui/widgets.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// Writes one code point as UTF-8, the range choosing one to four bytes; U+E1CA becomes EE 87 8A.
// Surrogates and values above 0x10FFFF are not checked, so the caller must pass a valid code
// point.
std::string encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

Element<Message> text(std::string t, Font font, std::function<Color(const Palette&)> color) {
  return std::make_unique<ui::Text<Message>>(std::move(t), font, std::move(color));
}

// Takes up the free width of a row, which pushes what follows to the far end.
Element<Message> fill_space() { return std::make_unique<ui::Space<Message>>(Length::fill(), Length::shrink()); }

// The caret between its closed and open icons, turned by the openness.
Element<Message> turning_caret(float openness, Color color) {
  auto c = std::make_unique<ui::Canvas<Message>>(
      Length::fixed(11), Length::fixed(11), [openness, color](platform::Renderer& r, const Rect& b, const Theme&) {
        const float side = std::min(b.width, b.height);
        // Half the height and half the depth of the caret: a side of 11 gives u = 3.44 and v =
        // 1.72.
        const float u = side * 5 / 16, v = side * 5 / 32;
        // Openness 0 leaves the tip pointing right and 1 turns it a quarter to point down,
        // matching the two icons that disclosure_header shows at the ends.
        const float angle = openness * static_cast<float>(std::numbers::pi) / 2;
        const float cs = std::cos(angle), sn = std::sin(angle);
        const Point centre{b.x + b.width / 2, b.y + b.height / 2};
        // Rotates a point given relative to the centre, then moves it to the centre of the bounds.
        auto turned = [&](float x, float y) { return Point{centre.x + x * cs - y * sn, centre.y + x * sn + y * cs}; };
        r.draw_polyline({turned(-v, -u), turned(v, 0), turned(-v, u)}, color, side / 16);
      });
  return c;
}

// Wraps content so that a left press the content does not claim moves the window, and a double
// click publishes MainWindowAction. It stays out of the content's way by letting it handle each
// event first.
class DragArea final : public ui::Widget<Message> {
 public:
  explicit DragArea(Element<Message> content) : content_(std::move(content)) {}
  std::span<const Element<Message>> children() const override { return only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    // children() reports exactly one child, which is why index 0 is valid here and in update.
    ui::Node child = content_->layout(tree.children[0], limits, context);
    // The wrapper takes the child's size and puts it at the origin. This must happen before
    // `child` is moved into the node below.
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& e, const ui::Node& node, ui::Context& context,
                          bool captured) const override {
    // The content comes first so that a button inside the area keeps its own press; its outcome is
    // returned even when this area adds nothing.
    Outcome<Message> out = content_->update(tree.children[0], e, node.children[0], context, captured);
    const auto* p = std::get_if<platform::ButtonPressed>(&e);
    if (!p || out.captured || p->button != platform::MouseButton::left || !node.bounds.contains({p->x, p->y}))
      return out;
    // Tested before the move, or the second press of a double click would start dragging instead.
    if (p->click_count >= 2) {
      out.published.push_back(msg::MainWindowAction{});
      // The press is captured only if the window system accepted the move; without a shell, or on
      // refusal, it stays free for others.
      out.captured = true;
    } else if (context.shell && context.shell->start_move(context.window)) {
      out.captured = true;
    }
    return out;
  }

 private:
  Element<Message> content_;
};

}  // namespace

Element<Message> window_drag_area(Element<Message> content) { return std::make_unique<DragArea>(std::move(content)); }

// Maps an icon to its font family and code point. The switch has no default, which lets a compiler
// warn about an enumerator that was added without a case. play_fill and stop_fill come from the
// filled family, so the family has to travel with the code; cloud_arrow_up and software_update
// share one glyph.
Glyph icon_glyph(Icon icon) {
  switch (icon) {
    case Icon::copy: return {FontFamily::icons, 0xE1CA};
    case Icon::caret_right: return {FontFamily::icons, 0xE13A};
    case Icon::caret_down: return {FontFamily::icons, 0xE136};
    case Icon::caret_left: return {FontFamily::icons, 0xE138};
    case Icon::check_circle: return {FontFamily::icons, 0xE184};
    case Icon::x: return {FontFamily::icons, 0xE4F6};
    case Icon::play_fill: return {FontFamily::icons_fill, 0xE3D0};
    case Icon::stop_fill: return {FontFamily::icons_fill, 0xE46C};
    case Icon::warning: return {FontFamily::icons, 0xE4E0};
    case Icon::warning_circle: return {FontFamily::icons, 0xE4E2};
    case Icon::info: return {FontFamily::icons, 0xE2CE};
    case Icon::arrows_clockwise: return {FontFamily::icons, 0xE094};
    case Icon::camera: return {FontFamily::icons, 0xE10E};
    case Icon::printer: return {FontFamily::icons, 0xE3DC};
    case Icon::zoom_out: return {FontFamily::icons, 0xE30E};
    case Icon::zoom_in: return {FontFamily::icons, 0xE310};
    case Icon::chart_bar: return {FontFamily::icons, 0xE150};
    case Icon::crosshair: return {FontFamily::icons, 0xE1D6};
    case Icon::corners_out: return {FontFamily::icons, 0xE1D0};
    case Icon::corners_in: return {FontFamily::icons, 0xE1CE};
    case Icon::sidebar_simple: return {FontFamily::icons, 0xEC24};
    case Icon::folder: return {FontFamily::icons, 0xE24A};
    case Icon::sliders_horizontal: return {FontFamily::icons, 0xE434};
    case Icon::clock_counter_clockwise: return {FontFamily::icons, 0xE1A0};
    case Icon::scan: return {FontFamily::icons, 0xEBB6};
    case Icon::broadcast: return {FontFamily::icons, 0xE0F2};
    case Icon::plus: return {FontFamily::icons, 0xE3D4};
    case Icon::folder_plus: return {FontFamily::icons, 0xE258};
    case Icon::cloud_arrow_up: return {FontFamily::icons, 0xE1AE};
    case Icon::gear_six: return {FontFamily::icons, 0xE272};
    case Icon::question: return {FontFamily::icons, 0xE3E8};
    case Icon::sparkle: return {FontFamily::icons, 0xE6A2};
    case Icon::lock: return {FontFamily::icons, 0xE2FA};
    case Icon::network: return {FontFamily::icons, 0xEDDE};
    case Icon::usb: return {FontFamily::icons, 0xE956};
    case Icon::cube: return {FontFamily::icons, 0xE1DA};
    case Icon::video_camera: return {FontFamily::icons, 0xE4DA};
    case Icon::webcam: return {FontFamily::icons, 0xE9B2};
    case Icon::monitor: return {FontFamily::icons, 0xE32E};
    case Icon::arrow_clockwise: return {FontFamily::icons, 0xE036};
    case Icon::hard_drives: return {FontFamily::icons, 0xE2A0};
    case Icon::software_update: return {FontFamily::icons, 0xE1AE};
  }
  // Reached only by a value outside the enumeration; it shows the same glyph as sidebar_simple.
  return {FontFamily::icons, 0xEC24};
}

Element<Message> icon(Icon which, Color color, float size) { return glyph_icon(icon_glyph(which), color, size); }

Element<Message> glyph_icon(Glyph g, Color color, float size) {
  auto t = std::make_unique<ui::Text<Message>>(encode(g.code), Font{g.family, size, FontWeight::regular},
                                               [color](const Palette&) { return color; });
  // Keeps the line as tall as the glyph's size, so that the text fits the square box below.
  t->line_height = 1.0f;
  t->decorative = true;  // a private-use code point says nothing to a screen reader
  auto box = std::make_unique<ui::Container<Message>>(std::move(t));
  // A fixed square makes icons of one size interchangeable: swapping the glyph does not shift its
  // neighbours.
  box->width = box->height = Length::fixed(size);
  box->align_x = box->align_y = ui::Align::center;
  return box;
}

Element<Message> spinner(float size, Color colour, std::uint8_t index) {
  return std::make_unique<ui::Canvas<Message>>(
      Length::fixed(size), Length::fixed(size), [colour, index](platform::Renderer& r, const Rect& b, const Theme&) {
        const float s = std::min(b.width, b.height);
        const Point c = b.center();
        for (int i = 0; i < 8; ++i) {
          // Starts at the top (-90 degrees) and goes clockwise in steps of 45.
          const float angle = static_cast<float>((-90.0 + 45.0 * i) * std::numbers::pi / 180.0);
          const float dx = std::cos(angle), dy = std::sin(angle);
          Color spoke = colour;
          // The remainder is how many steps a spoke lies behind the brightest. With index 2, spoke
          // 2 gets the full alpha, spoke 1 gets 0.9 of it and spoke 3, seven steps behind, 0.3.
          // Adding 8 keeps the remainder from going negative when i is larger than index.
          spoke.a *= 1.0f - 0.1f * static_cast<float>((index - i + 8) % 8);
          // Lengths scale with the box: at 12 the spokes run from 2.88 to 5.52 from the centre and
          // are 1.32 thick.
          r.draw_polyline({{c.x + dx * 0.24f * s, c.y + dy * 0.24f * s}, {c.x + dx * 0.46f * s, c.y + dy * 0.46f * s}},
                          spoke, 0.11f * s);
        }
      });
}

namespace kit {

Element<Message> text(std::string t, float size, Color colour, FontWeight weight) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight},
                                             [colour](const Palette&) { return colour; });
}

Element<Message> paragraph(std::string t, float size, Color colour) {
  return std::make_unique<ui::Paragraph<Message>>(std::move(t), Font{FontFamily::sans, size},
                                                  [colour](const Palette&) { return colour; });
}

Element<Message> boxed(Element<Message> e, float width) {
  auto c = std::make_unique<ui::Container<Message>>(std::move(e));
  c->width = Length::fixed(width);
  return c;
}

std::unique_ptr<ui::Linear<Message>> row(float spacing) {
  auto r = ui::row<Message>();
  r->spacing = spacing;
  r->cross = ui::Align::center;
  return r;
}

// Adds `extra` of empty width on both sides. The row's own spacing is 0, so the total grows by
// exactly twice `extra`.
Element<Message> sided(Element<Message> content, float extra) {
  auto r = row(0);
  r->push(std::make_unique<ui::Space<Message>>(Length::fixed(extra), Length::fixed(0)));
  r->push(std::move(content));
  r->push(std::make_unique<ui::Space<Message>>(Length::fixed(extra), Length::fixed(0)));
  return r;
}

}  // namespace kit

Element<Message> flash_veil(Element<Message> element, Color color, float radius, float progress) {
  // Near the end the element is returned bare, without the stack; the margin below 1 spares the
  // caller from having to reach it exactly.
  if (progress >= 0.999f) return element;
  auto stack = std::make_unique<ui::Stack<Message>>();
  stack->push(std::move(element));
  // An empty space that fills the stack carries the veil, pushed after the element so that it lies
  // over it.
  auto cover = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()));
  cover->width = Length::fill();
  cover->height = Length::fill();
  stack->push(ui::styled<Message>(std::move(cover),
                                  [color, progress, radius](const Theme&) { return style::veil(color, progress, radius); }));
  return stack;
}

Element<Message> tip(Element<Message> content, std::string text) {
  auto t = std::make_unique<ui::Tooltip<Message>>(std::move(content), std::move(text));
  t->position = ui::TipPosition::below;
  t->gap = 6;
  return t;
}

// Makes the whole header one full-width button: caret, label and, pushed to the right edge, an
// optional summary. `openness` runs from 0 (closed) to 1 (open) and may lie between while the
// section animates.
Element<Message> disclosure_header(std::string label, std::optional<std::string> summary, Message on_press,
                                   const Palette& palette, float openness) {
  auto row = ui::row<Message>();
  row->spacing = 6;
  row->cross = ui::Align::center;
  const Color caret = palette.text_secondary;
  // At rest the font icons are used, and the drawn caret only in between. All three are 11 wide,
  // so the label does not jump when they change over.
  if (openness <= 0) row->push(icon(Icon::caret_right, caret, 11));
  else if (openness >= 1) row->push(icon(Icon::caret_down, caret, 11));
  else row->push(turning_caret(openness, caret));
  const Color ink = palette.text;
  // The label is copied here because the button still needs it as its own label further down.
  row->push(text(label, Font{FontFamily::sans, 13, FontWeight::medium}, [ink](const Palette&) { return ink; }));
  if (summary) {
    row->push(fill_space());
    // One length for each child in push order: caret, label, space, summary. A child added to the
    // row needs an entry here as well.
    row->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};
    const Color quiet = palette.text_secondary;
    row->push(text(*summary, Font{FontFamily::sans, 11}, [quiet](const Palette&) { return quiet; }));
  }
  row->width = Length::fill();
  // The button's padding is even; the row carries the uneven part (3 above
  // and below, 6 right, none left).
  auto inset = std::make_unique<ui::Container<Message>>(std::move(row));
  inset->width = Length::fill();
  auto b = std::make_unique<button::Button<Message>>(std::move(inset));
  b->padding = 3;
  b->width = Length::fill();
  b->style = style::plain;
  b->on_press = std::move(on_press);
  b->label = std::move(label);
  // The reported state flips halfway, so at 0.6 the header already counts as expanded though the
  // caret is still turning.
  b->expanded = openness > 0.5f;
  return b;
}

Element<Message> section_heading(std::string t, const Palette& palette) {
  const Color quiet = palette.text_secondary;
  auto col = ui::column<Message>();
  // Sets the heading off from whatever stands above it by 6.
  col->push(std::make_unique<ui::Space<Message>>(Length::shrink(), Length::fixed(6)));
  col->push(text(std::move(t), Font{FontFamily::sans, 11, FontWeight::semibold}, [quiet](const Palette&) { return quiet; }));
  return col;
}

// Tells whether a copy button should still show its check mark. The text has to match, so among
// several buttons just those with the copied command change; a copy made exactly 1500 ms ago still
// counts.
bool recently_copied(const std::optional<std::string>& last_copied, Instant copied_at, std::string_view command,
                     Instant now) {
  // A copy stamped after this tick's time (another clock reading) counts as
  // just made.
  return last_copied && *last_copied == command && (now < copied_at || now - copied_at <= std::chrono::milliseconds(1500));
}

// Shows a command in a monospaced well with a button that copies it. `copied` changes only the
// icon and the wording; a press sends the command again either way.
Element<Message> copy_button(std::string command, bool copied, const Palette& palette) {
  const Color ink = palette.text;
  auto row = ui::row<Message>();
  row->spacing = 8;
  row->cross = ui::Align::center;
  row->width = Length::fill();
  // A command longer than the box wraps at its spaces, and a word longer
  // than a line (a digest, a path) between characters, instead of running
  // under the copy button.
  auto shown = std::make_unique<ui::Paragraph<Message>>(command, Font{FontFamily::monospace, 12},
                                                        [ink](const Palette&) { return ink; });
  shown->break_words = true;
  row->push(std::move(shown));
  // Both icons have size 13, so the change to the check mark does not alter the layout.
  auto b = std::make_unique<button::Button<Message>>(
      copied ? icon(Icon::check_circle, palette.ink(palette.success), 13) : icon(Icon::copy, palette.text_secondary, 13));
  b->padding = 4;
  b->style = style::plain;
  b->label = copied ? "Copied" : "Copy";
  // The message carries the text itself, so whoever handles it need not know which button was
  // pressed.
  b->on_press = Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{command}});
  row->push(tip(std::move(b), copied ? "Copied" : "Copy"));
  // The text takes the remaining width and the button just what it needs, which keeps the button
  // at the right edge.
  row->main_lengths = {Length::fill(), Length::shrink()};
  auto box = std::make_unique<ui::Container<Message>>(std::move(row));
  box->padding = 4;
  box->width = Length::fill();
  return ui::styled<Message>(std::move(box), style::code_well);
}

// Without a message in `on_press` the button has nothing to send.
Element<Message> icon_button(Icon which, Color color, std::optional<Message> on_press) {
  auto b = std::make_unique<button::Button<Message>>(icon(which, color, 16));
  b->padding = 6;
  b->style = style::plain;
  b->on_press = std::move(on_press);
  return b;
}

// Builds the start or stop button: `streaming` picks the icon and the base style, `busy` puts a
// spinner in the icon's place. It returns the concrete Button and not an Element, so the caller
// can still set its fields.
std::unique_ptr<button::Button<Message>> stream_button(bool streaming, std::string label,
                                                       std::optional<Message> on_press, bool busy,
                                                       std::uint8_t spinner_phase, const Palette& palette) {
  auto row = ui::row<Message>();
  row->spacing = 7;
  row->cross = ui::Align::center;
  const Color white{1, 1, 1, 1};
  if (busy) {
    // White goes with the emphasis style of the start button; the secondary style used while
    // streaming gets the palette's quiet text colour.
    const Color c = streaming ? palette.text_secondary : white;
    // Reduced to 0 to 7, so a counter that runs on past 8 can be passed directly.
    const float phase = static_cast<float>(spinner_phase % 8);
    row->push(std::make_unique<ui::Canvas<Message>>(
        Length::fixed(12), Length::fixed(12), [c, phase](platform::Renderer& r, const Rect& b, const Theme&) {
          // Eight spokes, the one at the phase the brightest.
          const Point centre{b.x + b.width / 2, b.y + b.height / 2};
          for (int i = 0; i < 8; ++i) {
            const float a = static_cast<float>(i) * static_cast<float>(std::numbers::pi) / 4;
            // Steps behind the brightest spoke: at phase 2, spoke 2 has age 0 and full alpha,
            // while spoke 3 has age 7 and about 0.26 of it. The 8 keeps fmod's argument positive.
            const float age = std::fmod(phase - static_cast<float>(i) + 8, 8.0f);
            // Sine for x and negative cosine for y put spoke 0 at the top and the next ones
            // clockwise.
            const float dx = std::sin(a), dy = -std::cos(a);
            r.draw_polyline({{centre.x + dx * 2.5f, centre.y + dy * 2.5f}, {centre.x + dx * 5.5f, centre.y + dy * 5.5f}},
                            c.with_alpha(c.a * (1 - age / 8 * 0.85f)), 1.5f);
          }
        }));
  } else if (streaming) {
    row->push(icon(Icon::stop_fill, palette.text, 12));
  } else {
    row->push(icon(Icon::play_fill, white, 12));
  }
  row->push(std::make_unique<ui::Text<Message>>(label, Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
  auto b = std::make_unique<button::Button<Message>>(std::move(row));
  b->padding = 5;
  b->label = std::move(label);
  const button::StyleFn base = streaming ? button::StyleFn(style::secondary) : button::StyleFn(style::emphasis);
  if (busy) {
    // Always the resting look, and nothing to send: it neither reacts nor greys out.
    b->style = [base](const Theme& t, style::ButtonStatus) { return base(t, style::ButtonStatus::idle); };
    b->on_press.reset();
  } else {
    b->style = base;
    b->on_press = std::move(on_press);
  }
  return b;
}

// An empty space supplies the size and the style paints the dot on it, so the same diameter has to
// reach both.
Element<Message> status_dot(Color color, float diameter) {
  return ui::styled<Message>(std::make_unique<ui::Space<Message>>(Length::fixed(diameter), Length::fixed(diameter)),
                             [color, diameter](const Theme&) { return style::dot(color, diameter); });
}

// A pill-shaped button with a leading element and an optional text, tinted in one colour and
// wrapped in a tooltip.
Element<Message> status_badge(Element<Message> leading, std::optional<std::string> label, Color tint,
                              std::optional<Message> on_press, std::string tooltip) {
  auto row = ui::row<Message>();
  row->spacing = 6;
  row->cross = ui::Align::center;
  row->push(std::move(leading));
  if (label) row->push(std::make_unique<ui::Text<Message>>(*label, Font{FontFamily::sans, 12, FontWeight::medium}, nullptr));
  auto b = std::make_unique<button::Button<Message>>(std::move(row));
  b->padding = 3;
  // A badge without text takes the tooltip as its label, so that it still has a name. The tooltip
  // is copied here, before the last line moves it away.
  b->label = label ? *label : tooltip;
  b->style = [tint](const Theme& theme, style::ButtonStatus status) {
    // The tint grows stronger from rest (0.16) through hover (0.22) to a press (0.30).
    const float alpha = status == style::ButtonStatus::pressed ? 0.30f
                        : status == style::ButtonStatus::hovered ? 0.22f
                                                                 : 0.16f;
    style::ButtonStyle s;
    s.background = tint.with_alpha(alpha);
    // The ink is worked out from the theme at hand each time the style runs, while the tint stays
    // the one captured.
    s.text = Palette::from(theme).ink(tint);
    // Half the pill's height: a larger radius rounds it into an ellipse.
    s.border.radius = 11;
    return s;
  };
  b->on_press = std::move(on_press);
  return tip(std::move(b), std::move(tooltip));
}

// Estimates the width of a text without a font: each character adds a fraction of the text size.
// "Save" at 12 is 0.70 + 3 × 0.55 = 2.35, hence 28.2. It is an approximation and ignores kerning
// and weight.
float text_width(std::string_view t, float size) {
  float sum = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto cp = utf8::next_code_point(t, i);
    const char32_t c = cp.value_or(0xFFFD);
    if (!cp) ++i;
    float f = 1.0f;
    switch (c) {
      // The named characters are matched before the ranges in the default branch, so "i" counts
      // 0.25 and not the 0.55 of other small letters.
      case U' ': case U'!': case U'\'': case U',': case U'.': case U':': case U';': case U'I': case U'i': case U'j':
      case U'l': case U'|': f = 0.25f; break;
      case U'(': case U')': case U'/': case U'f': case U'r': case U't': f = 0.36f; break;
      case U'-': f = 0.46f; break;
      case U'M': case U'm': case U'w': f = 0.86f; break;
      case U'W': f = 0.96f; break;
      // Whatever fits none of the ranges, such as an accented letter or an ideograph, keeps the
      // initial 1.0, a full text size.
      default:
        if (c >= U'a' && c <= U'z') f = 0.55f;
        else if (c >= U'0' && c <= U'9') f = 0.64f;
        else if (c >= U'A' && c <= U'Z') f = 0.70f;
    }
    sum += f;
  }
  return size * sum;
}

}  // namespace rudivedava::gui
