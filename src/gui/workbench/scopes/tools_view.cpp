/*
 * Builds the column of exposure tools from a ToolsModel: a histogram card and a focus card, each
 * put together from the small text, icon, row and button helpers. exposure_tools chooses the
 * compact or full sizes and decides which cards appear. Each card has its own fade, which is
 * carried into its colours, styles and drawings. Nothing here changes the model: the controls
 * publish picture tools messages, and the drawing closures hold copies of what they need.
 */
#include "gui/workbench/scopes/scopes_view.hpp"

#include <cmath>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/message/message.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/scopes/scope.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/values/values.hpp"

namespace rudivedava::gui::scopes {

namespace {

using Element = ui::Element<Message>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;

Color faded(Color c, float fade) { return {c.r, c.g, c.b, c.a * fade}; }

// The colour is fixed when the element is built; the style callback ignores the palette it is
// given, so a faded colour stays as passed.
Element text(std::string t, float size, FontWeight weight, Color color) {
  auto e = std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight},
                                               [color](const Palette&) { return color; });
  return e;
}

Element icon(const char* glyph, float size, Color color) {
  auto t = std::make_unique<ui::Text<Message>>(glyph, Font{FontFamily::icons, size, FontWeight::regular},
                                               [color](const Palette&) { return color; });
  t->decorative = true;
  return t;
}

Element gap() { return std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fixed(1)); }

// main_lengths matches the children in push order: the gap in the middle takes the spare width and
// holds the outer two at the edges. A child added here needs its own entry.
std::unique_ptr<ui::Linear<Message>> spread(Element left, Element right) {
  auto r = ui::row<Message>();
  r->width = ui::Length::fill();
  r->cross = ui::Align::center;
  r->main_lengths = {ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
  r->push(std::move(left)).push(gap()).push(std::move(right));
  return r;
}

Element card(Element content, float fade, bool small) {
  auto c = std::make_unique<ui::Container<Message>>(std::move(content));
  c->padding = small ? 10 : 12;
  c->width = ui::Length::fill();
  return ui::styled<Message>(std::move(c), [fade](const Theme&) { return style::hud_card(fade); });
}

// No background at rest, then a white wash of 10 percent on hover and 18 percent while pressed.
style::ButtonStyle plain_look(const Theme&, style::ButtonStatus status) {
  style::ButtonStyle s;
  s.border.radius = 6;
  if (status == style::ButtonStatus::hovered || status == style::ButtonStatus::pressed)
    s.background = Color{1, 1, 1, status == style::ButtonStatus::pressed ? 0.18f : 0.1f};
  s.text = kOverlay.text;
  return s;
}

// Takes one of two forms: without a noun, a plain row with the description as its tip; with one,
// the same row inside a button that sends ExposureFeature.
Element clip_label(std::string_view label, std::string_view description, float fraction,
                   const std::optional<std::string>& noun, float fade) {
  // Strictly above the threshold: a fraction equal to kClipSignificant keeps the quiet colour and
  // regular weight.
  const bool significant = fraction > kClipSignificant;
  const Color colour = faded(significant ? kOverlay.warning : kOverlay.secondary_text, fade);
  auto row = ui::row<Message>();
  row->spacing = 5;
  row->cross = ui::Align::center;
  // A radius of 2.5 on a 5 by 5 square makes it a round dot.
  row->push(std::make_unique<ui::Canvas<Message>>(ui::Length::fixed(5), ui::Length::fixed(5),
                                                  [colour](platform::Renderer& r, const Rect& b, const Theme&) {
                                                    r.fill_rect(b, colour, 2.5f);
                                                  }));
  row->push(text(clip_text(label, fraction), 11, significant ? FontWeight::medium : FontWeight::regular, colour));
  if (!noun) return tip(std::move(row), std::string(description));
  // With a control to adjust, the label is its shortcut.
  auto b = std::make_unique<button::Button<Message>>(std::move(row));
  b->style = plain_look;
  b->padding = Padding(5, 10);
  b->on_press = msg::PictureTools{features::picture_tools::ExposureFeature{}};
  // With the noun "exposure" the shadows label reads "Samples crushed to black · Adjust exposure".
  std::string said = fmt::format("{} \u00B7 Adjust {}", description, *noun);
  // Copied here because the next line moves the string into the tip.
  b->label = said;
  return tip(std::move(b), std::move(said));
}

// Dereferences m.exposure unchecked, so the caller must have made sure it is there, as
// exposure_tools does.
Element histogram_card(const ToolsModel& m, bool small) {
  const float fade = m.histogram_fade;
  const auto& e = *m.exposure;
  auto col = ui::column<Message>();
  col->spacing = small ? 6 : 8;
  col->width = ui::Length::fill();
  // A mean of 0.423 is shown as "Mean 42%": scaled to 42.3, rounded, then cast to print as a whole
  // number.
  col->push(spread(text("Histogram", 12, FontWeight::semibold, faded(kOverlay.text, fade)),
                   text(fmt::format("Mean {}%", static_cast<long long>(std::round(e.mean * 100))), 11,
                        FontWeight::regular, faded(kOverlay.secondary_text, fade))));
  col->push(spread(clip_label("Shadows", "Samples crushed to black", e.shadows, m.exposure_noun, fade),
                   clip_label("Highlights", "Samples with a channel blown out", e.highlights, m.exposure_noun, fade)));
  // Built once with the fade and copied into the closure, which outlives this call. The closure
  // fits it to the size it is given and offsets the shapes to the canvas corner.
  const ExposureScope scope = ExposureScope::from(e, fade);
  col->push(std::make_unique<ui::Canvas<Message>>(
      ui::Length::fill(), ui::Length::fixed(small ? 44 : 72),
      [scope](platform::Renderer& r, const Rect& b, const Theme&) { draw_shapes(r, scope.draw(b.size()), {b.x, b.y}); }));
  return card(std::move(col), fade, small);
}

// The parameter tip hides the function of that name, hence gui::tip in the return. The button
// shows only a glyph, so the same words also serve as its label.
Element icon_button(const char* glyph, const char* tip, Message message, float fade) {
  auto b = std::make_unique<button::Button<Message>>(icon(glyph, 12, faded(kOverlay.secondary_text, fade)));
  b->style = plain_look;
  b->padding = 3;
  b->on_press = std::move(message);
  b->label = tip;
  return gui::tip(std::move(b), tip);
}

// Needs m.focus to be present, which exposure_tools checks before calling.
Element focus_card(const ToolsModel& m, bool small) {
  const float fade = m.focus_fade;
  const FocusTrack& t = *m.focus;
  auto col = ui::column<Message>();
  col->spacing = small ? 6 : 8;
  col->width = ui::Length::fill();

  auto picker = std::make_unique<pick_list::Dropdown<Metric, Message>>();
  picker->options = std::make_shared<const std::vector<Metric>>(kMetrics.begin(), kMetrics.end());
  picker->selected = t.metric;
  // The choice travels as the enum's number in a std::uint8_t, so the values of Metric have to
  // stay within 0 to 255.
  picker->on_select = std::make_shared<std::function<Message(const Metric&)>>([](const Metric& metric) {
    return Message(msg::PictureTools{features::picture_tools::FocusMetric{static_cast<std::uint8_t>(metric)}});
  });
  picker->label = "Focus measure";
  picker->id = ui::named_id("focus-measure");
  picker->text_size = 11;
  picker->style = [fade](const Theme& theme, style::PickStatus status) { return metric_picker_style(theme, status, fade); };
  picker->menu_text_size = 11;
  auto header = ui::row<Message>();
  header->width = ui::Length::fill();
  header->cross = ui::Align::center;
  header->spacing = 4;
  // Lengths for the title and the gap only; the picker and the two buttons come after them without
  // an entry. Pushing something ahead of the gap would give it the fill length instead.
  header->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  header->push(text("Focus", 12, FontWeight::semibold, faded(kOverlay.text, fade)))
      .push(gap())
      .push(tip(std::move(picker), fmt::format("Focus measure: {} ({}). {}", metric_label(t.metric),
                                                metric_name(t.metric), metric_description(t.metric))))
      .push(icon_button("\uE038", "Reset peak", msg::PictureTools{features::picture_tools::ResetFocusTrack{}}, fade))
      .push(icon_button("\uE4F6", "Hide focus region", msg::PictureTools{features::picture_tools::ToggleFocusRegion{}},
                        fade));
  col->push(std::move(header));

  // Shared by the percentage and the large number, so both turn to the success colour together at
  // the peak.
  const Color tone = faded(t.at_peak ? kOverlay.success : kOverlay.text, fade);
  const auto latest = t.latest();
  auto right = ui::column<Message>();
  right->cross = ui::Align::end;
  right->spacing = 2;
  right->push(text(peak_percent(t), 12, FontWeight::medium, tone));
  if (t.at_peak) {
    auto in_focus = ui::row<Message>();
    in_focus->spacing = 4;
    in_focus->cross = ui::Align::center;
    in_focus->push(icon("\uE184", 11, faded(kOverlay.success, fade)))
        .push(text("In focus", 11, FontWeight::regular, faded(kOverlay.secondary_text, fade)));
    right->push(std::move(in_focus));
  } else {
    right->push(text(focus_status(t), 11, FontWeight::regular, faded(kOverlay.secondary_text, fade)));
  }
  // Before there is a score, latest is empty and an en dash stands in for the number.
  col->push(spread(text(latest ? compact_number(*latest) : "\u2013", small ? 15 : 22, FontWeight::semibold, tone),
                   std::move(right)));

  // The colour goes in unfaded with the fade beside it, unlike the text above, whose colours are
  // already multiplied.
  Trace trace{t.scores(), t.at_peak ? kOverlay.success : kOverlay.accent, t.selected_peak(), fade};
  col->push(std::make_unique<ui::Canvas<Message>>(
      ui::Length::fill(), ui::Length::fixed(small ? 26 : 40),
      [trace](platform::Renderer& r, const Rect& b, const Theme&) { draw_shapes(r, trace.draw(b.size()), {b.x, b.y}); }));
  return card(std::move(col), fade, small);
}

}  // namespace

ui::Element<Message> exposure_tools(const ToolsModel& m) {
  const bool small = compact(m.available);
  auto col = ui::column<Message>();
  col->width = ui::Length::fixed(small ? 236 : 272);
  col->spacing = small ? 6 : 8;
  col->padding = small ? 8 : 12;
  // The presence check guards the dereference inside the card. The fade check drops a nearly
  // invisible card, so at 0.01 or below it no longer takes up room in the column. With neither
  // card, the column is returned empty.
  if (m.histogram_fade > 0.01f && m.exposure) col->push(histogram_card(m, small));
  if (m.focus_fade > 0.01f && m.focus) col->push(focus_card(m, small));
  return col;
}

}  // namespace rudivedava::gui::scopes
