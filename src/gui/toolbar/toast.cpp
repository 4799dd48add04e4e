// The notice in the toolbar's middle: its level's icon, the title in the
// room left, and its Details and dismiss buttons, faded as the notice fades.
#include <fmt/format.h>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/notice/results.hpp"
#include "gui/toolbar/toolbar_view.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::toolbar {

namespace {

using ui::Element;
using ui::Length;

// Wraps a style function so that the text and background colours it returns have their alpha
// multiplied by v. The wrapped look still receives the theme and the button status, so it can
// answer hover and press while the notice fades. The other parts of the style pass through
// unchanged.
button::StyleFn faded(button::StyleFn look, float v) {
  return [look = std::move(look), v](const Theme& theme, style::ButtonStatus status) {
    style::ButtonStyle s = look(theme, status);
    s.text.a *= v;
    if (s.background) s.background->a *= v;
    return s;
  };
}

Element<Message> gap(float width) { return std::make_unique<ui::Space<Message>>(Length::fixed(width), Length::fixed(0)); }

}  // namespace

Element<Message> toast_view(const Toast& toast, bool activity_open, float width, const Palette& p) {
  const Notice& n = toast.notice;
  const float v = toast.visibility;
  const auto fade = [v](Color c) { return c.with_alpha(c.a * v); };
  // toast_fit decides from the level, the drawer's state and the width which parts have room; the
  // flags narrow, details and dismiss below all come from it.
  const notice::ToastFit f = notice::toast_fit(n.level, activity_open, width);
  const Icon glyph = n.level == notice::Level::error     ? Icon::warning_circle
                     : n.level == notice::Level::warning ? Icon::warning
                                                         : Icon::check_circle;
  const Color level_colour = n.level == notice::Level::error     ? p.danger
                             : n.level == notice::Level::warning ? p.warning
                                                                 : p.success;
  const Color title_colour = n.level == notice::Level::info ? p.text_secondary : p.ink(level_colour);
  // An absent or empty detail falls back to the notice text, so the tooltip is not blank for a
  // notice that has words.
  const std::string tip_text = n.detail && !n.detail->empty() ? *n.detail : n.text;
  Element<Message> content;
  if (f.narrow) {
    // With little room only the icon stays, and the tooltip is then the way to the words.
    content = tip(icon(glyph, fade(p.ink(level_colour)), 13), tip_text);
  } else {
    auto r = ui::row<Message>();
    r->cross = ui::Align::center;
    if (toast.thumbnail) {
      // The saved picture, small beside the words that name its file.
      auto picture = std::make_unique<ui::ImageView<Message>>(*toast.thumbnail);
      picture->height = Length::fixed(28);
      picture->opacity = v;
      r->push(std::move(picture));
      r->push(gap(6));
    }
    r->push(icon(glyph, fade(p.ink(level_colour)), 13));
    r->push(gap(6));
    // A thumbnail takes 43 from the text's width, so a text_width of 200 leaves 157; clipped
    // treats a negative result as zero.
    r->push(tip(clipped(kit::text(n.text, 12, fade(title_colour)), f.text_width - (toast.thumbnail ? 43.0f : 0.0f)),
                tip_text));
    if (f.details) {
      r->push(gap(4));
      // The null colour function leaves the word's colour to the button style, so fading that
      // style fades the word too.
      auto label = std::make_unique<ui::Text<Message>>("Details", platform::Font{platform::FontFamily::sans, 12}, nullptr);
      label->line_height = 1.3f;
      auto details = std::make_unique<button::Button<Message>>(kit::sided(std::move(label), 4));
      details->padding = 2;
      details->style = faded(style::choice_card, v);
      details->label = "Details";
      details->description = "Show activity details";
      details->on_press = Message(msg::Layout{features::layout::ToggleActivity{}});
      details->id = ui::named_id("notice-details");
      r->push(std::move(details));
    }
    if (f.dismiss) {
      r->push(gap(2));
      // The icon brings its own colour and is faded here, as the faded style reaches only the
      // style's text and background.
      auto dismiss = std::make_unique<button::Button<Message>>(icon(Icon::x, fade(p.text_secondary), 11));
      dismiss->padding = 4;
      dismiss->style = faded(style::plain, v);
      dismiss->label = "Dismiss";
      dismiss->description = "Dismiss notification";
      dismiss->on_press = Message(msg::Notices{features::notices::Dismiss{}});
      dismiss->id = ui::named_id("notice-dismiss");
      r->push(tip(std::move(dismiss), "Dismiss"));
    }
    content = std::move(r);
  }
  // The label wraps the whole toast, so a screen reader gets notice::spoken for either layout.
  // Info is announced as a status, warnings and errors as alerts.
  return accessibility::label::label<Message>(
      std::move(content), n.level == notice::Level::info ? platform::Role::status : platform::Role::alert,
      notice::spoken(n));
}

}  // namespace rudivedava::gui::toolbar
