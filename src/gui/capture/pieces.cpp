/*
 * Builds the form rows, fields, check boxes, segmented bars and card headers of the panels, and
 * works out the texts that go in them. The builders keep no state: a caller passes current values
 * and messages, and gets back an element that owns what it needs. Layout rests on a few fixed
 * widths that must agree, chiefly the 136 px control area and kCardWidth. Text is cut by measuring
 * it again after each shortening, always on UTF-8 character boundaries. Several builders measure
 * or copy a string before moving it on, so the order of their statements matters.
 */
#include "gui/capture/pieces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "gui/button/button.hpp"
#include "gui/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/style/views.hpp"
#include "gui/text_input/text_field.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/widgets.hpp"
#include "gui/values/number.hpp"
#include "gui/widgets/radio_group.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::capture {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;

namespace {

Element label_cell(std::string label, const Palette& p) {
  auto name = std::make_unique<ui::Container<Message>>(text(std::move(label), 13, p.text_secondary));
  name->padding = 5;
  name->width = ui::Length::fill();
  return name;
}

// The two lengths match the children in push order: the label takes what the 136 px control area
// leaves.
Element labelled(std::string label, Element area, const Palette& p) {
  auto r = ui::row<Message>();
  r->spacing = 6;
  r->width = ui::Length::fill();
  r->push(label_cell(std::move(label), p)).push(boxed(std::move(area), 136));
  r->main_lengths = {ui::Length::fill(), ui::Length::shrink()};
  return r;
}

// The raised look of a segmented bar's chosen option.
style::ButtonStyle chosen(const Theme& theme, style::ButtonStatus) {
  const Palette& p = Palette::from(theme);
  return {p.surface, p.text, {p.border, 1, 6}};
}
// Keeps the corner radius of the chosen look, and has no background at all unless hovered or
// pressed.
style::ButtonStyle other(const Theme& theme, style::ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  const bool hover = status == style::ButtonStatus::hovered || status == style::ButtonStatus::pressed;
  return {hover ? std::optional<Color>(p.hover) : std::nullopt, p.text_secondary, {Color{0, 0, 0, 0}, 0, 6}};
}

}  // namespace

Element caption(std::string t, const Palette& p) { return paragraph(std::move(t), 12, p.text_secondary); }

std::unique_ptr<ui::Linear<Message>> column(float spacing) {
  auto c = ui::column<Message>();
  c->spacing = spacing;
  c->width = ui::Length::fill();
  return c;
}

// Starts at the middle byte and drops about one character from each side per round until the
// result fits. "abcdefgh" first becomes "abc…fgh", then "ab…gh". If nothing is left of the head,
// the last attempt is returned even when it is still wider than the room.
std::string middle_cut(const std::string& t, float room, float size, bool monospace) {
  // Every letter of the monospace face is 0.6 of its size wide.
  const auto width = [&](const std::string& s) {
    if (!monospace) return text_width(s, size);
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" is one
    // letter.
    const auto letters =
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return static_cast<float>(letters) * 0.6f * size;
  };
  if (width(t) <= room) return t;
  // The end of the text counts as a boundary, which stops the tail loop there.
  auto boundary = [&](std::size_t i) { return i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80; };
  std::size_t head = t.size() / 2, tail = t.size() / 2;
  std::string shown;
  do {
    if (head == 0) break;
    --head;
    while (head > 0 && !boundary(head)) --head;
    // Both ends start at the same byte, perhaps inside a character. The head steps back to that
    // character's start and the tail on to the next one, so no character is split.
    if (tail < t.size()) ++tail;
    while (!boundary(tail)) ++tail;
    shown = t.substr(0, head) + "…" + t.substr(tail);
  } while (width(shown) > room);
  return shown;
}

// Takes one whole character off the end per round, and falls back to a lone "…" when nothing fits.
std::string end_cut(const std::string& t, float room, float size) {
  if (text_width(t, size) <= room) return t;
  std::size_t n = t.size();
  std::string shown;
  do {
    if (n == 0) return "…";
    --n;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    // Trimming before adding the dots avoids a gap such as "Line …" when the cut falls after a
    // space.
    shown = std::string(sys::trim(t.substr(0, n))) + "…";
  } while (text_width(shown, size) > room);
  return shown;
}

// A start later than now gives 0, which also keeps spinner_index from casting a negative remainder
// to unsigned.
std::int64_t elapsed_ms(Instant now, Instant since) {
  return now < since ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

// At 500 ms the frame is 4; at 960 ms it is back at 0. A screenshot run stays at 0 so its pictures
// do not depend on timing.
std::uint8_t spinner_index(Instant now, Instant origin, bool screenshot) {
  if (screenshot) return 0;
  return static_cast<std::uint8_t>((elapsed_ms(now, origin) / 120) % 8);
}

Element busy_spinner(float size, Color colour, std::uint8_t index) { return spinner(size, colour, index); }

// The ranges here are wording only. num_text_valid decides what is valid, so a changed limit has
// to be changed here too.
std::optional<std::string_view> field_message(Num kind) {
  switch (kind) {
    case Num::count: return "Enter a whole frame or page count from 1 to 100,000.";
    case Num::timeout: return "Enter a whole timeout from 1 to 60,000 ms.";
    case Num::delay: return "Enter a whole delay from 0 to 315,576,000 seconds (10 years).";
    case Num::interval:
      return "Enter an interval from 0.001 to 315,576,000 seconds in whole milliseconds, or 0 for consecutive "
             "captures.";
    case Num::fps: return "Enter a frame rate from 0.1 to 240 fps.";
    case Num::file_mib: return "Enter a maximum file size from 1 to 65,536 MiB.";
    case Num::quota_gib: return "Enter a disk budget from 0.01 to 102,400 GiB.";
    case Num::quota_files: return "Enter a whole file limit from 1 to 100,000.";
    case Num::retention_days: return "Enter a whole retention age from 1 to 3,650 days.";
    default: return std::nullopt;
  }
}

Element number_field(const std::map<Num, std::string>& typed, Num kind, std::string value, std::string label,
                     std::function<Message(const std::string&)> on_input) {
  const auto it = typed.find(kind);
  // Typed text is shown as it stands, even when invalid, so a rebuild does not wipe out a
  // half-finished entry.
  const std::string shown = it != typed.end() ? it->second : std::move(value);
  auto field = text_input::text_field<Message>(label, shown)
                   .with_id(ui::named_id(fmt::format("number:{}", num_name(kind))))
                   .with_label(std::move(label));
  field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(std::move(on_input)));
  // A kind without a message in field_message shows no error, even when its text is invalid.
  if (!num_text_valid(kind, shown))
    if (auto problem = field_message(kind)) field.with_error(std::string(*problem));
  field.input.text_size = 13;
  return std::make_unique<text_input::TextField<Message>>(std::move(field));
}

Element panel_row(std::string label, Element control, const Palette& p) {
  return labelled(std::move(label), std::move(control), p);
}

Element panel_row(std::string label, Element control, std::string unit, const Palette& p) {
  auto area = ui::row<Message>();
  area->spacing = 6;
  area->cross = ui::Align::center;
  // 102 for the control, 6 for the gap and 28 for the unit add up to the 136 px that labelled
  // gives the area.
  area->push(boxed(std::move(control), 102));
  auto u = std::make_unique<ui::Container<Message>>(text(std::move(unit), 12, p.text_secondary));
  u->width = ui::Length::fixed(28);
  area->push(std::move(u));
  return labelled(std::move(label), std::move(area), p);
}

Element spread(Element first, Element last) {
  auto r = ui::row<Message>();
  r->width = ui::Length::fill();
  r->spacing = 8;
  r->cross = ui::Align::center;
  r->push(std::move(first));
  // The empty filling space takes all the spare width and so pushes the two ends apart.
  r->push(std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fixed(0)));
  r->push(std::move(last));
  r->main_lengths = {ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
  return r;
}

Element checkbox(std::string label, bool checked, std::optional<Message> on_toggle, const Palette& p,
                 std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)> look) {
  // Read before on_toggle is moved into the button at the end.
  const bool enabled = on_toggle.has_value();
  auto box = std::make_unique<ui::Canvas<Message>>(
      ui::Length::fixed(16), ui::Length::fixed(16), [checked, enabled](platform::Renderer& r, const Rect& b, const Theme& theme) {
        const auto look = style::checkbox(theme, enabled ? style::CheckStatus::active : style::CheckStatus::disabled, checked);
        // A stroke is centred on its path, so the rectangle is drawn in by half the border width
        // to keep the outline inside the 16 px canvas. A border of 1 gives a 15 px rectangle.
        const float half = look.border.width / 2;
        const Rect inner{b.x + half, b.y + half, b.width - 2 * half, b.height - 2 * half};
        r.fill_rect(inner, look.background, look.border.radius);
        r.stroke_rect(inner, {look.border.color, look.border.width, look.border.radius});
        if (checked) r.draw_polyline({{b.x + 4, b.y + 8.5f}, {b.x + 7, b.y + 11.5f}, {b.x + 12, b.y + 5}}, look.icon, 2);
      });
  auto r = row(8);
  r->push(std::move(box));
  r->push(text(label, 13, enabled ? p.text : p.text_secondary));
  auto b = std::make_unique<button::Button<Message>>(sided(std::move(r), 5));
  b->padding = 5;
  b->style = std::move(look);
  b->label = std::move(label);
  b->role = platform::Role::check_box;
  b->toggled = checked;
  b->on_press = std::move(on_toggle);
  return b;
}

Element output_location(std::string title, const std::string& next_file, const std::optional<std::string>& folder,
                        std::string_view help, const Palette& p) {
  const std::filesystem::path next(next_file);
  auto first = row(6);
  first->push(icon(Icon::folder, p.text_secondary, 12));
  // The title has to be measured here, before the next line moves it away.
  const float room = kCardWidth - 30 - text_width(title, 12);
  first->push(text(std::move(title), 12, p.text_secondary));
  // A path ending in a separator has no file name, so the whole text is shown instead.
  const std::string name = next.has_filename() ? next.filename().string() : next_file;
  first->push(text(middle_cut(name, room, 12), 12, p.text));
  auto col = column(2);
  col->push(std::move(first));
  if (folder && !folder->empty()) {
    auto second = row(0);
    // 18 px is the 12 px icon plus the 6 px gap above, which lines the folder up under the title.
    second->push(std::make_unique<ui::Space<Message>>(ui::Length::fixed(18), ui::Length::fixed(1)));
    second->push(text(fmt::format("in {}/", *folder), 11, p.text_secondary));
    col->push(std::move(second));
  }
  return tip(std::move(col), fmt::format("{}\n{}", next_file, help));
}

Element reveal_button(const std::string& path, const Palette& p) {
  auto b = std::make_unique<button::Button<Message>>(icon(Icon::folder, p.text_secondary, 12));
  b->padding = 4;
  b->style = style::plain;
  b->label = "Show in file manager";
  b->on_press = Message(msg::CapturePanel{features::capture_panel::RevealFile{path}});
  return tip(std::move(b), "Show in file manager");
}

Element card_header(std::string title, std::optional<std::string> summary, Message on_toggle, bool open,
                    const Palette& p) {
  // The summary takes what the caret and the title leave of the side panel.
  if (summary) summary = end_cut(*summary, kCardWidth - 40 - text_width(title, 13), 11);
  // The open state is passed as a number, 1 for open and 0 for closed.
  return disclosure_header(std::move(title), std::move(summary), std::move(on_toggle), p, open ? 1.0f : 0.0f);
}

namespace {

// The bar of options; with `tips` each description shows as its option's
// tooltip.
Element segment_bar(std::vector<SegmentOption> options, std::size_t selected, bool tabs, bool tips, const Palette& p) {
  auto r = ui::row<Message>();
  r->spacing = 2;
  r->width = ui::Length::fill();
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto& o = options[i];
    // An index past the end selects nothing, and the bar is drawn with no raised option.
    const bool on = i == selected;
    auto label = text(o.label, 12, on ? p.text : p.text_secondary, on ? FontWeight::semibold : FontWeight::medium);
    auto centred = std::make_unique<ui::Container<Message>>(std::move(label));
    centred->width = ui::Length::fill();
    centred->align_x = ui::Align::center;
    auto b = std::make_unique<button::Button<Message>>(std::move(centred));
    b->padding = 5;
    b->width = ui::Length::fill();
    b->style = on ? chosen : other;
    b->label = o.label;
    b->description = o.description;
    b->role = tabs ? platform::Role::tab : platform::Role::radio_button;
    b->selected = on;
    b->id = o.id;
    // Moves the message out of the option, so a caller that needs it later must copy it first.
    b->on_press = std::move(o.message);
    if (tips && o.description)
      r->push(tip(std::move(b), *o.description));
    else
      r->push(std::move(b));
  }
  // One filling length per option gives them equal shares of the bar, whatever their labels.
  r->main_lengths.assign(options.size(), ui::Length::fill());
  auto bar = std::make_unique<ui::Container<Message>>(std::move(r));
  bar->padding = 2;
  bar->width = ui::Length::fill();
  bar->background = p.field;
  bar->border = {p.border, 1, 8};
  return bar;
}

}  // namespace

Element segmented(std::vector<SegmentOption> options, std::size_t selected, bool tabs, const Palette& p) {
  return segment_bar(std::move(options), selected, tabs, false, p);
}

Element segmented(std::string name, std::vector<SegmentOption> options, std::size_t selected, bool tabs,
                  const Palette& p) {
  // The group needs its own copy of the messages, in option order, because segment_bar moves the
  // originals into the buttons.
  std::vector<Message> choices;
  choices.reserve(options.size());
  for (const auto& o : options) choices.push_back(o.message);
  auto group = std::make_unique<widgets::radio_group::RadioGroup<Message>>(
      std::move(choices), segment_bar(std::move(options), selected, tabs, true, p), std::move(name));
  group->tabs = tabs;
  return group;
}

// With a capture root directly under "/", or one without a parent, there is no home folder to
// shorten against, so the path stays whole.
std::string home_relative(const std::filesystem::path& path, const std::filesystem::path& capture_root) {
  const auto parent = capture_root.parent_path();
  if (parent.empty() || parent == parent.root_path()) return path.string();
  return home_relative_text(path, parent);
}

// "/data/{line}/x.png" gives "/data", while "{line}/x.png" and a bare "x.png" give nothing.
std::optional<std::string> output_folder_preview(std::string_view output_template,
                                                 const std::filesystem::path& capture_root) {
  const std::filesystem::path t(std::string(sys::trim(output_template)));
  if (!t.has_filename()) return std::nullopt;  // empty, a root, or ending in a separator
  const auto name = t.filename().string();
  if (name == "." || name == "..") return std::nullopt;
  const auto parent = t.parent_path();
  if (parent.empty()) return std::nullopt;
  std::filesystem::path folder;
  for (const auto& part : parent) {
    // A placeholder anywhere in a part drops that whole part and all after it, so "run-{n}" is not
    // shown as "run-".
    if (part.string().find('{') != std::string::npos) break;
    folder /= part;
  }
  if (folder.empty()) return std::nullopt;
  return home_relative(folder, capture_root);
}

const std::vector<Choice>& codecs() {
  static const std::vector<Choice> list{{"h264", "H.264"}, {"h265", "H.265 / HEVC"}};
  return list;
}

std::string codec_label(std::string_view codec, double fps, std::string_view bitrate, std::string_view encoder) {
  // Starts as the key itself, so a codec missing from the list still shows something.
  std::string first(codec);
  for (const auto& c : codecs())
    if (c.value == codec) first = c.label;
  std::string out = fmt::format("{} · {} fps", first, format::number(fps));
  // Blank parts are skipped along with their separator: "h264" at 30 fps with "4M" and "auto"
  // gives "H.264 · 30 fps · 4M".
  if (const auto b = sys::trim(bitrate); !b.empty()) out += fmt::format(" · {}", b);
  if (const auto e = sys::trim(encoder); !e.empty() && e != "auto") out += fmt::format(" · {}", e);
  return out;
}

}  // namespace rudivedava::gui::capture
