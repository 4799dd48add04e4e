/*
 * Builds the status strip as one row of elements from a StripModel and a Palette, keeping no state
 * of its own. status_strip lays the camera's name and the status pills on the left in a box that
 * stretches and clips, and the stream controls and window buttons on the right at their own size.
 * Controls change nothing here: each carries a message for the window to handle, and a control
 * that must not act now is built without one. The model's live and alert fractions drive the
 * health pill's width and colours, while its layout decides which labels and meters there is room
 * for.
 */
#include "gui/workbench/stream_watch/strip_view.hpp"

#include <cmath>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/message/window_elements.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/message/message.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::stream_watch {

namespace {

using pieces::Element;
using platform::FontWeight;

Color at_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }
// Straight interpolation of all four channels, alpha included: t = 0 gives a, t = 1 gives b. t is
// not clamped, so callers must keep it within 0 to 1.
Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The state's colour: the success colour turned towards the warning as far
// as the alert has come in.
Color state_colour(const StripModel& m, const Palette& p) { return mix(p.success, p.warning, m.alert); }

// An exact gap for rows built with spacing 0, where the gaps differ from one place to the next.
Element fixed_space(float w) { return std::make_unique<ui::Space<Message>>(ui::Length::fixed(w), ui::Length::fixed(1)); }

// The history and both colours are captured by value because the lambda draws after this function
// has returned; the element then doesn't depend on the model's lifetime.
Element sparkline_canvas(const sparkline::History& h, Color colour, Color mark) {
  return std::make_unique<ui::Canvas<Message>>(
      ui::Length::fixed(64), ui::Length::fixed(14), [h, colour, mark](platform::Renderer& r, const Rect& b, const Theme&) {
        const auto pts = sparkline::points(h, b.width, b.height, 1);
        // Needed before line.front() and line.back() below, which are undefined on an empty
        // vector.
        if (pts.empty()) return;
        std::vector<Point> line;
        for (const auto& pt : pts) line.push_back({b.x + pt.x, b.y + pt.y});
        // The area under the line: it starts on the bottom edge below the first point, follows the
        // line, and ends on the bottom edge below the last point.
        platform::Contour outline{{}, true};
        outline.points.push_back({line.front().x, b.y + b.height});
        outline.points.insert(outline.points.end(), line.begin(), line.end());
        outline.points.push_back({line.back().x, b.y + b.height});
        platform::Shape area;
        area.contours.push_back(std::move(outline));
        area.fill = Color{colour.r, colour.g, colour.b, colour.a * 0.16f};
        r.draw_shape(area);
        r.draw_polyline(line, colour, 1.25f);
        const Color m{mark.r, mark.g, mark.b, mark.a * 0.55f};
        // Points are one per sample, oldest first, when there are any.
        for (std::size_t i = 0; i < h.samples.size() && i < line.size(); ++i)
          if (lost_mark(h.samples[i].second)) r.fill_rect({line[i].x - 0.75f, b.y, 1.5f, b.height}, m);
        // The newest sample gets a dot: a 3.5 square centred on the point, with a corner radius of
        // half its side, which makes it round.
        const Point e = line.back();
        r.fill_rect({e.x - 1.75f, e.y - 1.75f, 3.5f, 3.5f}, colour, 1.75f);
      });
}

// Stands in for the sparkline at the same 64 by 14 size. In a box 14 high the dots start at y =
// 11, rounded so that they sit on a whole offset from the box's top.
Element placeholder_canvas(Color colour) {
  return std::make_unique<ui::Canvas<Message>>(
      ui::Length::fixed(64), ui::Length::fixed(14), [colour](platform::Renderer& r, const Rect& b, const Theme&) {
        const float y = std::round(b.height - 3);
        for (float x : placeholder_dots(b.width)) r.fill_rect({b.x + x, b.y + y, 1.5f, 1.5f}, colour);
      });
}

// Picks the sparkline when there is enough history, the dots while the stream is fresh, and
// otherwise an empty space. All three are 64 by 14, so the pill doesn't change width when one
// replaces another, and metrics_width can count on that size.
Element meter(const StripModel& m, Color colour, const Palette& p) {
  if (m.history && shows_sparkline(*m.history)) return tip(sparkline_canvas(*m.history, colour, p.warning), rate_summary(*m.history));
  if (m.fresh) return tip(placeholder_canvas(Color{colour.r, colour.g, colour.b, colour.a * 0.55f}), "No frame rate yet");
  return std::make_unique<ui::Space<Message>>(ui::Length::fixed(64), ui::Length::fixed(14));
}

// The sum of the pieces health_pill puts after the label: a 6 gap, then the meter with its own gap
// (64 + 6), then the text box (52). Both give 6 + 70 + 52 = 128, text alone 58, meter alone 76.
// Change these numbers together with the sizes in meter and health_pill, or the opening animation
// will jump at its end.
float metrics_width(const StripLayout& l) {
  return l.rate_text && l.rate_meter ? 128 : l.rate_text ? 58 : l.rate_meter ? 76 : 0;
}

Element health_pill(const StripModel& m, const StreamHealth& h, const Palette& p) {
  // The stronger accent at rest, the state's colour while the stream lives.
  const Color tint = mix(p.accent_text, state_colour(m, p), m.live);
  const Color ink = p.ink(tint);
  auto r = pieces::row(0);
  r->push(status_dot(tint, 6));
  r->push(fixed_space(6));
  r->push(pieces::text(std::string(health_label(h.state)), 12, ink, FontWeight::medium));
  const float mw = metrics_width(m.layout);
  // Close to zero the metrics are left out altogether, so a resting pill holds just the dot and
  // the label.
  if (m.live > 0.001f && mw > 0) {
    auto metrics = pieces::row(0);
    metrics->push(fixed_space(6));
    if (m.layout.rate_meter) {
      metrics->push(meter(m, state_colour(m, p), p));
      metrics->push(fixed_space(6));
    }
    if (m.layout.rate_text) {
      auto t = std::make_unique<ui::Container<Message>>(pieces::text(fmt::format("{:.1f} fps", m.fps), 12, ink));
      // A fixed width with the text at its end keeps the pill steady as digits come and go, for
      // example from 9.9 to 10.0 fps.
      t->width = ui::Length::fixed(52);
      t->align_x = ui::Align::end;
      metrics->push(std::move(t));
    }
    auto clip = std::make_unique<ui::Container<Message>>(std::move(metrics));
    clip->clip = true;
    // While live is below 1 the metrics are uncovered in proportion: with both shown, live = 0.5
    // gives a box 64 wide out of 128, and the clip hides the rest. At 1 the width is left to the
    // contents.
    if (m.live < 1) clip->width = ui::Length::fixed(mw * m.live);
    r->push(std::move(clip));
  }
  // 3 above and below, 10 at the sides.
  auto pill = std::make_unique<ui::Container<Message>>(kit::sided(std::move(r), 7));
  pill->padding = 3;
  pill->background = at_alpha(tint, 0.14f);
  pill->border = {Color{0, 0, 0, 0}, 0, 12};  // half its height, a stadium
  if (auto t = health_tooltip(m)) return tip(std::move(pill), *t);
  return pill;
}

// The strip's window buttons: a bare icon named for screen readers, its
// tooltip with the action's shortcut.
Element window_button(Icon which, Color colour, Message message, keys::Action action, std::string label) {
  auto b = std::make_unique<button::Button<Message>>(icon(which, colour, 16));
  b->padding = 6;
  b->style = style::plain;
  b->label = label;
  b->on_press = std::move(message);
  return tip(std::move(b), keys::hint(action, label, keys::linux_platform));
}

// Returns the buttons for the kind of device. A scanner gets just the scan button; a camera with a
// known health gets the stream button, preceded by the auto exposure chip where that applies;
// otherwise the row is empty.
Element stream_controls(const StripModel& m, const Palette& p) {
  auto r = pieces::row(8);
  if (m.scanner) {
    auto content = pieces::row(7);
    content->push(icon(Icon::scan, p.text, 14));
    content->push(pieces::text(m.scanning ? "Scanning…" : "Scan & save", 13, p.text));
    auto b = std::make_unique<button::Button<Message>>(kit::sided(std::move(content), 7));  // 12 at the sides
    b->padding = 5;
    b->style = style::neutral;
    b->label = "Scan and save";
    // Without on_press the button stays visible but sends nothing, so a second scan can't be asked
    // for from here while one is running or blocked.
    if (!m.scanning && !m.scan_blocked) b->on_press = Message(msg::CapturePanel{features::capture_panel::CaptureAndSave{}});
    r->push(tip(std::move(b), keys::hint(keys::Action::capture_and_save, "Scan a page and save using the Capture settings",
                                         keys::linux_platform)));
    return r;
  }
  // Everything below relies on this check, since m.health is dereferenced for the stream button.
  if (!m.health) return r;
  // The chip is also shown when auto is on but no longer applies, so that it can still be switched
  // off.
  if (m.auto_applies || m.auto_on) {
    auto content = pieces::row(6);
    // Busy wins over the state dot, and when auto is neither busy nor on nothing precedes the
    // label. A state other than "stable" or "limited" gets the accent colour.
    if (m.auto_busy)
      content->push(pieces::busy_spinner(12, m.auto_on ? p.ink(p.accent) : p.text_secondary, m.spinner));
    else if (m.auto_on)
      content->push(status_dot(p.ink(m.auto_state == "stable" ? p.success : m.auto_state == "limited" ? p.warning : p.accent), 6));
    // In the style's text colour: the accent's ink when on, greyed while busy.
    content->push(std::make_unique<ui::Text<Message>>(
        m.layout.long_auto_label ? "Auto exposure" : "Auto",
        platform::Font{platform::FontFamily::sans, 13, FontWeight::medium}, nullptr));
    auto b = std::make_unique<button::Button<Message>>(kit::sided(std::move(content), 7));  // 12 at the sides
    b->padding = 5;
    // The two flags are copied into the closure because the style is worked out later, once the
    // theme and the button's status are known.
    b->style = [on = m.auto_on, steady = m.auto_busy.has_value()](const Theme& t, style::ButtonStatus s) {
      return style::chip(on, steady, t, s);
    };
    b->label = "Auto exposure";
    b->toggled = m.auto_on;
    // Asks for the opposite of the state shown, and for nothing while an earlier change is still
    // pending.
    if (!m.auto_busy) b->on_press = Message(msg::FeaturesColumn{features::features_column::SetAuto{!m.auto_on}});
    r->push(tip(std::move(b), auto_tooltip(m)));
  }
  const Health h = m.health->state;
  // During a transition the button keeps the word for the action under way, whatever m.streaming
  // says: "Start" while starting, "Stop" while stopping. Only outside transitions does m.streaming
  // decide.
  const bool running = h == Health::starting ? false : h == Health::stopping ? true : m.streaming;
  const bool busy = h == Health::starting || h == Health::stopping;
  auto b = stream_button(running, running ? "Stop" : "Start",
                         busy ? std::nullopt : std::optional<Message>(Message(msg::FeaturesColumn{features::features_column::ToggleStreaming{}})), busy, m.spinner, p);
  r->push(tip(std::move(b), h == Health::starting   ? "Starting the stream…"
                            : h == Health::stopping ? "Stopping the stream…"
                                                    : keys::hint(keys::Action::toggle_streaming,
                                                                 "Start or stop acquisition", keys::linux_platform)));
  return r;
}

}  // namespace

ui::Element<Message> status_strip(const StripModel& m, const Palette& p) {
  auto left = pieces::row(10);
  if (m.sidebar_button) left->push(sidebar_toggle(m.sidebar_shown, p));
  if (m.model) {
    auto title = pieces::row(10);
    // Only the first line of the model's name is shown, cut to the layout's limit. Without a line
    // break find returns npos, and substr then takes the whole string.
    auto name = std::make_unique<ui::Container<Message>>(pieces::text(
        pieces::end_cut(m.model->substr(0, m.model->find('\n')), m.layout.title_limit, 15), 15, p.text,
        FontWeight::semibold));
    title->push(std::move(name));
    if (m.layout.camera_hint && m.hint) title->push(pieces::text(*m.hint, 13, p.text_secondary));
    left->push(std::move(title));
  }
  auto pills = pieces::row(6);
  if (m.health) pills->push(health_pill(m, *m.health, p));
  if (m.forward_output) {
    // A forward to a URL is shown in the accent colour with the broadcast icon, any other output
    // in the danger colour with a dot. The label is dropped when the layout has no room for it,
    // but the tooltip stays.
    const Color tint = m.forward_is_url ? p.accent_text : p.danger;
    Element lead = m.forward_is_url ? icon(Icon::broadcast, p.accent_text, 12) : status_dot(p.ink(p.danger), 6);
    pills->push(status_badge(std::move(lead),
                             m.layout.pill_labels ? std::optional<std::string>(badge_labels(m).front()) : std::nullopt,
                             tint, Message(msg::Layout{features::layout::OpenPanel{1}}), forward_tooltip(m)));
  }
  if (!m.scheduled.empty())
    pills->push(status_badge(icon(Icon::clock_counter_clockwise, p.accent_text, 12),
                             m.layout.pill_labels ? std::optional<std::string>(schedule_label(m.scheduled.size()))
                                                  : std::nullopt,
                             p.accent_text, Message(msg::Layout{features::layout::OpenPanel{0}}), schedule_tooltip(m.scheduled)));
  left->push(std::move(pills));
  // Filling and clipping make the left side give way in a narrow window: its contents are cut off
  // at the box's edge rather than pushing the controls out.
  auto left_box = std::make_unique<ui::Container<Message>>(std::move(left));
  left_box->width = ui::Length::fill();
  left_box->clip = true;

  auto row = pieces::row(8);
  row->width = ui::Length::fill();
  row->push(std::move(left_box));
  row->push(stream_controls(m, p));
  // One length per child, in the order they were pushed. Each optional button below must therefore
  // add its own entry along with its push, or lengths and children no longer match.
  row->main_lengths = {ui::Length::fill(), ui::Length::shrink()};
  if (m.picture) {
    row->push(window_button(Icon::corners_out, p.text_secondary, msg::Layout{features::layout::ToggleImageOnly{}},
                            keys::Action::image_only, "Image only"));
    row->main_lengths.push_back(ui::Length::shrink());
  }
  if (m.model) {
    // The icon takes the full text colour while the inspector is shown and the secondary one
    // otherwise, so the button also tells its state.
    row->push(window_button(Icon::sliders_horizontal, m.inspector_shown ? p.text : p.text_secondary,
                            msg::Layout{features::layout::ShowInspector{}}, keys::Action::camera_features,
                            "Camera features"));
    row->main_lengths.push_back(ui::Length::shrink());
  }
  auto inner = std::make_unique<ui::Container<Message>>(std::move(row));
  inner->width = ui::Length::fill();
  inner->height = ui::Length::fixed(kStripHeight);
  inner->align_y = ui::Align::center;
  inner->padding = 0;
  auto inset = pieces::row(0);
  inset->width = ui::Length::fill();
  // 10 from the edge: the window manager draws the window's buttons in its
  // own frame, outside the content, so nothing here needs room kept for them.
  inset->push(fixed_space(10));
  inset->push(std::move(inner));
  inset->push(fixed_space(10));
  // Again one length per child: the two 10 wide gaps keep their size and the strip's contents take
  // what is left.
  inset->main_lengths = {ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
  auto bar = std::make_unique<ui::Container<Message>>(std::move(inset));
  bar->width = ui::Length::fill();
  bar->height = ui::Length::fixed(kStripHeight);
  bar->background = p.surface;
  // Wrapping the finished bar lets the strip serve as a handle for moving the window.
  return window_drag_area(std::move(bar));
}

}  // namespace rudivedava::gui::stream_watch
