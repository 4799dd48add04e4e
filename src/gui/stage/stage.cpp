/*
 * Builds the stage: the camera's picture with its badges and zoom controls, or a panel that tells
 * why there is no picture yet. view chooses between them from the model, and falls back to the
 * welcome element it is given when there is neither a frame nor a camera. The panel's title, hint
 * and buttons all rest on the same tests, stalled and the transport, so they have to change
 * together. Elements report presses as messages and change nothing in the model. Text and controls
 * use fixed light colours, while the surface behind them comes from the palette.
 */
#include "gui/stage/stage.hpp"

#include <cmath>

#include <fmt/format.h>

#include "frame/pixel_format.hpp"
#include "gui/button/button.hpp"
#include "gui/format/format.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::stage {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

constexpr Color kBright = Color::rgb8(0xF5, 0xF5, 0xF7);
constexpr Color kDim = Color::rgb8(0xC2, 0xC2, 0xC9);

// Scales the alpha the colour already has instead of replacing it; an opaque colour with 0.35 ends
// at 0.35.
Color with_alpha(Color c, float a) {
  c.a *= a;
  return c;
}

// The colour is captured and the palette passed to the callback is ignored, so stage text looks
// the same in every theme.
Element<Message> text(std::string t, float size, Color color, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight},
                                             [color](const Palette&) { return color; });
}

Element<Message> gap(float h) { return std::make_unique<ui::Space<Message>>(Length::fixed(0), Length::fixed(h)); }

// The white fill gets stronger from disabled (0.04) over idle (0.08) and hovered (0.14) to pressed
// (0.22).
style::ButtonStyle ghost_style(const Theme&, style::ButtonStatus status) {
  const float bg = status == style::ButtonStatus::pressed   ? 0.22f
                   : status == style::ButtonStatus::hovered ? 0.14f
                   : status == style::ButtonStatus::disabled ? 0.04f
                                                             : 0.08f;
  style::ButtonStyle s;
  s.background = Color{1, 1, 1, bg};
  s.text = status == style::ButtonStatus::disabled ? with_alpha(kBright, 0.35f) : kBright;
  s.border = {Color{1, 1, 1, 0.14f}, display_flags().increase_contrast ? 1.5f : 1.0f, 8};
  return s;
}

// A text button of the stage: the label as its accessibility label too.
std::unique_ptr<button::Button<Message>> ghost_button(std::string label, std::optional<Message> on_press,
                                                      float padding = 5) {
  auto b = button::labelled<Message>(label, Font{FontFamily::sans, 13, FontWeight::regular});
  b->on_press = std::move(on_press);
  b->padding = padding;
  b->style = ghost_style;
  return b;
}

// Disabled is tested first, so a chip that is both selected and disabled still looks disabled. An
// idle chip gets no background at all.
style::ButtonStyle chip_style(bool selected, const Theme&, style::ButtonStatus status) {
  style::ButtonStyle s;
  s.border.radius = 6;
  if (status == style::ButtonStatus::disabled) {
    s.text = with_alpha(kBright, 0.35f);
  } else if (selected || status == style::ButtonStatus::pressed) {
    s.background = Color{1, 1, 1, 0.2f};
    s.text = kBright;
  } else if (status == style::ButtonStatus::hovered) {
    s.background = Color{1, 1, 1, 0.12f};
    s.text = kBright;
  } else {
    s.text = kDim;
  }
  // Replaces the whole border, so the radius of 6 has to be given again.
  if (display_flags().increase_contrast) s.border = {kBright, 1, 6};
  return s;
}

// `shown` is the visible text, which may be a bare sign such as "+", and `label` is the wording
// that describes it, such as "Zoom in".
std::unique_ptr<button::Button<Message>> chip(std::string shown, std::string label, bool selected,
                                              std::optional<Message> on_press) {
  auto b = button::labelled<Message>(std::move(shown),
                                     Font{FontFamily::sans, 12, selected ? FontWeight::semibold : FontWeight::regular});
  b->label = std::move(label);
  b->on_press = std::move(on_press);
  b->padding = 4;
  b->selected = selected;
  b->style = [selected](const Theme& t, style::ButtonStatus s) { return chip_style(selected, t, s); };
  return b;
}

style::Border pill_border() {
  const auto& f = display_flags();
  // Increased contrast wins over reduced transparency when both are on.
  const float alpha = f.increase_contrast ? 0.65f : f.reduce_transparency ? 0.14f : 0.08f;
  return {Color{1, 1, 1, alpha}, f.increase_contrast ? 1.5f : 1.0f, 12};
}

Color pill_background() {
  const auto& f = display_flags();
  // Opaque when either flag is set; otherwise the picture shows through a little.
  return Color::rgb8(0x1C, 0x1C, 0x1E, f.reduce_transparency || f.increase_contrast ? 1.0f : 0.84f);
}

// The picture at the displayed zoom, centred on the stage and clipped to
// it; read as one image.
class Picture final : public ui::Widget<Message> {
 public:
  // The frame is held by reference, so it must outlive this widget; the description is the
  // widget's own.
  Picture(const camera_view::StageFrame& frame, float zoom, std::string description)
      : frame_(frame), zoom_(zoom), description_(std::move(description)) {}

  std::type_index tag() const override { return typeid(State); }
  // The accessibility number lives in this state and not in the widget, because view makes a new
  // Picture on each call and the number should not change with it.
  std::any make_state() const override { return State{}; }
  ui::Node layout(ui::Tree&, const ui::Limits& limits, ui::Context&) const override {
    // Takes all the room it is offered, whatever the size of the frame, and has no children.
    return {{0, 0, limits.max.width, limits.max.height}, {}};
  }
  void draw(const ui::Tree&, const ui::Node& node, ui::Context&, platform::Renderer& r) const override {
    const Rect b = node.bounds;
    // A 1920 × 1080 frame at zoom 0.5 is 960 × 540 and starts at (20, 80) in a stage of 1000 ×
    // 700. At zoom 1 it starts at x = -460 and runs over both sides equally.
    const float w = static_cast<float>(frame_.frame_width) * zoom_;
    const float h = static_cast<float>(frame_.frame_height) * zoom_;
    // Whole logical pixels, so a fitted picture lands crisply.
    const Rect target{std::round(b.x + (b.width - w) / 2), std::round(b.y + (b.height - h) / 2), std::round(w),
                      std::round(h)};
    // A picture larger than the stage would otherwise paint over what lies around it. The pop
    // below must stay paired with this push.
    r.push_clip(b);
    r.draw_image(frame_.image, target);
    r.pop_clip();
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    platform::Node n;
    n.id = std::any_cast<const State&>(tree.state).node_number;
    n.role = platform::Role::image;
    n.label = description_;
    // These are the bounds of the whole stage, not of the picture drawn within it.
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  struct State {
    std::uint64_t node_number = accessibility::next_node_number();
  };
  const camera_view::StageFrame& frame_;
  float zoom_;
  std::string description_;
};

Element<Message> badge(std::string t) {
  auto c = std::make_unique<ui::Container<Message>>(text(std::move(t), 12, Color{1, 1, 1, 1}));
  c->padding = 4;
  c->background = Color{0, 0, 0, 0.82f};
  c->border.radius = 5;
  return c;
}

Element<Message> status_row(const Model& m) {
  auto row = ui::row<Message>();
  row->spacing = 6;
  // Also false without a camera, so a picture that stays after a disconnect is marked as the last
  // frame.
  const bool streaming = m.connected && m.connected->streaming;
  if (!streaming) row->push(badge("Last frame"));
  // One badge at most: an error of the preview hides the status message.
  if (m.preview_error) row->push(badge(*m.preview_error));
  else if (m.status_message) row->push(badge(*m.status_message));
  auto c = std::make_unique<ui::Container<Message>>(std::move(row));
  c->padding = 12;
  return c;
}

// Joins what is known, the frame's size and the number of frames received. The result is empty
// when there is neither, and controls_pill then leaves the text out.
std::string info_line(const Model& m) {
  std::vector<std::string> parts;
  if (m.stage_frame && m.stage_frame->frame_width > 0)
    parts.push_back(fmt::format("{} × {}", m.stage_frame->frame_width, m.stage_frame->frame_height));
  if (m.connected) parts.push_back(format::thousands(m.connected->frames) + " frames");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "  ·  ") + p;
  return out;
}

Element<Message> controls_pill(const Model& m) {
  const std::uint32_t w = m.stage_frame ? m.stage_frame->frame_width : 0;
  const std::uint32_t h = m.stage_frame ? m.stage_frame->frame_height : 0;
  // Without a frame the size passed is 0 by 0; the percentage is then replaced by a dash and both
  // step buttons stay enabled.
  const float scale = camera_view::displayed_zoom(m.zoom, w, h);
  const bool picture = m.stage_frame != nullptr;
  auto tools = ui::row<Message>();
  tools->spacing = 6;
  tools->cross = ui::Align::center;
  tools->push(chip("Fit", "Zoom to fit", m.zoom.fit, Message(msg::ZoomToFit{})));
  // Lit for a chosen scale within 0.01 of 1, so 0.995 counts and 0.98 does not. In fit mode it
  // stays unlit even when the fitted picture happens to show at full size.
  tools->push(chip("1:1", "Actual pixels", !m.zoom.fit && std::abs(m.zoom.scale - 1) <= 0.01f,
                   Message(msg::ActualPixels{})));
  // The steps 0.8 and 1.25 are inverse, so one step out and one in return to the same scale. This
  // one is disabled at a scale of 0.101 or less, its counterpart at 7.999 or more.
  tools->push(chip("−", "Zoom out", false,
                   !picture || scale > 0.101f ? std::optional<Message>(msg::ZoomBy{0.8f}) : std::nullopt));
  auto label = std::make_unique<ui::Container<Message>>(
      text(picture ? fmt::format("{}%", static_cast<int>(std::lround(scale * 100))) : "–", 12, kDim));
  // A fixed width, so that the buttons beside it do not shift when the number of digits changes.
  label->width = Length::fixed(44);
  label->align_x = ui::Align::center;
  tools->push(std::move(label));
  tools->push(chip("+", "Zoom in", false,
                   !picture || scale < 7.999f ? std::optional<Message>(msg::ZoomBy{1.25f}) : std::nullopt));
  auto body = ui::row<Message>();
  body->spacing = 12;
  body->cross = ui::Align::center;
  if (auto info = info_line(m); !info.empty()) body->push(text(std::move(info), 12, kBright));
  body->push(std::move(tools));
  auto pill = std::make_unique<ui::Container<Message>>(std::move(body));
  pill->padding = 7;
  pill->background = pill_background();
  pill->border = pill_border();
  // Centred at the bottom, 16 px from the edge.
  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->height = Length::fill();
  col->cross = ui::Align::center;
  // Takes the free height above the pill and so presses it towards the bottom.
  col->push(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()));
  col->main_lengths = {Length::fill()};
  col->push(std::move(pill));
  col->push(gap(16));
  return col;
}

// Needs m.connected to be set, which view makes sure of. There are three forms: start and capture
// buttons while idle or for a scanner, a hint with buttons when stalled, and the title alone while
// the first frame is awaited.
Element<Message> first_frame_panel(const Model& m, const Palette& palette) {
  const auto& cam = *m.connected;
  const bool scanner = cam.transport == types::Transport::scanner;
  auto col = ui::column<Message>();
  col->spacing = 6;
  col->cross = ui::Align::center;
  col->push(text(state_text(m), 15, kBright, FontWeight::semibold));
  if (!cam.streaming || scanner) {
    col->push(gap(8));
    auto actions = ui::row<Message>();
    actions->spacing = 10;
    if (!scanner) {
      auto start = ghost_button(m.command_busy ? "Starting…" : "Start stream",
                                m.command_busy ? std::nullopt : std::optional<Message>(msg::ToggleStreaming{}), 7);
      // Keeps the accessibility label steady while the visible text changes to "Starting…".
      start->label = "Start stream";
      actions->push(std::move(start));
    }
    // Offered without a running stream. A scanner has this as its only button, since there is no
    // stream to start.
    actions->push(ghost_button(scanner ? "Scan & save" : "Capture one frame",
                               m.capture_pending ? std::nullopt : std::optional<Message>(msg::CaptureAndSave{}), 7));
    col->push(std::move(actions));
  } else if (stalled(m)) {
    auto inner = ui::column<Message>();
    inner->spacing = 12;
    inner->cross = ui::Align::center;
    // A transport without a hint still gets the buttons below.
    if (auto hint = stall_hint(cam.transport)) {
      inner->push(std::make_unique<ui::Paragraph<Message>>(*hint, Font{FontFamily::sans, 12},
                                                           [](const Palette&) { return kDim; }));
    }
    auto buttons = ui::row<Message>();
    buttons->spacing = 10;
    if (cam.transport == types::Transport::gig_e)
      buttons->push(ghost_button("Check network", m.network_scan_pending ? std::nullopt
                                                                         : std::optional<Message>(msg::ScanNetwork{})));
    // The same message as "Start stream" above; it stops here because this branch is reached only
    // while the camera streams.
    buttons->push(ghost_button("Stop", Message(msg::ToggleStreaming{})));
    inner->push(std::move(buttons));
    col->push(std::move(inner));
  }
  auto limited = std::make_unique<ui::Container<Message>>(std::move(col));
  // Limits the column so that a long hint wraps instead of running across a wide stage.
  limited->width = Length::fixed(440);
  limited->align_x = ui::Align::center;
  auto surface = std::make_unique<ui::Container<Message>>(std::move(limited));
  surface->width = Length::fill();
  surface->height = Length::fill();
  surface->align_x = ui::Align::center;
  surface->align_y = ui::Align::center;
  surface->background = palette.stage;
  return surface;
}

}  // namespace

// True when a selected camera streams, its frame is overdue and nothing else explains the wait.
// Scanners are left out, as is a stream already reported lost in the status message, so the panel
// does not add a second explanation.
bool stalled(const Model& m) {
  if (!m.selected || !m.connected || !m.connected->streaming) return false;
  if (m.connected->transport == types::Transport::scanner) return false;
  if (!m.overdue) return false;
  return !(m.status_message && m.status_message->starts_with("Stream lost; "));
}

std::string state_text(const Model& m) {
  if (!m.connected) return {};
  if (m.connected->transport == types::Transport::scanner)
    return m.capture_pending ? "Scanning document…" : "Ready to scan a document";
  // Must come before the streaming test: a stalled camera is still streaming and would otherwise
  // read as merely waiting.
  if (stalled(m)) return "No picture yet";
  if (m.connected->streaming) return "Waiting for the first frame…";
  return "Ready for your first frame";
}

std::optional<std::string> stall_hint(types::Transport transport) {
  switch (transport) {
    case types::Transport::gig_e:
      return "Frames may be blocked. Check that the firewall allows Rudivedava and that the camera is on this "
             "computer's subnet, or use Check network to tune the packet size.";
    case types::Transport::usb3:
      return "Check the cable and USB3 port, and that the system allows access to the camera.";
    case types::Transport::media:
      return "Check the address and credentials, and for webcams the system's camera permission.";
    // No hint for these two. They are listed by name instead of under a default, which lets the
    // compiler point out a transport added later.
    case types::Transport::simulator:
    case types::Transport::scanner: break;
  }
  return std::nullopt;
}

// The text that stands for the picture in the accessibility tree. A missing camera gives "Camera.
// Last frame preview, 640 by 480 pixels." for a frame of that size.
std::string picture_description(const std::optional<Camera>& camera, std::uint32_t width, std::uint32_t height) {
  return fmt::format("{}. {} preview, {} by {} pixels.", camera ? camera->name : "Camera",
                     camera && camera->streaming ? "Live camera" : "Last frame", width, height);
}

// Needs m.stage_frame to be set. Picture keeps a reference to that frame, so the returned element
// must not be used after the frame is gone.
ui::Element<Message> camera_tile(const Model& m, const Palette& palette) {
  const auto& f = *m.stage_frame;
  const float zoom = camera_view::displayed_zoom(m.zoom, f.frame_width, f.frame_height);
  auto stack = std::make_unique<ui::Stack<Message>>();
  stack->push(std::make_unique<Picture>(f, zoom, picture_description(m.connected, f.frame_width, f.frame_height)));
  // Pushed after the picture, as the controls are, so that both lie over it.
  stack->push(status_row(m));
  stack->push(controls_pill(m));
  auto surface = std::make_unique<ui::Container<Message>>(std::move(stack));
  surface->width = Length::fill();
  surface->height = Length::fill();
  surface->background = palette.stage;
  return surface;
}

ui::Element<Message> view(const Model& m, const Palette& palette, ui::Element<Message> welcome) {
  // A frame comes first, even without a camera: the last picture stays on the stage after a
  // disconnect, and the welcome element shows only when there is no frame either.
  if (m.stage_frame) return camera_tile(m, palette);
  if (!m.connected) return welcome;
  return first_frame_panel(m, palette);
}

}  // namespace rudivedava::gui::stage
