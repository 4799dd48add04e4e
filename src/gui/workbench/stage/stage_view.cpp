/*
 * Builds what the stage shows for the selected camera. view() picks one of three: the live picture
 * when there is a frame, the welcome view when no camera is connected, and otherwise the panel
 * that waits for a first frame. camera_tile stacks its layers from the picture up to the controls
 * pill. All of it is made afresh from the Model on each pass, and actions leave as messages; only
 * Picture keeps state between passes, namely the pointer's place and its accessibility number.
 * Picture refers to the model's frame without copying it, so the frame must outlive the elements.
 */
#include "gui/workbench/stage/stage_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "frame/pixel_format.hpp"
#include "inspect/inspect.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/scopes/scope.hpp"
#include "gui/stage/flash.hpp"
#include "gui/workbench/scopes/scopes_view.hpp"
#include "gui/workbench/stage/stage_layout.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::stage {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

constexpr Color kBright = Color::rgb8(0xF5, 0xF5, 0xF7);
constexpr Color kDim = Color::rgb8(0xC2, 0xC2, 0xC9);

// The activity drawer opened on the camera's entries.
Message activity_for(const std::string& camera) {
  return msg::Layout{features::layout::ShowErrorInActivity{camera}};
}

Color with_alpha(Color c, float a) {
  c.a *= a;
  return c;
}

// Mixes all four channels in a straight line, alpha included. With t held to 0..1 an overshooting
// animation cannot leave the two colours: from 0.2 to 0.6 at t = 0.25 gives 0.3, and t = 1.2 gives
// 0.6.
Color blend(Color from, Color to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

// The colour is fixed when the text is made and the palette is ignored, since this text lies on
// the dark stage in any theme.
Element<Message> text(std::string t, float size, Color color, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight},
                                             [color](const Palette&) { return color; });
}

Element<Message> gap(float h) { return std::make_unique<ui::Space<Message>>(Length::fixed(0), Length::fixed(h)); }

// A text button of the stage in its dim style: the label as its
// accessibility label too.
std::unique_ptr<button::Button<Message>> stage_button(std::string label, std::optional<Message> on_press,
                                                      Padding padding, float size = 13) {
  auto b = button::labelled<Message>(label, Font{FontFamily::sans, size, FontWeight::regular});
  b->on_press = std::move(on_press);
  b->padding = padding;
  b->style = button_style;
  return b;
}

// The first-frame panel's actions beside "Start stream".
constexpr Padding kActionRoom{7, 12};

std::unique_ptr<button::Button<Message>> chip(std::string shown, std::string label, bool selected,
                                              std::optional<Message> on_press, float a = 1) {
  auto b = button::labelled<Message>(std::move(shown),
                                     Font{FontFamily::sans, 12, selected ? FontWeight::semibold : FontWeight::regular});
  // Replaces the label taken from the shown text, so a button that shows "1:1" is read out as
  // "Actual pixels".
  b->label = std::move(label);
  b->on_press = std::move(on_press);
  b->padding = 4;
  b->selected = selected;
  // The style runs later, at drawing, so selected and a are captured by value.
  b->style = [selected, a](const Theme& t, style::ButtonStatus s) { return style::hud_button(a, selected, t, s); };
  return b;
}

// The controls pill's word toggles ("Fit", "1:1").
std::unique_ptr<button::Button<Message>> text_toggle(std::string shown, std::string label, bool selected,
                                                     std::optional<Message> on_press, float a) {
  auto b = chip(std::move(shown), std::move(label), selected, std::move(on_press), a);
  b->padding = Padding(3, 10);
  return b;
}

// The controls pill's icon buttons: the glyph dim (the accent's light ink
// while selected), fainter while it cannot act.
std::unique_ptr<button::Button<Message>> tool_button(Icon glyph, std::string label, bool selected,
                                                     std::optional<Message> on_press, float a) {
  // Worked out before on_press is moved into the button below. At a = 0.5 a button that cannot act
  // gets 0.2 and one that can gets 0.5.
  const float alpha = a * (on_press ? 1.0f : 0.4f);
  auto b = std::make_unique<button::Button<Message>>(
      icon(glyph, with_alpha(selected ? Color::rgb8(0xA8, 0xCA, 0xFF) : kDim, alpha), 14));
  b->label = std::move(label);
  b->on_press = std::move(on_press);
  b->padding = 5;
  b->selected = selected;
  b->style = [selected, a](const Theme& t, style::ButtonStatus s) { return style::hud_button(a, selected, t, s); };
  return b;
}

// The button with the tooltip of its keyboard action.
Element<Message> with_hint(std::unique_ptr<button::Button<Message>> b, keys::Action action, std::string_view label) {
  // The tooltip is made from the action, so the shortcut it names comes from the key table and is
  // not written out here.
  return tip(std::move(b), keys::hint(action, label, keys::linux_platform));
}

// The picture at the displayed zoom, centred on the stage and clipped to
// it; read as one image.
class Picture final : public ui::Widget<Message> {
 public:
  // Keeps a reference to the frame, not a copy; the caller's frame has to stay in place until this
  // widget is gone.
  Picture(const camera_view::StageFrame& frame, float zoom, std::string description)
      : frame_(frame), zoom_(zoom), description_(std::move(description)) {}

  // Names the type of the state below, which lets the tree tell this widget's state from
  // another's.
  std::type_index tag() const override { return typeid(State); }
  std::any make_state() const override { return State{}; }
  ui::Node layout(ui::Tree&, const ui::Limits& limits, ui::Context&) const override {
    // Takes all the room offered, whatever the picture's size; the picture's own rectangle is
    // worked out by target() when it is needed.
    return {{0, 0, limits.max.width, limits.max.height}, {}};
  }
  // A depth or thermal map follows the pointer: the sample under it is read
  // out beside it, in the camera's unit.
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context&,
                              bool) const override {
    Outcome<Message> out;
    // Without both the samples and the measure there is nothing to read out, so an ordinary
    // picture ignores the pointer and asks for no redraws.
    if (!frame_.samples || !frame_.measure) return out;
    auto& s = std::any_cast<State&>(tree.state);
    std::optional<Point> hover;
    if (const auto* m = std::get_if<platform::PointerMoved>(&event)) {
      // Tested against the drawn picture and not the whole stage: on the empty margin beside it
      // hover stays unset, and the reading goes away.
      if (target(node.bounds).contains({m->x, m->y})) hover = Point{m->x, m->y};
    } else if (!std::holds_alternative<platform::PointerLeft>(event)) {
      // Other events leave the last hover as it was. PointerLeft does not return here: it goes on
      // with an empty hover, which clears the reading.
      return out;
    }
    // Whether both are set is compared first, so the old point is read only when the new one
    // exists and the old one does too.
    const bool same = s.hover.has_value() == hover.has_value() &&
                      (!hover || (s.hover->x == hover->x && s.hover->y == hover->y));
    s.hover = hover;
    // A redraw is asked for only when the point changed, so repeated moves on the same spot cost
    // nothing.
    out.redraw = !same;
    return out;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const Rect b = node.bounds;
    // May be larger than the stage when zoomed in, and may then start left of it or above it.
    const Rect shown = target(b);
    // Cuts a zoomed-in picture at the stage's edge; it must be popped after the reading, which is
    // drawn under the same clip.
    r.push_clip(b);
    if (frame_.gpu)
      r.draw_gpu_picture({*frame_.gpu, gpu::kMainKey, {shown.x, shown.y, shown.width, shown.height}, frame_.image_id});
    else
      r.draw_image(frame_.image, shown);
    // The reading is looked up at each draw rather than stored, so a new frame under a resting
    // pointer shows its new value.
    if (const auto& hover = std::any_cast<const State&>(tree.state).hover)
      if (auto reading = reading_at(shown, *hover)) draw_reading(*reading, *hover, b, context, r);
    r.pop_clip();
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    platform::Node n;
    // Taken from the kept state, so the image stays the same accessibility node from one pass to
    // the next.
    n.id = std::any_cast<const State&>(tree.state).node_number;
    n.role = platform::Role::image;
    n.label = description_;
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  struct State {
    // Drawn once when the state is made; a fresh number at each pass would look like a new element
    // to a screen reader.
    std::uint64_t node_number = accessibility::next_node_number();
    std::optional<Point> hover;  // over a depth or thermal map
  };
  // Whole logical pixels, so a fitted picture lands crisply.
  Rect target(const Rect& b) const {
    // Scaled from the frame's size and centred: a 640 × 480 frame at zoom 0.5 on an 800 × 600
    // stage at the origin becomes 320 × 240 at 240, 180. When the picture is larger than the stage
    // the offset turns negative, which still centres it.
    const float w = static_cast<float>(frame_.frame_width) * zoom_;
    const float h = static_cast<float>(frame_.frame_height) * zoom_;
    return {std::round(b.x + (b.width - w) / 2), std::round(b.y + (b.height - h) / 2), std::round(w), std::round(h)};
  }
  // "1,234 mm at 320, 240" for the sample under the point, or what stands
  // there instead.
  std::optional<std::string> reading_at(const Rect& shown, Point at) const {
    const auto& f = *frame_.samples;
    // Guards the divisions below, and also the width - 1 and height - 1, which would wrap round
    // for an unsigned zero.
    if (shown.width <= 0 || shown.height <= 0 || f.width == 0 || f.height == 0) return std::nullopt;
    // Goes by the fraction across the drawn picture, so the sample map may differ in size from the
    // frame. With the picture at x = 100 and 200 wide, a pointer at 150 is a quarter across, which
    // is column 160 of 640. The clamp brings the right edge, which would give 640, back to 639.
    const auto x = static_cast<std::uint32_t>(
        std::clamp((at.x - shown.x) / shown.width * static_cast<float>(f.width), 0.0f, static_cast<float>(f.width - 1)));
    const auto y = static_cast<std::uint32_t>(std::clamp((at.y - shown.y) / shown.height * static_cast<float>(f.height),
                                                         0.0f, static_cast<float>(f.height - 1)));
    const auto raw = camera_view::sample_at(f, x, y);
    // No sample at that place means no box at all, unlike an invalid sample, which gets a text of
    // its own.
    if (!raw) return std::nullopt;
    // The camera may mark missing samples with a set value; such a sample reads "No sample" but
    // keeps its coordinates.
    const bool missing = frame_.invalid && static_cast<float>(*raw) == *frame_.invalid;
    return fmt::format("{} at {}, {}", missing ? std::string("No sample") : camera_view::measured_text(*raw, *frame_.measure),
                       x, y);
  }
  static void draw_reading(const std::string& reading, Point at, const Rect& b, ui::Context& context,
                           platform::Renderer& r) {
    // Shaped before the box is placed, because its measured width and height decide the box's size
    // and side.
    const auto line = context.shaper.shape(reading, Font{FontFamily::sans, 12, FontWeight::medium});
    // The extra 12 and 8 are 6 px at each side and 4 px above and below, and must agree with the
    // offsets of the text drawn below.
    const float w = line.width + 12, h = line.ascent + line.descent + 8;
    // Below right of the pointer, kept inside the stage.
    float x = at.x + 14, y = at.y + 16;
    // Flips to the other side of the pointer instead of sliding along the edge, so the box does
    // not cover the sample. With the edge at 800, the pointer at 760 and a box 100 wide, 774 + 100
    // is too far, so x becomes 646.
    if (x + w > b.x + b.width) x = at.x - 14 - w;
    if (y + h > b.y + b.height) y = at.y - 16 - h;
    r.fill_rect({x, y, w, h}, Color::rgb8(0x1C, 0x1C, 0x1E).with_alpha(0.85f), 5);
    // Text is placed by its baseline, hence the ascent; rounding keeps the glyphs on whole pixels.
    r.draw_text(line, {std::round(x + 6), std::round(y + 4 + line.ascent)}, kBright);
  }
  // A reference, so the widget must not outlive the frame it was built from.
  const camera_view::StageFrame& frame_;
  float zoom_;
  std::string description_;
};

// The content in the room left after insets at the left, top and right
// (the content sees no minimum size, so it can centre itself).
class Inset final : public ui::Widget<Message> {
 public:
  Inset(Element<Message> content, float left, float top, float right)
      : content_(std::move(content)), left_(left), top_(top), right_(right) {}
  std::span<const Element<Message>> children() const override { return only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    // Insets wider than the room give a size of zero, not a negative one. With 1000 px offered and
    // insets of 200 and 150, the content gets 650.
    const ui::Limits inner{{0, 0},
                           {std::max(0.0f, limits.max.width - left_ - right_), std::max(0.0f, limits.max.height - top_)}};
    ui::Node child = content_->layout(tree.children[0], inner, context);
    // Moves the child by the left and top insets only; the right one has already done its part by
    // narrowing the room.
    child.move_by({left_, top_});
    // Reports the full room and not the content's size, so the insets stay part of this widget.
    ui::Node node{{0, 0, limits.max.width, limits.max.height}, {}};
    node.children.push_back(std::move(child));
    return node;
  }

 private:
  Element<Message> content_;
  float left_, top_, right_;
};

Element<Message> badge(std::string t) {
  auto c = std::make_unique<ui::Container<Message>>(text(std::move(t), 12, Color{1, 1, 1, 1}));
  c->padding = 4;
  return std::make_unique<ui::Styled<Message>>(std::move(c), badge_style);
}

// "Reconnect" or "Disconnect" for the selected camera; disabled while it is
// being disconnected or connected.
Element<Message> disconnect_button(const Model& m, bool reconnect, Padding padding, float size) {
  // One message serves both buttons, and reconnect tells them apart. Without a selected camera
  // there is no id to send, which also disables the button.
  return stage_button(reconnect ? "Reconnect" : "Disconnect",
                      m.disconnect_pending || !m.selected
                          ? std::nullopt
                          : std::optional<Message>(msg::ConnectBar{features::connect_bar::DisconnectCamera{*m.selected, reconnect}}),
                      padding, size);
}

Element<Message> status_row(const Model& m) {
  const bool streaming = m.connected && m.connected->streaming;
  // A lost stream is recognised by the opening words of the status message, so this text must
  // change together with the place that writes the message.
  const bool lost = m.status_message && m.status_message->starts_with("Stream lost; ");
  // A preview error comes before any status. A lost stream's message is withheld here because the
  // "Reconnecting…" note already stands for it, with the message in its tooltip.
  const std::optional<std::string> message =
      m.preview_error ? m.preview_error : lost ? std::nullopt : m.status_message;
  // A late frame matters only while the camera streams; a stopped camera is not overdue.
  const bool overdue = streaming && m.overdue;
  // The stage has no width until it has been measured, and the window's width stands in for it
  // until then.
  const float stage_width = m.zoom.stage.width > 0 ? m.zoom.stage.width : m.window_width;
  // One call decides what fits beside the exposure tools: the badge, the stream note in full or as
  // an icon, and the room left for the message. The code below follows that answer and measures
  // nothing again for the first two.
  const StatusLayout fit = status_layout(stage_width, m.tools_width, streaming, !lost && !overdue, message.has_value());
  auto row = ui::row<Message>();
  row->spacing = 6;
  if (fit.badge) row->push(badge("Last frame"));
  if (fit.stream != Fit::none) {
    // lost implies that status_message is set, which is why the tooltip below can dereference it.
    // When the line is not lost it gives the age of the last frame.
    const std::string said = lost ? "Reconnecting…" : format::no_new_frame(m.frame_age);
    auto line = ui::row<Message>();
    line->spacing = 5;
    line->cross = ui::Align::center;
    line->push(icon(lost ? Icon::arrows_clockwise : Icon::warning, lost ? kDim : Color::rgb8(0xFF, 0xB3, 0x40), 12));
    // With the icon alone the words are not gone: the tooltip carries the same text in both forms.
    if (fit.stream == Fit::full) line->push(text(said, 12, Color{1, 1, 1, 1}));
    // 2 above and below and 8 at the sides in full, 4 and 6 as the icon alone.
    const bool full = fit.stream == Fit::full;
    auto b = std::make_unique<ui::Container<Message>>(kit::sided<Message>(std::move(line), full ? 6 : 2));
    b->padding = full ? 2 : 4;
    b->background = Color{0, 0, 0, 0.82f};
    b->border.radius = 5;
    if (lost)
      row->push(titled_tip(std::move(b), said,
                           fmt::format("{}. Frames resume on their own once the stream is back.", *m.status_message)));
    else
      row->push(tip(std::move(b), said));
  }
  if (message) {
    auto line = ui::row<Message>();
    line->spacing = 6;
    line->cross = ui::Align::center;
    line->push(icon(Icon::warning_circle, Color::rgb8(0xFF, 0x6B, 0x61), 12));
    // A camera that no longer takes this connection's requests, or whose
    // stream stopped by itself with this error (one killed mid-stream), is
    // connected again, or let go, from here; the message gives the buttons
    // room.
    constexpr float kReconnectRoom = 84, kDisconnectRoom = 88;
    // A preview error takes the message's place, so the buttons, which answer a camera's error,
    // are not offered beside it.
    const bool offered = m.reopen_needed && !m.preview_error;
    // A button goes in only if at least 60 px stay for the words. A width of 160 leaves 76 after
    // Reconnect, so that one shows, but not Disconnect. A width of 240 leaves 68 after both, so
    // both show.
    const bool reconnect = offered && fit.message_width - kReconnectRoom >= 60;
    const bool disconnect = reconnect && fit.message_width - kReconnectRoom - kDisconnectRoom >= 60;
    const float message_room =
        fit.message_width - (reconnect ? kReconnectRoom : 0) - (disconnect ? kDisconnectRoom : 0);
    // Under 60 px the words are dropped and the icon stays. Both buttons need more than that by
    // their own tests, so leaving them inside this branch loses none.
    if (fit.message_width >= 60) {
      // Beside the buttons a long message goes on to a second line rather
      // than under them.
      Element<Message> said = reconnect ? Element<Message>(std::make_unique<ui::Paragraph<Message>>(
                                              *message, Font{FontFamily::sans, 12},
                                              [](const Palette&) { return Color{1, 1, 1, 1}; }))
                                        : text(*message, 12, Color{1, 1, 1, 1});
      auto t = std::make_unique<ui::Container<Message>>(std::move(said));
      // No wider than the text needs, so a short message does not push the buttons away, and no
      // wider than the room left, so a long one is held in.
      t->width = Length::fixed(std::min(message_room, text_width(*message, 12) + 4));
      line->push(std::move(t));
      if (m.error_in_activity && !m.preview_error) {
        // Without a selected camera there is no camera to open Activity on, so the button stays
        // visible but disabled, and its tooltip says what to do first.
        auto details = stage_button("Details", m.selected ? std::optional<Message>(activity_for(*m.selected)) : std::nullopt, 2, 12);
        row->spacing = 6;
        line->push(tip(std::move(details), m.selected ? "Show the full error in Activity"
                                                      : "Select the camera and show the full error in Activity"));
      }
      if (reconnect) line->push(disconnect_button(m, true, 2, 12));
      if (disconnect) line->push(disconnect_button(m, false, 2, 12));
    }
    // Dismissing names the selected camera, so it needs one. A preview error is not the camera's
    // stored error and gets no such button. This stands outside the width test, so a narrow
    // message can still be dismissed.
    if (!m.preview_error && m.selected) {
      auto dismiss = std::make_unique<button::Button<Message>>(icon(Icon::x, kDim, 10));
      dismiss->padding = 2;
      dismiss->style = style::plain;
      dismiss->label = "Dismiss";
      dismiss->on_press = Message(msg::CopiedAndDismissed{features::copied_and_dismissed::DismissCameraError{*m.selected}});
      line->push(tip(std::move(dismiss), "Dismiss"));
    }
    auto b = std::make_unique<ui::Container<Message>>(std::move(line));
    b->padding = 4;
    b->background = Color{0, 0, 0, 0.82f};
    b->border.radius = 5;
    row->push(std::move(b));
  }
  auto c = std::make_unique<ui::Container<Message>>(std::move(row));
  // Keeps the strip 12 px clear of the stage's edges; with nothing to say the row is empty and
  // only this padding remains.
  c->padding = 12;
  return c;
}

// Collects the parts that apply and joins them at the end, so a missing part leaves no stray
// separator. With no frame and no camera the result is empty, and the pill then leaves the line
// out.
std::string info_line(const Model& m) {
  std::vector<std::string> parts;
  // With the panels away the pill names the camera, and its rate while it streams.
  if (m.image_only && m.connected) {
    parts.push_back(m.connected->name);
    // The rate is shown with one decimal, so 29.97 reads as 30.0 fps.
    if (m.connected->streaming) parts.push_back(fmt::format("{:.1f} fps", m.connected->fps));
  }
  // A line-scan camera's picture is its ring of lines: the line shows the blocks it sends.
  if (m.line_block)
    parts.push_back(fmt::format("{} px × {} lines/block", m.line_block->first, m.line_block->second));
  else if (m.stage_frame && m.stage_frame->frame_width > 0)
    parts.push_back(fmt::format("{} × {}", m.stage_frame->frame_width, m.stage_frame->frame_height));
  // The format is named only next to a size, under the same conditions as the two branches above.
  if (m.pixel_format && (m.line_block || (m.stage_frame && m.stage_frame->frame_width > 0)))
    parts.push_back(inspect::pixel_format_label(*m.pixel_format));
  // The same counter is called blocks for a line-scan camera, to agree with the lines/block size
  // in front of it.
  if (m.connected) parts.push_back(format::thousands(m.connected->frames) + (m.line_block ? " blocks" : " frames"));
  std::string out;
  // The separator goes before each part except the first, which is told by the text still being
  // empty.
  for (const auto& p : parts) out += (out.empty() ? "" : "  ·  ") + p;
  return out;
}

// Works with and without a picture: the tools stay, and the facts that need a frame fall away.
Element<Message> controls_pill(const Model& m) {
  const std::uint32_t w = m.stage_frame ? m.stage_frame->frame_width : 0;
  const std::uint32_t h = m.stage_frame ? m.stage_frame->frame_height : 0;
  // The zoom as drawn, which for a fitted picture follows from the stage and the frame and is not
  // the stored scale.
  const float scale = camera_view::displayed_zoom(m.zoom, w, h);
  const bool picture = m.stage_frame != nullptr;
  // The fade of the whole pill. It is multiplied into each text, icon and button style below, so a
  // new part must take it too or it would stand out during the fade.
  const float a = std::clamp(m.controls, 0.0f, 1.0f);
  auto tools = ui::row<Message>();
  tools->spacing = 6;
  tools->cross = ui::Align::center;
  using keys::Action;
  tools->push(with_hint(text_toggle("Fit", "Zoom to fit", m.zoom.fit, Message(msg::Stage{features::stage::ZoomToFit{}}), a),
                        Action::zoom_to_fit, "Zoom to fit"));
  // Lit only when the user chose the scale: a fitted picture that happens to be at 100% lights
  // "Fit" alone. The tolerance of 0.01 absorbs rounding from repeated zoom steps.
  tools->push(with_hint(text_toggle("1:1", "Actual pixels", !m.zoom.fit && std::abs(m.zoom.scale - 1) <= 0.01f,
                                    Message(msg::Stage{features::stage::ActualPixels{}}), a),
                        Action::actual_pixels, "Actual pixels"));
  // Disabled at a displayed scale of about a tenth; the extra 0.001 keeps rounding from leaving it
  // enabled at the end. Without a picture there is no scale to judge by, so it stays enabled.
  tools->push(with_hint(
      tool_button(Icon::zoom_out, "Zoom out", false,
                  !picture || scale > 0.101f ? std::optional<Message>(msg::Stage{features::stage::ZoomBy{0.8f}}) : std::nullopt, a),
      Action::zoom_out, "Zoom out"));
  // Rounded to whole per cent, so a scale of 0.667 reads 67%; a dash stands in while there is no
  // picture.
  auto label = std::make_unique<ui::Container<Message>>(
      text(picture ? fmt::format("{}%", static_cast<int>(std::lround(scale * 100))) : "–", 12, with_alpha(kDim, a)));
  // A fixed width, so that going from 80% to 100% does not shift the buttons on either side under
  // the pointer.
  label->width = Length::fixed(44);
  label->align_x = ui::Align::center;
  tools->push(std::move(label));
  // The step of 1.25 is the inverse of the 0.8 above, so one step in undoes one step out. It ends
  // at about eight times, with the same small margin.
  auto zoom_in = tool_button(Icon::zoom_in, "Zoom in", false,
                             !picture || scale < 7.999f ? std::optional<Message>(msg::Stage{features::stage::ZoomBy{1.25f}}) : std::nullopt, a);
  // A fixed name lets this button be found from elsewhere, although the elements are rebuilt at
  // each pass.
  zoom_in->id = ui::named_id("zoom-in");
  tools->push(with_hint(std::move(zoom_in), Action::zoom_in, "Zoom in"));
  // When scopes are not offered the message is left out, which both disables the button and dims
  // its icon; the same goes for the focus region below.
  tools->push(with_hint(tool_button(Icon::chart_bar, "Histogram", m.histogram_shown,
                                    m.scopes_offered ? std::optional<Message>(msg::PictureTools{
                                                           features::picture_tools::ToggleHistogram{}})
                                                     : std::nullopt,
                                    a),
                        Action::histogram, "Histogram"));
  tools->push(with_hint(tool_button(Icon::crosshair, "Focus region", m.focus_region_shown,
                                    m.scopes_offered ? std::optional<Message>(msg::PictureTools{
                                                           features::picture_tools::ToggleFocusRegion{}})
                                                     : std::nullopt,
                                    a),
                        Action::focus_region, "Focus region"));
  {
    // The name says what a press will do and not the present state, and it serves as both label
    // and tooltip.
    const std::string name = m.image_only ? "Leave image only" : "Image only";
    tools->push(with_hint(tool_button(m.image_only ? Icon::corners_in : Icon::corners_out, name, false,
                                      Message(msg::Layout{features::layout::ToggleImageOnly{}}), a),
                          Action::image_only, name));
  }
  if (const auto& display = m.display_chip) {
    auto toggle = chip(display->text, display->text, display->selected,
                       Message(msg::Stage{features::stage::ToggleSensorPixels{}}), a);
    toggle->padding = 4;
    tools->push(tip(std::move(toggle), std::string(camera_view::kDisplayChipTip)));
    // The colour ramp's two ends beside it.
    if (display->ends) {
      auto ends = ui::row<Message>();
      ends->spacing = 6;
      ends->cross = ui::Align::center;
      ends->push(text(display->ends->first, 11, with_alpha(kDim, a)));
      ends->push(text(display->ends->second, 11, with_alpha(kDim, a)));
      tools->push(std::move(ends));
    }
  }
  auto body = ui::row<Message>();
  body->spacing = 12;
  body->cross = ui::Align::center;
  // Tested for being empty, so that the row does not open with a blank text and its spacing.
  if (auto info = info_line(m); !info.empty()) body->push(text(std::move(info), 12, with_alpha(kBright, a)));
  if (m.lost && m.lost->count > 0) {
    // Amber while frames were lost recently, dim afterwards; the count itself stays, so old losses
    // are still on record.
    const Color c = with_alpha(lost_recently(*m.lost) ? Color::rgb8(0xFF, 0xB3, 0x40) : kDim, a);
    body->push(tip(text(lost_frames_text(m.lost->count), 12, c), lost_frames_tooltip(*m.lost)));
  }
  if (const auto& rate = m.preview_rate) {
    // A button where it offers the switch to Efficient, else the rate alone.
    if (rate->offer_efficient) {
      // Shown text and label are the same here, since the rate's text already says what the button
      // is about.
      auto offer = chip(preview_rate_text(*rate), preview_rate_text(*rate), false,
                        Message(msg::SettingsWindow{features::settings_window::SetPerformance{
                            static_cast<std::uint8_t>(prefs::Performance::efficient)}}),
                        a);
      offer->padding = Padding(5, 10);
      body->push(tip(std::move(offer), rate->note));
    } else {
      body->push(tip(text(rate->label, 12, with_alpha(kBright, a)), rate->note));
    }
  }
  body->push(std::move(tools));
  // 6 above and below, 8 at the sides.
  auto pill = std::make_unique<ui::Container<Message>>(kit::sided<Message>(std::move(body), 2));
  pill->padding = 6;
  // Centred at the bottom, 16 px clear of the sides and of the bottom edge
  // (rising 6 px into place as it fades in); wider in image-only mode.
  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->height = Length::fill();
  col->cross = ui::Align::center;
  // The empty filler takes all the height that is left and so presses the pill to the bottom.
  // main_lengths has its one entry for it, as the first child.
  col->push(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()));
  col->main_lengths = {Length::fill()};
  // While the pointer rests on the pill it stays.
  auto hover = std::make_unique<ui::MouseArea<Message>>(
      ui::styled<Message>(std::move(pill), [a](const Theme&) { return style::hud_card(a); }));
  // Enter and exit come as a pair: the layout hears of both, and losing the exit would leave the
  // pill marked as hovered.
  hover->on_enter = Message(msg::Layout{features::layout::ControlsHovered{true}});
  hover->on_exit = Message(msg::Layout{features::layout::ControlsHovered{false}});
  col->push(std::make_unique<ui::AtMost<Message>>(std::move(hover), m.image_only ? 760 : 640, 16));
  // While moving, the gap below is 22 px at a = 0 and 16 px at a = 1; without motion it is 16
  // throughout.
  col->push(gap(16 + (m.moving ? (1 - a) * 6 : 0)));
  return col;
}

Element<Message> first_frame_panel(const Model& m, const Palette& palette) {
  // Needs a connected camera; view() returns the welcome view before it gets here without one.
  const auto& cam = *m.connected;
  const bool scanner = cam.capabilities.document_scanner;
  auto col = ui::column<Message>();
  col->spacing = 6;
  col->cross = ui::Align::center;
  col->push(icon(scanner ? Icon::printer : Icon::camera, kDim, 40));
  col->push(gap(6));
  col->push(text(state_text(m), 15, kBright, FontWeight::semibold));
  // A document scanner gets its actions even while it streams, so the stall branch below is
  // reached only by a streaming camera that is no scanner. A camera that streams and has not
  // stalled shows just the icon and the state.
  if (!cam.streaming || scanner) {
    col->push(gap(8));
    auto actions = ui::row<Message>();
    actions->spacing = 10;
    if (!scanner) {
      // The time since the spinner's epoch picks one of eight phases, each 120 ms long, so a turn
      // takes 960 ms: 500 ms gives phase 4 and 1000 ms gives 0 again. With motion off, or a frame
      // instant not after the epoch, the phase stays 0.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.frame_instant - m.spinner_epoch).count();
      const auto phase = static_cast<std::uint8_t>(ms > 0 && m.moving ? (ms / 120) % 8 : 0);
      // While a command is busy the button has no message, so a second press cannot send another
      // toggle; the spinner phase shows that the first one is under way.
      auto start = stream_button(false, "Start stream",
                                 m.command_busy ? std::nullopt : std::optional<Message>(msg::FeaturesColumn{features::features_column::ToggleStreaming{}}),
                                 m.command_busy, phase, palette);
      start->padding = Padding(7, 16);
      actions->push(std::move(start));
    }
    // A scanner's "Scan & save" sends the same message as a capture, and a pending capture
    // disables either.
    actions->push(stage_button(scanner ? "Scan & save" : "Capture one frame",
                               m.capture_pending ? std::nullopt : std::optional<Message>(msg::CapturePanel{features::capture_panel::CaptureAndSave{}}), kActionRoom));
    // A camera that cannot start any more, or whose stream stopped by
    // itself with an error, is connected again, or let go.
    if (m.reopen_needed) {
      actions->push(disconnect_button(m, true, kActionRoom, 13));
      actions->push(disconnect_button(m, false, kActionRoom, 13));
    }
    col->push(std::move(actions));
  } else if (stalled(m)) {
    auto inner = ui::column<Message>();
    inner->spacing = 12;
    inner->cross = ui::Align::center;
    // Not each kind of camera has a hint; without one the buttons stand alone.
    if (auto hint = stall_hint(cam.capabilities)) {
      inner->push(std::make_unique<ui::Paragraph<Message>>(*hint, Font{FontFamily::sans, 12},
                                                           [](const Palette&) { return kDim; }));
    }
    auto buttons = ui::row<Message>();
    buttons->spacing = 10;
    if (cam.capabilities.network_scan) {
      const Message scan = msg::Discovery{features::discovery::ScanNetwork{}};
      // Disabled while a scan is pending, so presses do not queue further scans.
      buttons->push(
          ghost_button("Check network", m.network_scan_pending ? std::nullopt : std::optional<Message>(scan)));
    }
    buttons->push(ghost_button("Activity", m.selected ? std::optional<Message>(activity_for(*m.selected)) : std::nullopt));
    // The same toggle as "Start stream" sends. It means stop here because this branch is reached
    // only while the camera streams.
    buttons->push(ghost_button("Stop", Message(msg::FeaturesColumn{features::features_column::ToggleStreaming{}})));
    inner->push(std::move(buttons));
    col->push(std::move(inner));
  }
  auto limited = std::make_unique<ui::Container<Message>>(std::move(col));
  // A fixed width gives the hint's paragraph a measure to wrap at; the outer box then centres the
  // whole.
  limited->width = Length::fixed(440);
  limited->align_x = ui::Align::center;
  auto centred = std::make_unique<ui::Container<Message>>(std::move(limited));
  centred->width = Length::fill();
  centred->height = Length::fill();
  centred->align_x = ui::Align::center;
  centred->align_y = ui::Align::center;
  // Clear of the slide-over panels, and sliding up as the stage is revealed.
  const float slide = m.moving ? (1 - std::clamp(m.reveal, 0.0f, 1.0f)) * 16 : 0;
  // The slide is given as the top inset, so it shortens the room and moves the centred content by
  // part of its value, while the side insets keep it between the panels.
  auto across = std::make_unique<Inset>(std::move(centred), m.inset_left, slide, m.inset_right);
  // Goes from the window's background to the stage's colour as the panel is revealed. The same
  // shade is used for the veil and for the surface, so the content seems to come out of its own
  // ground with no visible edge.
  const Color shade = blend(palette.background, palette.stage, m.reveal);
  auto surface = std::make_unique<ui::Container<Message>>(stage_overlay(std::move(across), shade, m.reveal));
  surface->width = Length::fill();
  surface->height = Length::fill();
  surface->background = shade;
  return surface;
}

}  // namespace

// Needs a stage frame, which view() has tested. The layers are stacked from the bottom up, so the
// order of the pushes decides what covers what.
ui::Element<Message> camera_tile(const Model& m, const Palette& palette) {
  const auto& f = *m.stage_frame;
  // The same calculation as in the controls pill, so the percentage shown there is that of the
  // picture drawn here.
  const float zoom = camera_view::displayed_zoom(m.zoom, f.frame_width, f.frame_height);
  auto stack = std::make_unique<ui::Stack<Message>>();
  stack->push(std::make_unique<Picture>(f, zoom, picture_description(m.connected, f.frame_width, f.frame_height)));
  // Directly above the picture and below the status strip and the controls, which stay usable
  // while a region is edited.
  if (m.region_editor) stack->push(scopes::region_editor(*m.region_editor));
  if (m.flash) {
    // The flash is copied into the callback, because the drawing happens after this function has
    // returned and must not reach back into the model.
    stack->push(std::make_unique<ui::Canvas<Message>>(
        Length::fill(), Length::fill(), [flash = *m.flash](platform::Renderer& r, const Rect& b, const Theme&) {
          scopes::draw_shapes(r, flash.draw(b.size()), {b.x, b.y});
        }));
  }
  stack->push(status_row(m));
  if (m.tools) {
    // The tools keep their own width, the room they leave is the picture's.
    auto tools = std::make_unique<ui::Container<Message>>(scopes::exposure_tools(*m.tools));
    // Fixed by whether the available tools count as compact, so the corner does not change its
    // width with the values shown in it.
    tools->width = Length::fixed(scopes::compact(m.tools->available) ? 236 : 272);
    auto corner = std::make_unique<ui::Container<Message>>(std::move(tools));
    corner->width = Length::fill();
    corner->height = Length::fill();
    corner->align_x = ui::Align::end;
    corner->align_y = ui::Align::start;
    stack->push(std::move(corner));
  }
  // Once almost faded out the pill is not built at all, so its invisible buttons cannot be
  // pressed.
  if (m.controls > 0.01f) stack->push(controls_pill(m));
  // Pointer movement brings the controls back (at most twice a second).
  auto area = std::make_unique<ui::MouseArea<Message>>(std::move(stack));
  // The handler is set only when the throttle has passed; in between, moves send no message and
  // cause no update for the controls.
  if (m.pointer_throttle_passed) area->on_move = [](Point) { return Message(msg::Layout{features::layout::PointerActivity{}}); };
  auto surface = std::make_unique<ui::Container<Message>>(std::move(area));
  surface->width = Length::fill();
  surface->height = Length::fill();
  surface->background = palette.stage;
  return surface;
}

// The frame is tested before the connection, so a last frame stays on view after its camera has
// gone. The welcome element is taken over in each case and is simply dropped when it is not the
// one shown.
ui::Element<Message> view(const Model& m, const Palette& palette, ui::Element<Message> welcome) {
  if (m.stage_frame) return camera_tile(m, palette);
  // The welcome view comes in by sliding up (it does so itself), not by a fade.
  if (!m.connected) return welcome;
  return first_frame_panel(m, palette);
}

}  // namespace rudivedava::gui::stage
