/*
 * Draws the capture flash over the visible part of the picture and supplies the looks of the
 * stage's overlays. Flash::draw places the picture, cuts it to the widget and returns shapes in
 * widget coordinates whose alpha follows the intensity. The style functions depend only on the
 * theme, the button status and the display flags.
 */
#include "gui/stage/flash.hpp"

#include <algorithm>
#include <cmath>

#include "gui/scopes/region_editor.hpp"

namespace rudivedava::gui::stage {

namespace {
const Color kLabel{245 / 255.0f, 245 / 255.0f, 247 / 255.0f, 1};
Color white(float a) { return {1, 1, 1, a}; }
}  // namespace

std::vector<platform::Shape> Flash::draw(Size widget) const {
  const float w = widget.width, h = widget.height;
  const auto [o, d] = scopes::place_picture(zoom, image_size, widget);
  // The part of the picture inside the widget; a widget side that is no
  // number leaves the picture's edge.
  const Point v0{std::max(o.x, 0.0f), std::max(o.y, 0.0f)};
  // A picture 1000 wide placed at x = -100 in a widget 800 wide ends at min(900, 800) = 800 and
  // starts at 0, so 800 of it is lit.
  const Point v1{std::isnan(w) ? o.x + d.width : std::min(o.x + d.width, w),
                 std::isnan(h) ? o.y + d.height : std::min(o.y + d.height, h)};
  const Size v{v1.x - v0.x, v1.y - v0.y};
  // Written as a negated comparison so that a NaN size also ends here.
  if (!(v.width > 0) || !(v.height > 0)) return {};
  std::vector<platform::Shape> out;
  if (fill) {
    auto wash = platform::Shape::rect({v0.x, v0.y, v.width, v.height});
    wash.fill = white(0.22f * intensity);
    out.push_back(std::move(wash));
  }
  // A 2 px ring just inside the visible picture.
  auto ring = platform::Shape::rect({v0.x + 1, v0.y + 1, v.width - 2, v.height - 2});
  ring.stroke = platform::Stroke{white(0.9f * intensity), 2};
  out.push_back(std::move(ring));
  return out;
}

style::ContainerStyle badge_style(const Theme&) {
  return {Color{1, 1, 1, 1}, Color{0, 0, 0, 0.82f}, style::Border{{0, 0, 0, 0}, 0, 5}};
}

style::ContainerStyle tinted_style(const Theme& theme) {
  // The text keeps its fixed light colour while the background follows the theme.
  return {kLabel, Palette::from(theme).surface, {}};
}

PanelStyle panel_style(const Theme& theme) {
  const Palette& p = Palette::from(theme);
  return {{p.text, p.surface, {}}, p.shadow};
}

style::ButtonStyle button_style(const Theme&, style::ButtonStatus status) {
  using S = style::ButtonStatus;
  style::ButtonStyle b;
  const float fill = status == S::hovered ? 0.14f : status == S::pressed ? 0.22f : status == S::disabled ? 0.04f : 0.08f;
  b.background = white(fill);
  b.text = status == S::disabled ? Color{kLabel.r, kLabel.g, kLabel.b, 0.35f} : kLabel;
  // The border grows from 1 to 1.5 px when increased contrast is asked for.
  b.border = {white(0.14f), display_flags().increase_contrast ? 1.5f : 1.0f, 8};
  return b;
}

}  // namespace rudivedava::gui::stage
