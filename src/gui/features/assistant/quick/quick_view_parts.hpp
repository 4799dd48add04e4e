#pragma once
// The small builders the sheet, its cards and their fields share: texts,
// buttons with a vertical and a horizontal padding, columns, the tray and
// the glyphs the window's icon list does not name.

#include <memory>
#include <optional>
#include <string>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/glyph.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::assistant::cards::parts {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::Role;
using ui::Length;
using Button = button::Button<Msg>;

enum class Glyph2 : char32_t { eye = 0xE220, paper_plane_right = 0xE396, timer = 0xE492, record = 0xE3EE,
                               calendar = 0xE108, trash = 0xE4A6 };
inline Element glyph(Glyph2 g, Color color, float size) {
  return glyph_icon<Msg>(Glyph{FontFamily::icons, static_cast<char32_t>(g)}, color, size);
}

inline Element text(std::string t, float size, Color c, FontWeight w = FontWeight::regular) {
  return kit::text<Msg>(std::move(t), size, c, w);
}
inline Element wrapped(std::string t, float size, Color c) {
  auto p = kit::paragraph<Msg>(std::move(t), size, c);
  return p;
}
inline std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}
inline std::unique_ptr<ui::Linear<Msg>> row(float spacing) { return kit::row<Msg>(spacing); }
inline Element space_fill() { return std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()); }

// A button around content with padding `v` above and below and `h` at the
// sides; without a message it is drawn and read as disabled.
inline std::unique_ptr<Button> push(Element content, float v, float h, button::StyleFn look, std::optional<Msg> press,
                                    std::optional<std::string> label = std::nullopt) {
  auto b = std::make_unique<Button>(std::move(content));
  b->padding = {v, h};
  b->style = std::move(look);
  b->on_press = std::move(press);
  b->label = std::move(label);
  return b;
}
inline std::unique_ptr<Button> text_button(std::string t, float size, float v, float h, button::StyleFn look,
                                           std::optional<Msg> press, std::optional<std::string> label) {
  // Drawn in the button style's own text colour.
  return push(std::make_unique<ui::Text<Msg>>(std::move(t), Font{FontFamily::sans, size}, nullptr), v, h,
              std::move(look), std::move(press), std::move(label));
}

// A readable ink of a colour on this palette's surfaces (Palette::ink keeps
// its last answers).
inline Color ink(const Palette& p, Color c) { return p.ink(c); }

// The light tray (mode buttons, requests, cards).
inline Color tray(const Palette& p) { return p.dark ? p.surface : Color{0.969f, 0.969f, 0.976f, 1}; }
inline std::unique_ptr<ui::Container<Msg>> boxed(Element content, float padding, Color background, float radius) {
  auto c = std::make_unique<ui::Container<Msg>>(std::move(content));
  c->padding = padding;
  c->background = background;
  c->border.radius = radius;
  c->width = Length::fill();
  return c;
}

// A text whose screen-reader node has this role (heading, status, alert).
inline Element read_as(Element content, Role role, std::string label) {
  return accessibility::label::label<Msg>(std::move(content), role, std::move(label));
}
inline Element grouped(Element content, Role role, std::string label) {
  return accessibility::group::group<Msg>(std::move(content), role, std::move(label));
}

// A 16-point check box beside its 13-point label inside a borderless
// button that reads as a check box; disabled without a message.
std::unique_ptr<Button> toggle(std::string label, bool checked, std::optional<Msg> press, const Palette& p);

// A semibold 11-point heading with 6 points above it.
inline Element caption(std::string t, const Palette& p) {
  auto c = std::make_unique<ui::Container<Msg>>(text(t, 11, p.text_secondary, FontWeight::semibold));
  auto col = column(0);
  col->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(6)));
  col->push(std::move(c));
  return read_as(std::move(col), Role::heading, std::move(t));
}

}  // namespace rudivedava::gui::features::assistant::cards::parts
