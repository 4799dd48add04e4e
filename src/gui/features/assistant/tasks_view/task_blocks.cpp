/*
 * Builds the small blocks of the task sheet and turns presses into the assistant's messages.
 * Callers pass text, a tone, a palette or the sheet's state, and get back an element that they
 * push into a column or row of their own. Times go through clock_text, tones through one colour
 * and one glyph choice, and buttons through padded_button, so these stay alike across views. The
 * log panel is the one block that keeps something between frames: a per-thread record of the tail
 * it showed last.
 */
#include "gui/features/assistant/tasks_view/task_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant {

// Each '[' becomes a dot and each ']' is dropped, so "a[0][1].b" gives "a.0.1.b". The result is
// never longer than the path, so the one reservation is enough. A path that starts with a bracket
// starts with a dot: "[0]" gives ".0".
std::string dotted_field_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '[') out += '.';
    else if (c != ']') out += c;
  }
  return out;
}

}  // namespace rudivedava::gui::features::assistant

namespace rudivedava::gui::features::assistant::tasks {

Msg lift(Input input) { return task_input(std::move(input)); }

namespace {

using Element = ui::Element<Msg>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Length;

// Danger leaves the switch and shares the final return with any value outside the enum, so an
// unknown tone shows as danger and not as success. tone_icon falls back the same way.
Color tone_colour(const Palette& p, Tone tone) {
  switch (tone) {
    case Tone::Success: return p.ink(p.success);
    case Tone::Warning: return p.ink(p.warning);
    case Tone::Danger: break;
  }
  return p.ink(p.danger);
}

Icon tone_icon(Tone tone) {
  switch (tone) {
    case Tone::Success: return Icon::check_circle;
    case Tone::Warning: return Icon::warning;
    case Tone::Danger: break;
  }
  return Icon::warning_circle;
}

std::unique_ptr<button::Button<Msg>> push(std::string text, std::string label, float vertical, float horizontal,
                                          button::StyleFn look, std::optional<Msg> on_press) {
  return padded_button(std::make_unique<ui::Text<Msg>>(std::move(text), Font{FontFamily::sans, 12}, nullptr),
                       std::move(label), std::nullopt, vertical, horizontal, std::move(look), std::move(on_press));
}

// Past this the calendar has no date for the time.
constexpr std::uint64_t kLastCalendarMs = 185'480'451'503'999'999ull;
constexpr std::int64_t kDaySeconds = 86'400;

// Takes any count of seconds, negative or past a day, and wraps it into one day. The second modulo
// is needed because % keeps the sign in C++: -3600 stays -3600, plus 86400 is 82800, which reads
// "23:00:00".
std::string day_clock(std::int64_t second_of_day) {
  const std::int64_t s = ((second_of_day % kDaySeconds) + kDaySeconds) % kDaySeconds;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// The tail of the log the frame before showed, shared with the paragraph
// that shows it. A log never changes once read, so while the same one
// comes back it is known by its address (alive, so not another log's):
// a redraw neither cuts, counts, copies nor compares its megabyte. A log
// within the bound is its own tail. Views are made on the interface thread.
struct ShownTail {
  // Weak, so a log that had to be cut can be freed once its other owners let go. A log within the
  // bound is also what text points to, and so stays alive until another log is shown.
  std::weak_ptr<const std::string> log;
  std::shared_ptr<const std::string> text;
  std::size_t left_out = 0;
};
const ShownTail& shown_tail(const std::shared_ptr<const std::string>& log) {
  thread_local ShownTail last;
  if (last.text && last.log.lock() == log) return last;
  // This view points into *log, so the tail is copied or shared below while the caller still holds
  // the log.
  const LogTail tail = log_tail(*log);
  last.log = log;
  last.text = tail.text.size() == log->size() ? log : std::make_shared<const std::string>(tail.text);
  last.left_out = tail.left_out;
  return last;
}

}  // namespace

// The one place where buttons of this sheet get their padding, look, reading and press. It returns
// the button itself and not an Element, so a caller can still set an id on it before pushing it.
std::unique_ptr<button::Button<Msg>> padded_button(Element content, std::string label, std::optional<std::string> help,
                                                   float vertical, float horizontal, button::StyleFn look,
                                                   std::optional<Msg> on_press) {
  auto b = std::make_unique<button::Button<Msg>>(std::move(content));
  b->padding = {vertical, horizontal};
  b->style = std::move(look);
  b->label = std::move(label);
  b->description = std::move(help);
  b->on_press = std::move(on_press);
  return b;
}

std::unique_ptr<ui::Linear<Msg>> stack(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}

Element spring() { return std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()); }

Element caption(std::string text) {
  auto c = ui::column<Msg>();
  // The gap of 6 above the heading is part of the caption, so callers add no space of their own.
  // The text is copied into the drawn line first and moved into the reading last; that order must
  // stay.
  c->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(6)));
  c->push(std::make_unique<ui::Text<Msg>>(text, Font{FontFamily::sans, 11, FontWeight::semibold},
                                          [](const Palette& p) { return p.text_secondary; }));
  return accessibility::label::label<Msg>(std::move(c), platform::Role::heading, std::move(text));
}

Element note(std::string text, const Palette& palette) {
  return kit::paragraph<Msg>(std::move(text), 12, palette.text_secondary);
}

Element tone_glyph(Tone tone, const Palette& palette) {
  return icon<Msg>(tone_icon(tone), tone_colour(palette, tone), 12);
}

Element notice_line(std::string text, Tone tone, const Palette& palette) {
  const Color ink = tone_colour(palette, tone);
  auto r = kit::row<Msg>(7);
  r->cross = ui::Align::start;
  r->push(tone_glyph(tone, palette));
  r->push(kit::paragraph<Msg>(std::move(text), 12, ink));
  // One length for each child, in the order they were pushed: the glyph keeps its own width and
  // the text wraps in the rest.
  r->main_lengths = {Length::shrink(), Length::fill()};
  return r;
}

Element check_row(std::string label, bool checked, std::optional<Input> toggle, const Palette& palette) {
  std::optional<Msg> on_toggle;
  if (toggle) on_toggle = lift(std::move(*toggle));
  return pieces::checkbox<Msg>(std::move(label), checked, std::move(on_toggle), palette, style::plain);
}

Element soft_card(Element content, const Palette& palette) {
  auto card = std::make_unique<ui::Container<Msg>>(std::move(content));
  card->width = Length::fill();
  // Filled, without an edge.
  card->padding = 14;
  card->background = palette.surface;
  card->border.radius = 10;
  return card;
}

// Adds the zone's offset to the UTC second of the day and lets day_clock wrap the sum: 23:00:00 is
// 82800, at +7200 it becomes 90000, which reads "01:00:00". Only the time is shown, so a change of
// date leaves no trace. With a context, a time past the calendar counts as midnight before the
// offset is added.
std::string clock_text(const State& state, std::uint64_t unix_ms) {
  const std::uint64_t ms = std::min<std::uint64_t>(unix_ms, std::numeric_limits<std::int64_t>::max());
  const bool dated = ms <= kLastCalendarMs;
  const auto second_of_day = static_cast<std::int64_t>(ms / 1000 % kDaySeconds);
  if (!state.context) return dated ? day_clock(second_of_day) : "—";
  const auto& zone = state.context->zone;
  std::int64_t offset = 0;
  if (zone.is_fixed()) {
    offset = zone.offset_seconds();
    // An offset of a whole day or more is taken as none, so the time then reads in UTC.
    if (offset <= -kDaySeconds || offset >= kDaySeconds) offset = 0;
  } else if (dated) {
    offset = zone.offset_at(static_cast<std::int64_t>(ms));
  }
  return day_clock((dated ? second_of_day : 0) + offset);
}

// The result is not capped: 50 of 40 gives 1.25, and whoever draws it must clamp. A limit of zero
// or less never reaches the division.
double meter_ratio(double used, double limit) {
  if (limit > 0) return used / limit;
  return used > 0 ? 1 : 0;
}

Color meter_colour(const Palette& palette, double ratio) {
  if (ratio >= 1) return palette.ink(palette.danger);
  if (ratio >= 0.8) return palette.ink(palette.warning);
  return palette.ink(palette.accent);
}

Element budget_meter(std::string label, std::string used_text, std::string limit_text, const Palette& palette,
                     double used, double limit) {
  // The raw ratio picks the colour, while the bar uses the clamped share. For 12 of 40 the ratio
  // is 0.3, so the meter has the accent colour and fills 72 of a 240 wide bar. The reading gets
  // used and limit as they came, also when used is above the limit.
  const double ratio = meter_ratio(used, limit);
  const Color colour = meter_colour(palette, ratio);
  // Built before the label is moved into the text below.
  std::string reading = fmt::format("{} {} of {}", label, used_text, limit_text);
  auto top = kit::row<Msg>(6);
  top->push(std::make_unique<ui::Text<Msg>>(std::move(label), Font{FontFamily::sans, 11}, nullptr));
  top->push(spring());
  top->push(kit::text<Msg>(fmt::format("{} / {}", used_text, limit_text), 11, colour));
  top->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  // Drawn, not read: the label around the meter reads its share.
  const float share = static_cast<float>(std::clamp(ratio, 0.0, 1.0));
  auto bar = std::make_unique<ui::Canvas<Msg>>(
      Length::fill(), Length::fixed(4), [colour, share](platform::Renderer& r, const Rect& b, const Theme& theme) {
        const style::ProgressStyle look = style::progress(colour, theme);
        r.fill_rect(b, look.track, look.radius);
        const float filled = b.width * share;
        // A zero share draws no bar at all. The radius is held to half the filled width, so a bar
        // 2 wide is rounded by at most 1.
        if (filled > 0) r.fill_rect({b.x, b.y, filled, b.height}, look.bar, std::min(look.radius, filled / 2));
      });
  auto c = stack(3);
  c->push(std::move(top));
  c->push(std::move(bar));
  return std::make_unique<accessibility::label::Label<Msg>>(
      std::move(c), accessibility::label::Reading{platform::Role::progress_indicator, std::move(reading), std::nullopt,
                                                  std::pair{used, limit}});
}

std::optional<Element> unfinished_view(const State& state, const Palette& palette) {
  if (!state.unfinished) return std::nullopt;
  auto c = stack(8);
  c->push(notice_line(fmt::format("The last assistant task did not finish (Rudivedava stopped at {}).",
                                  clock_text(state, state.unfinished->at_ms)),
                      Tone::Warning, palette));
  c->push(push("View log", "View unfinished assistant task log", 6, 10, style::secondary, lift(input::ViewLog{})));
  return soft_card(std::move(c), palette);
}

// The heading always shows, and without a gathered context or a dataset in its snapshot it stands
// alone. The pointer refers into the state and is used only during this call. The dataset's last
// error goes through the redaction step before it is shown.
Element dataset_summary_view(const State& state, const Palette& palette) {
  auto c = stack(8);
  c->push(caption("Camera dataset"));
  const auto* open = state.context && state.context->snapshot.dataset ? &*state.context->snapshot.dataset : nullptr;
  if (open) {
    c->push(note(fmt::format("{} · {} captures · {} recordings", open->name, format::thousands(open->captures),
                             format::thousands(open->recordings)),
                 palette));
    if (open->last_error) c->push(notice_line(tools::redact::for_output_text(*open->last_error), Tone::Danger, palette));
  }
  return c;
}

// Cuts from the end and then moves the start to a record's edge. With a bound of 6,
// "aaa\nbbbb\ncc\n" (12 bytes) starts at byte 6, inside "bbbb"; the next newline is at 8, so the
// text is "cc\n" and two records are left out. The view points into the log, so the log must
// outlive it.
LogTail log_tail(std::string_view log) {
  if (log.size() <= kLogTailBytes) return {log, 0};
  // The log is longer than the bound here, so this is at least 1 and the look at the byte before
  // it stays in range.
  std::size_t from = log.size() - kLogTailBytes;
  // Start at the first whole record inside the bound; a newest record longer
  // than the bound shows its end, from a character's start.
  if (log[from - 1] != '\n') {
    const std::size_t next = log.find('\n', from);
    if (next != std::string_view::npos && next + 1 < log.size()) {
      from = next + 1;
    } else {
      while (from < log.size() && (static_cast<unsigned char>(log[from]) & 0xC0) == 0x80) ++from;
    }
  }
  const std::string_view before = log.substr(0, from);
  std::size_t left_out = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  if (!before.empty() && before.back() != '\n') ++left_out;  // the record whose end alone shows
  return {log.substr(from), left_out};
}

std::optional<std::string> left_out_note(std::size_t left_out) {
  if (left_out == 0) return std::nullopt;
  if (left_out == 1) return "1 earlier record is not shown.";
  return fmt::format("{} earlier records are not shown.", format::thousands(left_out));
}

Element log_view(const std::shared_ptr<const std::string>& log, const Palette& palette) {
  // One shared empty log for every call without a log, so shown_tail meets the same address each
  // time and keeps its record.
  static const auto none = std::make_shared<const std::string>();
  const ShownTail& tail = shown_tail(log ? log : none);
  auto header = kit::row<Msg>(8);
  header->push(caption("Task log"));
  header->push(spring());
  auto close = push("Close log", "Close assistant task log", 5, 8, style::plain, lift(input::CloseLog{}));
  close->id = ui::named_id("assistant-task-close-log");
  header->push(std::move(close));
  header->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};

  // The paragraph takes shared ownership of the tail, so its text outlives a later change of the
  // per-thread record. The tail reference itself holds only until shown_tail runs again.
  auto text = std::make_unique<ui::Paragraph<Msg>>(tail.text, Font{FontFamily::monospace, 12},
                                                   [](const Palette& p) { return p.text; });
  auto block = std::make_unique<ui::Container<Msg>>(std::move(text));
  block->width = Length::fill();
  block->padding = 8;
  block->background = palette.field;
  block->border.radius = 6;
  auto scroll = std::make_unique<ui::Scrollable<Msg>>(std::move(block));
  scroll->height = Length::fixed(200);

  auto c = stack(8);
  c->push(std::move(header));
  if (auto left = left_out_note(tail.left_out)) c->push(note(std::move(*left), palette));
  c->push(std::move(scroll));
  return soft_card(std::move(c), palette);
}

}  // namespace rudivedava::gui::features::assistant::tasks
