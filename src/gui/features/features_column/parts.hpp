#pragma once
// The small view pieces the Features column's views share: texts and icons
// in palette colours, rows and columns, carets, the busy mark, link
// buttons, tooltips and the disclosure header of a group. Every piece sends
// the column's own messages.

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/toolkit/button/button.hpp"
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::features_column::parts {

using Element = ui::Element<Msg>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ColorFn = std::function<Color(const Palette&)>;

inline ColorFn text_colour() { return [](const Palette& p) { return p.text; }; }
inline ColorFn secondary() { return [](const Palette& p) { return p.text_secondary; }; }
inline ColorFn ink_of(Color Palette::*role) { return [role](const Palette& p) { return p.ink(p.*role); }; }

inline Element text(std::string t, float size, ColorFn colour, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Msg>>(std::move(t), Font{FontFamily::sans, size, weight}, std::move(colour));
}
// Text that wraps at spaces to the width it is given.
inline Element paragraph(std::string t, float size, ColorFn colour, FontFamily family = FontFamily::sans) {
  return std::make_unique<ui::Paragraph<Msg>>(std::move(t), Font{family, size, FontWeight::regular}, std::move(colour));
}
inline Element icon(const char* glyph, float size, ColorFn colour) {
  auto t =
      std::make_unique<ui::Text<Msg>>(glyph, Font{FontFamily::icons, size, FontWeight::regular}, std::move(colour));
  t->decorative = true;
  return t;
}
inline Element fill() { return std::make_unique<ui::Space<Msg>>(ui::Length::fill(), ui::Length::fixed(1)); }

// The busy mark of a pending command: a ring with a gap.
inline Element busy_mark() {
  return std::make_unique<ui::Canvas<Msg>>(
      ui::Length::fixed(11), ui::Length::fixed(11), [](platform::Renderer& r, const Rect& b, const Theme& theme) {
        platform::Shape ring;
        std::vector<Point> arc;
        const Point c = b.center();
        for (int i = 0; i <= 12; ++i) {
          const float a = 0.5f + static_cast<float>(i) * 0.45f;
          arc.push_back({c.x + 4 * std::cos(a), c.y + 4 * std::sin(a)});
        }
        ring.contours = {{arc, false}};
        ring.stroke = platform::Stroke{Palette::from(theme).text_secondary, 1.5f, platform::LineCap::round};
        r.draw_shape(ring);
      });
}

// The content with its tooltip (also its accessible description).
inline Element tip(Element content, std::string text) { return gui::tip<Msg>(std::move(content), std::move(text)); }

inline style::ButtonStyle link_look(const Theme& theme, style::ButtonStatus status) {
  style::ButtonStyle s = style::plain(theme, status);
  const Palette& p = Palette::from(theme);
  s.background.reset();
  s.text = status == style::ButtonStatus::disabled ? p.text_tertiary : p.accent_text;
  return s;
}

// A compact text button in the link look; without a message it does nothing.
inline Element text_button(std::string label, std::optional<Msg> message, std::optional<std::string> a11y = {}) {
  auto b = button::labelled<Msg>(label, Font{FontFamily::sans, 12, FontWeight::medium});
  b->style = link_look;
  b->padding = Padding(3, 8);
  b->on_press = std::move(message);
  if (a11y) b->label = std::move(*a11y);
  return b;
}

inline std::unique_ptr<ui::Linear<Msg>> row(float spacing) {
  auto r = ui::row<Msg>();
  r->spacing = spacing;
  r->cross = ui::Align::center;
  r->width = ui::Length::fill();
  return r;
}

inline std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = ui::Length::fill();
  return c;
}

// A header that opens and closes a group: the caret (right when closed,
// down when open, turning while `openness` moves between), the name and
// the summary at the right end.
inline Element disclosure(std::string name, std::string summary, Msg toggle, float openness) {
  auto r = row(6);
  r->push(gui::disclosure_caret<Msg>(openness));
  r->push(text(name, 13, text_colour(), FontWeight::medium));
  if (!summary.empty()) {
    r->push(fill());
    r->main_lengths = {ui::Length::shrink(), ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
    r->push(text(std::move(summary), 11, secondary()));
  }
  auto b = std::make_unique<button::Button<Msg>>(std::move(r));
  b->style = style::plain;
  b->padding = Padding(3, 0, 6);
  b->width = ui::Length::fill();
  b->on_press = std::move(toggle);
  b->label = name;
  b->expanded = openness > 0.5f;
  return b;
}

}  // namespace rudivedava::gui::features::features_column::parts
