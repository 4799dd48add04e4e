/*
 * Builds two element trees from plain models: the toolbar, and the activity drawer with its header
 * and scrolling list. Nothing here changes state; a press only carries a message, and the next
 * look comes from a new model. The toolbar's Activity button and the drawer's close button send
 * the same toggle, so both depend on the model saying whether the drawer is open. Rows that
 * stretch pair their children with `main_lengths` by position, so adding or reordering a child
 * means changing that list too.
 */
#include "gui/features/layout/view.hpp"

#include "gui/button/button.hpp"
#include "gui/capture/capture.hpp"
#include "gui/elements/elements.hpp"
#include "gui/stage/layout.hpp"
#include "gui/style/views.hpp"
#include "gui/ui/scrollable.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::features::layout {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// The activity rows' time cells keep their accessibility node across passes.
constexpr std::uint64_t kActivityNodes = std::uint64_t{0xAC7} << 48;

// The colour is captured by value, so the closure holds no reference to this call's parameter and
// ignores the palette it is handed.
Element<Message> label(std::string t, float size, Color color, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight},
                                             [color](const Palette&) { return color; });
}

// Takes the spare width of a row, pushing what follows to the far end; it adds no height.
Element<Message> fill_space() { return std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(0)); }

// With no `on_press` the button is still built but carries no message, which is how Capture
// appears while `capture_free` is false.
std::unique_ptr<button::Button<Message>> bar_button(std::string text, std::optional<Message> on_press,
                                                    bool selected = false) {
  auto b = button::labelled<Message>(std::move(text), Font{FontFamily::sans, 13});
  b->on_press = std::move(on_press);
  b->padding = 6;
  b->selected = selected;
  b->style = style::neutral;
  return b;
}

Message toggle_activity() { return msg::Layout{ToggleActivity{}}; }

}  // namespace

// Children run sidebar toggle, capture, optional Capture All, spacer, Activity. The optional
// button shifts the later positions, so the lengths are worked out after the row is filled.
ui::Element<Message> toolbar(const ToolbarModel& m, const Palette& palette) {
  auto row = ui::row<Message>();
  row->spacing = 8;
  row->padding = 6;
  row->cross = ui::Align::center;
  row->width = Length::fill();
  row->push(capture::sidebar_toggle(m.sidebar_shown, palette));
  auto capture = bar_button(m.scanner ? "Scan" : "Capture",
                            m.capture_free ? std::optional<Message>(msg::CapturePanel{features::capture_panel::CaptureAndSave{}}) : std::nullopt);
  capture->id = ui::named_id("toolbar-capture");
  row->push(std::move(capture));
  if (m.capture_all) row->push(bar_button("Capture All", Message(msg::CapturePanel{features::capture_panel::CaptureAll{}})));
  row->push(fill_space());
  auto activity = bar_button("Activity", toggle_activity(), m.activity_open);
  // A warning or error in the log the panel has not shown yet.
  if (m.alert && !m.activity_open) {
    // Any level other than error takes the warning colour and wording.
    const bool error = *m.alert == notice::Level::error;
    auto content = ui::row<Message>();
    content->spacing = 5;
    content->cross = ui::Align::center;
    content->push(label("Activity", 13, palette.text));
    content->push(icon(Icon::warning_circle, palette.ink(error ? palette.danger : palette.warning), 12));
    // Replaces the plain text `bar_button` made, which is why "Activity" is pushed again beside
    // the icon; the press message and selection stay as set.
    activity->content = std::move(content);
    activity->description = error ? "The session log has a new error" : "The session log has a new warning";
  }
  activity->id = ui::named_id("toolbar-activity");
  row->push(tip(std::move(activity), m.activity_open ? "Hide the session's activity" : "Show the session's activity"));
  // One length per child, with the spacer always second to last: four children put the fill at
  // index 2, five with Capture All at index 3.
  std::vector<Length> lengths(4 + (m.capture_all ? 1 : 0), Length::shrink());
  lengths[lengths.size() - 2] = Length::fill();
  row->main_lengths = std::move(lengths);
  auto bar = std::make_unique<ui::Container<Message>>(std::move(row));
  bar->width = Length::fill();
  bar->height = Length::fixed(gui::stage::kToolbarHeight - 1);  // with the rule above it, the toolbar's height
  bar->align_y = ui::Align::center;
  bar->background = palette.surface;
  bar->border = {palette.separator, 0, 0};
  auto col = ui::column<Message>();
  col->width = Length::fill();
  auto rule = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;
  col->push(std::move(rule));
  col->push(std::move(bar));
  return col;
}

// Lays out one cell per entry in model order, then stacks a rule, a header and the scrolling list.
// Only the list gives way when height is short, so the header's buttons stay in view.
ui::Element<Message> activity_panel(const ActivityModel& m, const Palette& palette) {
  auto list = ui::column<Message>();
  list->width = Length::fill();
  list->spacing = 2;
  for (const auto& a : m.lines) {
    auto line = ui::row<Message>();
    line->spacing = 8;
    line->cross = ui::Align::start;
    // The prefix sits in the top 16 bits, so ids below 2^48 leave it intact and stay distinct: id
    // 5 gives 0x0AC7000000000005.
    line->push(time_format::log_line_view<Message>(a.time, palette, kActivityNodes | a.id));
    auto words = ui::column<Message>();
    words->spacing = 1;
    words->push(label(a.head, 12, palette.text, FontWeight::medium));
    words->push(label(a.state, 11, a.failed ? palette.danger : palette.text_secondary));
    if (a.detail)
      words->push(std::make_unique<ui::Paragraph<Message>>(*a.detail, Font{FontFamily::sans, 11},
                                                           [c = palette.text_secondary](const Palette&) { return c; }));
    line->push(std::move(words));
    auto cell = std::make_unique<ui::Container<Message>>(std::move(line));
    cell->width = Length::fill();
    cell->padding = 4;
    if (a.marked) cell->background = palette.selection;
    list->push(std::move(cell));
  }
  // An empty model still gets one line of text, so the drawer is not blank.
  if (m.lines.empty()) list->push(label("Nothing has happened in this session yet.", 12, palette.text_secondary));
  auto scroll = std::make_unique<ui::Scrollable<Message>>(std::move(list));
  scroll->id = ui::named_id("activity-list");
  auto header = ui::row<Message>();
  header->width = Length::fill();
  header->cross = ui::Align::center;
  header->push(label("Activity", 13, palette.text, FontWeight::semibold));
  header->push(fill_space());
  auto copy = button::labelled<Message>(m.copied ? "Copied" : "Copy log", Font{FontFamily::sans, 12, FontWeight::medium});
  // Stays the same while the visible text switches between "Copy log" and "Copied".
  copy->label = "Copy activity log";
  copy->padding = 5;
  copy->style = style::emphasis;
  copy->on_press = Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyActivityLog{}});
  copy->id = ui::named_id("activity-copy-log");
  header->push(std::move(copy));
  auto close = std::make_unique<button::Button<Message>>(icon(Icon::x, palette.text_secondary, 12));
  close->label = "Close Activity";
  close->padding = 3;
  close->style = style::plain;
  // A toggle serves as close here because this button exists only inside the drawer.
  close->on_press = toggle_activity();
  header->push(std::move(close));
  header->spacing = 8;
  // Matches title, spacer, copy and close in that order; the fill belongs to the spacer and keeps
  // both buttons at the right edge.
  header->main_lengths = {Length::shrink(), Length::fill(), Length::shrink(), Length::shrink()};
  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->height = Length::fill();
  col->spacing = 6;
  col->padding = 10;
  col->push(std::move(header));
  col->push(std::move(scroll));
  // The header keeps its own height and the scrollable gets the rest, which bounds the list so
  // that long content scrolls.
  col->main_lengths = {Length::shrink(), Length::fill()};
  auto panel = std::make_unique<ui::Container<Message>>(std::move(col));
  panel->width = Length::fill();
  panel->height = Length::fill();
  panel->background = palette.background;
  auto framed = ui::column<Message>();
  framed->width = Length::fill();
  framed->height = Length::fill();
  auto rule = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;
  framed->push(std::move(rule));
  framed->push(std::move(panel));
  // The rule keeps its one unit of height and the panel fills what remains below it.
  framed->main_lengths = {Length::shrink(), Length::fill()};
  return framed;
}

}  // namespace rudivedava::gui::features::layout
