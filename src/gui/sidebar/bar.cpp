/*
 * Builds the connect bar from a BarModel and a palette: the address field beside the discovery
 * button, the status line, the scan action, a hairline and a toolbar. Small helpers make the
 * single elements; connect_bar moves them into rows and the rows into one column, so an element
 * has to be fully set up before it is handed on. No state is held here: what the bar shows comes
 * from the model, and an edit or a press leaves it as a Message.
 */
#include "gui/sidebar/bar.hpp"

#include <fmt/format.h>

#include "gui/actions/actions.hpp"
#include "gui/button/button.hpp"
#include "gui/elements/elements.hpp"
#include "gui/keys/keys.hpp"
#include "gui/oneline/oneline.hpp"
#include "gui/text_input/text_field.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::sidebar {

namespace {

using platform::Font;
using platform::FontFamily;
using ui::Element;
using ui::Length;

// One line of 11 point text. With `fill` it takes the width it is given; without it the width
// stays at OneLine's own default, which suits a label sitting in a shrinking slot.
Element<Message> line(std::string text, Color color, FontFamily family = FontFamily::sans, bool fill = true) {
  oneline::OneLine l;
  l.content = std::move(text);
  l.font = Font{family, 11};
  l.color = color;
  l.fill = fill;
  if (fill) l.width = oneline::Fill{};
  return oneline::element<Message>(std::move(l));
}

// Stretches the content to the full width of the bar; with a padding of 0, as connect_bar uses it,
// the stretching is the whole effect.
Element<Message> padded(Element<Message> content, float padding) {
  auto c = std::make_unique<ui::Container<Message>>(std::move(content));
  c->width = Length::fill();
  c->padding = padding;
  return c;
}

std::string hint(keys::Action action, std::string_view text) { return keys::hint(action, text, keys::linux_platform); }

// A toolbar button; one whose window is not built yet stays disabled.
std::unique_ptr<button::Button<Message>> tool(Element<Message> content, std::string label, std::optional<Message> press) {
  auto b = std::make_unique<button::Button<Message>>(std::move(content));
  b->label = std::move(label);
  b->padding = 5;
  b->style = style::plain;
  b->on_press = std::move(press);
  return b;
}

// The secondary and warning tones are plain text and return from the switch. Danger leaves it and
// gets a row with an icon, and it is the one tone whose tooltip is shown; a tooltip set with
// another tone is ignored.
Element<Message> status_row(const StatusLine& s, const Palette& p) {
  switch (s.tone) {
    case Tone::secondary: return line(s.text, p.text_secondary);
    case Tone::warning: return line(s.text, p.ink(p.warning));
    case Tone::danger: break;
  }
  auto r = ui::row<Message>();
  r->spacing = 5;
  r->cross = ui::Align::center;
  r->width = Length::fill();
  r->push(icon(Icon::warning_circle, p.ink(p.danger), 11));
  r->push(line(s.text, p.ink(p.danger)));
  // One length for each child in push order: the icon keeps its size and the text takes the rest.
  r->main_lengths = {Length::shrink(), Length::fill()};
  if (s.tooltip) return tip(std::move(r), *s.tooltip);
  return r;
}

}  // namespace

// The name goes through shell_quote because the result is a line to be run in a shell, where a
// space in a bare name would split it into two arguments.
std::string session_command(std::string_view session_name) {
  return fmt::format("rudivedava --session {} status", shell_quote(session_name));
}

ui::Element<Message> connect_bar(const BarModel& m, const Palette& palette, ui::Element<Message> discovery_button) {
  auto field = text_input::text_field<Message>("Camera IP, stream URL or file", m.address)
                   .with_id(ui::named_id("connect-address"))
                   .with_label("Camera address")
                   .with_description(
                       "Enter a camera IP address, stream URL or device identifier, then press Return to connect.");
  // The message carries the field's text, so the model's address can follow the typing; the field
  // itself is built from m.address.
  field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
      [](const std::string& t) { return Message(msg::ConnectAddressChanged{t}); }));
  field.with_on_submit(Message(msg::ConnectEntered{}));
  if (m.failure) field.with_error(fmt::format("Could not connect: {}", *m.failure));
  // Has to be set before the field is moved into its element on the next statement.
  field.input.text_size = 13;
  Element<Message> address = std::make_unique<text_input::TextField<Message>>(std::move(field));
  address = tip(std::move(address),
                hint(keys::Action::connect_address,
                     "IP address, stream URL (RTSP, SRT, RTMP, HTTP), onvif: address, hub:NAME/CAMERA, video file or "
                     "sim:replay:PATH"));
  auto address_row = ui::row<Message>();
  address_row->spacing = 8;
  address_row->cross = ui::Align::center;
  address_row->width = Length::fill();
  address_row->push(std::move(address));
  address_row->push(std::move(discovery_button));
  // The field takes the width that the discovery button leaves; the entries follow the order of
  // the two pushes.
  address_row->main_lengths = {Length::fill(), Length::shrink()};

  auto actions = ui::row<Message>();
  actions->spacing = 8;
  actions->cross = ui::Align::center;
  // Without a network scan the row stays empty but is still placed in the column below.
  if (m.network_scan) {
    auto scan = button::labelled<Message>(m.scanning ? "Scanning network…" : "Scan network", Font{FontFamily::sans, 12});
    scan->padding = 6;
    scan->style = style::secondary;
    // While a scan runs the button has no message, so a second scan cannot be started from here;
    // the changed label tells why it is disabled.
    if (!m.scanning) scan->on_press = Message(msg::ScanNetwork{});
    actions->push(std::move(scan));
  }

  auto rule = std::make_unique<ui::Container<Message>>(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;

  // Copied out of the palette, so that the text callbacks below hold their own colour instead of a
  // reference to the caller's palette.
  const Color secondary = palette.text_secondary;
  auto toolbar = ui::row<Message>();
  toolbar->spacing = 2;
  toolbar->cross = ui::Align::center;
  toolbar->width = Length::fill();
  auto assistant = ui::row<Message>();
  assistant->spacing = 5;
  assistant->cross = ui::Align::center;
  assistant->push(std::make_unique<ui::Text<Message>>("Ask the assistant", Font{FontFamily::sans, 12},
                                                      [secondary](const Palette&) { return secondary; }));
  auto agent = std::make_unique<ui::Text<Message>>("Connect an agent", Font{FontFamily::sans, 12},
                                                   [secondary](const Palette&) { return secondary; });
  toolbar->push(tool(std::move(assistant), "Ask the assistant", std::nullopt));
  toolbar->push(tool(std::move(agent), "Connect an agent", std::nullopt));
  // An empty element that takes the free width and so pushes the session button to the far end of
  // the toolbar.
  toolbar->push(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(0)));
  // Used for the tooltip alone: the copy message carries no text.
  const std::string command = session_command(m.session_name);
  auto session = ui::row<Message>();
  session->spacing = 5;
  session->cross = ui::Align::center;
  // After a copy the icon turns into a check mark in the success colour, and the tooltip below
  // changes to match.
  session->push(icon(m.session_copied ? Icon::check_circle : Icon::copy,
                     m.session_copied ? palette.ink(palette.success) : secondary, 13));
  session->push(line(fmt::format("session {}", m.session_name), secondary, FontFamily::monospace, false));
  auto copy = tool(std::move(session), fmt::format("Copy command for session {}", m.session_name),
                   Message(msg::CopySessionCommand{}));
  toolbar->push(tip(std::move(copy), m.session_copied ? "Copied"
                                                      : hint(keys::Action::copy_session_command,
                                                             fmt::format("Copy {}", command))));
  // Four entries for the four pushes above, the filling one being the spacer; a button added to
  // the toolbar needs its entry at the same position.
  toolbar->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};

  auto bar = ui::column<Message>();
  bar->spacing = 8;
  bar->width = Length::fill();
  bar->push(padded(std::move(address_row), 0));
  bar->push(padded(status_row(m.status, palette), 0));
  bar->push(padded(std::move(actions), 0));
  bar->push(padded(std::move(rule), 0));
  bar->push(padded(std::move(toolbar), 0));
  return bar;
}

}  // namespace rudivedava::gui::sidebar
