/*
 * Lays out the connect bar as a column: address row, status line, an optional waiting row, fix and
 * scan buttons, a rule and the toolbar. It draws from the model alone and keeps no state; typing
 * and presses leave as messages for the bar's update. The free functions before connect_bar serve
 * the step that fills the model: they read the kept failures for access fixes, turn a fading
 * strength into a sideways shift and word the session command. The model compares those same texts
 * with what was copied, so a button and its "Copied" state must take their text from one function.
 */
#include "gui/features/connect_bar/field/bar.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "doctor/doctor.hpp"
#include "gui/actions/actions.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/keys/keys.hpp"
#include "gui/oneline/oneline.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "media/camera_access.hpp"
#include "media/native.hpp"
#include "transport/usb/family.hpp"

namespace rudivedava::gui::sidebar {

namespace {

namespace bar = features::connect_bar;
using bar::Msg;
using platform::Font;
using platform::FontFamily;
using ui::Element;
using ui::Length;

// With `fill` the line takes the width its row leaves over; without it the line keeps its own
// width, as the session button needs inside a toolbar of shrinking items.
Element<Msg> line(std::string text, Color color, FontFamily family = FontFamily::sans, bool fill = true) {
  oneline::OneLine l;
  l.content = std::move(text);
  l.font = Font{family, 11};
  l.color = color;
  l.fill = fill;
  if (fill) l.width = oneline::Fill{};
  return oneline::element<Msg>(std::move(l));
}

// The content between fixed margins at its sides.
Element<Msg> inset(Element<Msg> content, float left, float right) {
  auto r = ui::row<Msg>();
  r->width = Length::fill();
  r->cross = ui::Align::center;
  r->push(std::make_unique<ui::Space<Msg>>(Length::fixed(left), Length::fixed(0)));
  r->push(std::move(content));
  r->push(std::make_unique<ui::Space<Msg>>(Length::fixed(right), Length::fixed(0)));
  // One length for each child, in the order pushed: a child added above needs its entry here too.
  r->main_lengths = {Length::fixed(left), Length::fill(), Length::fixed(right)};
  return r;
}

// The content with a tooltip above it (the tip also names or describes it
// to a screen reader).
Element<Msg> tip_above(Element<Msg> content, std::string text) {
  auto t = std::make_unique<ui::Tooltip<Msg>>(std::move(content), std::move(text));
  t->position = ui::TipPosition::above;
  t->gap = 6;
  return t;
}

std::string hint(keys::Action action, std::string_view text) { return keys::hint(action, text, keys::linux_platform); }

// A toolbar button; one given nothing to send is drawn disabled.
std::unique_ptr<button::Button<Msg>> tool(Element<Msg> content, std::string label, std::optional<Msg> press,
                                          Padding padding) {
  auto b = std::make_unique<button::Button<Msg>>(std::move(content));
  b->label = std::move(label);
  b->padding = padding;
  b->style = style::plain;
  b->on_press = std::move(press);
  return b;
}

// Secondary and warning lines return at once as plain text. Danger leaves the switch for a row
// with an icon, and is the only tone whose tooltip is used.
Element<Msg> status_row(const StatusLine& s, const Palette& p) {
  switch (s.tone) {
    case Tone::secondary: return line(s.text, p.text_secondary);
    case Tone::warning: return line(s.text, p.ink(p.warning));
    case Tone::danger: break;
  }
  auto r = ui::row<Msg>();
  r->spacing = 5;
  r->cross = ui::Align::center;
  r->width = Length::fill();
  r->push(icon<Msg>(Icon::warning_circle, p.ink(p.danger), 11));
  r->push(line(s.text, p.ink(p.danger)));
  r->main_lengths = {Length::shrink(), Length::fill()};
  if (s.tooltip) return tip<Msg>(std::move(r), *s.tooltip);
  return r;
}

// A fix button: a lock (or, just copied, a check) with its text, inset 7
// above and below and 10 at the sides.
std::unique_ptr<button::Button<Msg>> fix_button(Icon glyph, Color glyph_color, std::string text, std::string label,
                                                Msg press) {
  auto content = ui::row<Msg>();
  content->spacing = 7;
  content->cross = ui::Align::center;
  content->push(icon<Msg>(glyph, glyph_color, 14));
  content->push(std::make_unique<ui::Text<Msg>>(std::move(text), Font{FontFamily::sans, 12}, nullptr));
  auto sides = ui::row<Msg>();
  sides->cross = ui::Align::center;
  // These 3 at each side add to the button's own padding of 7, which makes the 10 at the sides
  // while top and bottom stay at 7.
  sides->push(std::make_unique<ui::Space<Msg>>(Length::fixed(3), Length::fixed(0)));
  sides->push(std::move(content));
  sides->push(std::make_unique<ui::Space<Msg>>(Length::fixed(3), Length::fixed(0)));
  auto b = std::make_unique<button::Button<Msg>>(std::move(sides));
  b->label = std::move(label);
  b->padding = 7;
  b->style = style::secondary;
  b->on_press = std::move(press);
  return b;
}

// Finds the USB ids behind a typed address: read from the address itself if it holds them, else
// from the id of a known camera that the address names.
std::optional<transport::usb::DeviceIds> ids_for(std::string_view address, std::span<const types::CameraInfo> known) {
  if (auto ids = transport::usb::device_ids(address)) return ids;
  for (const auto& c : known) {
    // A camera matches by id, serial or address. An empty serial matches nothing, or an empty
    // address would pick any camera that has no serial.
    if (c.id != address && (c.serial.empty() || c.serial != address) && (!c.address || *c.address != address)) continue;
    // A matching camera whose id holds no USB ids does not end the search; a later match may still
    // have them.
    if (auto ids = transport::usb::device_ids(c.id)) return ids;
  }
  return std::nullopt;
}

}  // namespace

// One refused address among the kept failures is enough, whether or not it is the one in the field
// now.
bool camera_access_denied(const std::map<std::string, ConnectFailure>& failures) {
  return std::any_of(failures.begin(), failures.end(),
                     [](const auto& f) { return media::is_camera_access_denied(f.second.message); });
}

// Used both for the text the button copies and for the model's check of what was copied; if the
// two differed, the button would not turn to its "Copied" form.
std::string camera_access_fix() { return std::string(media::kVideoGroupFix); }

// Works from the newest permission failure only. The command names the camera's vendor and product
// when ids_for finds them, and is the general udev fix otherwise.
std::optional<std::string> usb_access_fix(const std::map<std::string, ConnectFailure>& failures,
                                          std::span<const types::CameraInfo> known) {
  const std::pair<const std::string, ConnectFailure>* latest = nullptr;
  // The strict comparison keeps the first of two failures with the same instant, in the map's key
  // order.
  for (const auto& f : failures)
    if (f.second.message.find("No permission to") != std::string::npos && (!latest || f.second.at > latest->second.at))
      latest = &f;
  // If the newest permission failure has no fix line, no fix is offered, even when an older
  // failure has one.
  if (!latest || !doctor::fix_line(latest->second.message)) return std::nullopt;
  if (auto ids = ids_for(latest->first, known)) return doctor::udev_fix_for(ids->vendor, ids->product);
  return doctor::udev_fix();
}

// Turns the strength, falling from 1 to 0, into a swing that starts and ends at rest. The cube
// root c runs from 1 to 0 as well, the sine makes three full swings over that run, and c * c
// shrinks them, so the shift stays within 5 either way. For a strength of 0.421875, c is 0.75, the
// sine is -1 and the result is 5 * 0.5625 * -1, about -2.8.
float shake_offset(float strength) {
  // Written as a negation so that a NaN strength also gives no shift.
  if (!(strength > 0)) return 0;
  const float c = std::cbrt(std::min(strength, 1.0f));
  return 5 * c * c * std::sin(6 * std::numbers::pi_v<float> * (1 - c));
}

// The name is quoted for the shell, so one with a space in it stays a single argument when the
// command is pasted.
std::string session_command(std::string_view session_name) {
  return fmt::format("rudivedava --session {} status", shell_quote(session_name));
}

ui::Element<Msg> connect_bar(const BarModel& m, const Palette& palette, ui::Element<Msg> discovery_button) {
  auto field = text_input::text_field<Msg>("Camera IP, stream URL or file", m.address)
                   .with_id(ui::named_id("connect-address"))
                   .with_label("Camera address")
                   .with_description(
                       "Enter a camera IP address, stream URL or device identifier, then press Return to connect.");
  // Each edit sends the field's whole text, not the change; submitting sends no text, so Enter
  // works on the address the state already holds.
  field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
      [](const std::string& t) { return Msg{bar::ConnectAddressChanged{t}}; }));
  field.with_on_submit(Msg{bar::ConnectEntered{}});
  // The failure is set on the field as its error as well as drawn by the style, so it is not told
  // by colour alone.
  if (m.failure) {
    field.with_error(connect_failure_text(*m.failure));
    field.input.style = style::input_error;
  }
  field.input.text_size = 13;
  field.input.padding = {7, 10};
  Element<Msg> address = kit::leading_icon_field<Msg>(std::move(field), icon<Msg>(Icon::plus, palette.text_secondary, 14), 14, 8);
  address =
      tip<Msg>(std::move(address),
               hint(keys::Action::connect_address,
                    "IP address, stream URL (RTSP, SRT, RTMP, HTTP), onvif: address, hub:NAME/CAMERA, video file or "
                    "sim:replay:PATH"));
  auto address_row = ui::row<Msg>();
  address_row->spacing = 8;
  address_row->cross = ui::Align::center;
  address_row->width = Length::fill();
  address_row->push(std::move(address));
  address_row->push(std::move(discovery_button));
  address_row->main_lengths = {Length::fill(), Length::shrink()};

  auto actions = ui::row<Msg>();
  actions->spacing = 8;
  actions->cross = ui::Align::center;
  // Stays null unless the model waits for a camera; the column below then leaves the row out
  // altogether.
  std::unique_ptr<ui::Linear<Msg>> waiting;
  if (m.waiting) {
    // The camera is tried again by itself; the person may stop waiting.
    waiting = ui::row<Msg>();
    waiting->spacing = 6;
    waiting->cross = ui::Align::center;
    waiting->width = Length::fill();
    waiting->push(icon<Msg>(Icon::clock_counter_clockwise, palette.ink(palette.warning), 12));
    waiting->push(tip<Msg>(line(*m.waiting, palette.ink(palette.warning)), m.waiting_detail));
    auto cancel = button::labelled<Msg>("Cancel", Font{FontFamily::sans, 12});
    cancel->padding = 6;
    cancel->style = style::secondary;
    cancel->description = "Stop waiting for the camera";
    cancel->on_press = Msg{bar::StopWaiting{}};
    waiting->push(std::move(cancel));
    waiting->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  }
  if (m.camera_access_denied) {
    // Linux refuses a V4L2 device to a user outside the video group far
    // more often than any desktop setting does: the group command comes
    // first, to copy (never run) and take effect at the next sign-in.
    const Msg copy_fix = bar::CopyAccessFix{camera_access_fix()};
    // Both forms send the same message, so the command can be copied again while the check shows.
    // The label stays the same too; only the visible text and icon change.
    auto fix = m.camera_fix_copied ? fix_button(Icon::check_circle, palette.ink(palette.success),
                                                "Copied: run it, then log out and in", "Copy camera access fix", copy_fix)
                                   : fix_button(Icon::lock, palette.text_secondary, "Copy camera access fix",
                                                "Copy camera access fix", copy_fix);
    actions->push(
        tip<Msg>(std::move(fix),
                 fmt::format("Linux lets only members of the video group open a camera; this user is most likely "
                             "not one. Paste the copied command ({}) in a terminal (it uses sudo), log out and "
                             "back in, then choose the camera again.",
                             media::kVideoGroupFix)));
    // Offered only beside the group command, as the second remedy, and only when the model found
    // privacy settings to open.
    if (m.camera_settings)
      actions->push(tip<Msg>(fix_button(Icon::lock, palette.text_secondary, "Open Camera Settings",
                                        "Open Camera Settings", Msg{bar::OpenCameraPrivacy{}}),
                             "Allow camera access for Rudivedava in the desktop's privacy settings, then choose the "
                             "camera again"));
  }
  // Independent of the camera access fix above: failures of different addresses can bring up both
  // buttons at once.
  if (m.usb_fix) {
    const Msg copy_fix = bar::CopyAccessFix{*m.usb_fix};
    auto fix = m.usb_fix_copied ? fix_button(Icon::check_circle, palette.ink(palette.success), "Copied: run it, then replug",
                                             "Copy USB access fix", copy_fix)
                                : fix_button(Icon::lock, palette.text_secondary, "Copy USB access fix",
                                             "Copy USB access fix", copy_fix);
    actions->push(tip<Msg>(std::move(fix),
                           "Linux needs a udev rule to let Rudivedava open this camera. Paste the copied command in a "
                           "terminal (it uses sudo), unplug and replug the camera, then choose it again."));
  }
  if (m.network_scan) {
    actions->push(pieces::scan_button<Msg>(m.scanning, m.spinner, palette, Msg{bar::ScanNetwork{}}));
    // The last scan's results stay one press away, at the row's end.
    actions->width = Length::fill();
    actions->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(0)));
    // Counted after the spacer is pushed and before the report button, so the last entry is the
    // spacer's and takes the free width. With one fix button the row ends up as shrink, shrink,
    // fill, and a further shrink once there is a report.
    std::vector<Length> lengths(actions->children().size(), Length::shrink());
    lengths.back() = Length::fill();
    if (m.report) {
      auto word = std::make_unique<ui::Text<Msg>>("Report", Font{FontFamily::sans, 12}, nullptr);
      word->line_height = 1.3f;
      auto report =
          tool(std::move(word), "Open network scan results", Msg{bar::OpenScanReport{}}, {4, 5});
      actions->push(std::move(report));
      lengths.push_back(Length::shrink());
    }
    actions->main_lengths = std::move(lengths);
  }

  auto rule = std::make_unique<ui::Container<Msg>>(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;

  const Color secondary = palette.text_secondary;
  auto toolbar = ui::row<Msg>();
  toolbar->spacing = 2;
  toolbar->cross = ui::Align::center;
  toolbar->width = Length::fill();
  // The colour is captured by value because the text element can ask for it after this function
  // has returned.
  const auto text = [secondary](std::string t) {
    return std::make_unique<ui::Text<Msg>>(std::move(t), Font{FontFamily::sans, 12},
                                           [secondary](const Palette&) { return secondary; });
  };
  toolbar->push(tip_above(tool(icon<Msg>(Icon::gear_six, secondary, 15), "Settings", Msg{bar::OpenSettings{}}, 6),
                          hint(keys::Action::settings, "Settings")));
  toolbar->push(tip_above(
      tool(icon<Msg>(Icon::question, secondary, 15), "Keyboard shortcuts and quick guide", Msg{bar::OpenGuide{}}, 6),
      hint(keys::Action::guide, "Keyboard shortcuts and quick guide")));
  // Serves as both the button's description and its tooltip, so the two cannot drift apart; the
  // agent button below does the same with its own text.
  constexpr std::string_view kAssistant = "Plan or run a capture task using your own provider or local model";
  auto assistant = ui::row<Msg>();
  assistant->spacing = 5;
  assistant->cross = ui::Align::center;
  assistant->push(icon<Msg>(Icon::sparkle, secondary, 13));
  assistant->push(text("Ask the assistant"));
  auto ask = tool(std::move(assistant), "Ask the assistant", Msg{bar::AskAssistant{}}, {5, 6});
  ask->description = std::string(kAssistant);
  toolbar->push(tip_above(std::move(ask), hint(keys::Action::quick_command, kAssistant)));
  constexpr std::string_view kAgent = "Let an external harness control this same workbench through the CLI";
  auto agent = tool(text("Connect an agent"), "Connect an agent", Msg{bar::ConnectAgent{}}, {5, 6});
  agent->description = std::string(kAgent);
  toolbar->push(tip_above(std::move(agent), std::string(kAgent)));
  // Takes the free width, which puts the session button at the right end of the toolbar.
  toolbar->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(0)));
  // Only shown in the tooltip here: the copy message carries no text, so whoever handles it has to
  // word the command itself.
  const std::string command = session_command(m.session_name);
  auto session = ui::row<Msg>();
  session->spacing = 5;
  session->cross = ui::Align::center;
  session->push(icon<Msg>(m.session_copied ? Icon::check_circle : Icon::copy,
                          m.session_copied ? palette.ink(palette.success) : secondary, 13));
  session->push(line(fmt::format("session {}", m.session_name), secondary, FontFamily::monospace, false));
  auto copy = tool(std::move(session), fmt::format("Copy command for session {}", m.session_name),
                   Msg{bar::CopySessionCommand{}}, {5, 6});
  toolbar->push(tip_above(std::move(copy), m.session_copied ? "Copied"
                                                            : hint(keys::Action::copy_session_command,
                                                                   fmt::format("Copy {}", command))));
  // Six entries for the six children: four buttons, the spacer that fills, and the session button.
  // Adding or moving a button means changing this list in step.
  toolbar->main_lengths = {Length::shrink(), Length::shrink(), Length::shrink(), Length::shrink(), Length::fill(),
                           Length::shrink()};

  auto bar = ui::column<Msg>();
  bar->spacing = 8;
  bar->width = Length::fill();
  // Flush with the cards above: the field's edge lines up with theirs (a
  // shake moves it aside and back), the line under it with its text, and
  // the toolbar's icons with that line.
  bar->push(inset(std::move(address_row), std::max(0.0f, m.shake), std::max(0.0f, -m.shake)));
  bar->push(inset(status_row(m.status, palette), 10, 10));
  if (waiting) bar->push(inset(std::move(waiting), 10, 0));
  bar->push(inset(std::move(actions), 0, 0));
  bar->push(inset(std::move(rule), 0, 0));
  // 4 here and the icon buttons' padding of 6 make 10, the inset of the status line above;
  // changing either one alone breaks the alignment.
  bar->push(inset(std::move(toolbar), 4, 0));
  return bar;
}

}  // namespace rudivedava::gui::sidebar
