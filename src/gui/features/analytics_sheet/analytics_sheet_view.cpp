/*
 * Builds the tab's elements from the state on each view pass and formats the figures as text. view
 * stacks the header, totals, chart area and camera lines, handing the chart area to chart_grid and
 * history_view. Up to three snapshots meet here and may differ: the latest for the totals and
 * camera lines, the charts' own for the grid and measurements, and the one the history holds.
 * Presses change nothing here; they return as AnalyticsHistory messages for update to apply. The
 * state is const, yet a pass may still write its mutable parts, the bar ids and the measurement
 * lines.
 */
#include "gui/features/analytics_sheet/analytics_sheet_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/report.hpp"
#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/format/format.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::analytics_sheet {

namespace {

namespace history = analytics::history;
namespace an = rudivedava::analytics;
using platform::FontWeight;
using platform::Role;
using ui::Element;
using ui::Length;

// A double, so that sizes and rates divided by it keep their fraction.
constexpr double kMiB = 1'048'576.0;

// Returns the concrete type, not an Element, so the caller can push children before handing it on.
std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}

Element<Msg> muted(std::string t, const Palette& p, float size = 12) {
  return kit::paragraph<Msg>(std::move(t), size, p.text_secondary);
}

// A history row's title: 12-point medium text that wraps as the paragraphs do.
Element<Msg> row_title(std::string t, const Palette& p) {
  // The colour is copied into the closure, which therefore holds no reference to the palette
  // passed in.
  auto e = std::make_unique<ui::Paragraph<Msg>>(
      std::move(t), platform::Font{platform::FontFamily::sans, 12, FontWeight::medium},
      [c = p.text](const Palette&) { return c; });
  e->break_words = true;
  return e;
}

// Gives the content a role and a label for accessibility. Pass an id from the state where the node
// must keep its number from one view pass to the next, and none where nothing refers to it.
Element<Msg> grouped(Element<Msg> content, std::optional<std::uint64_t> id, Role role, std::string label,
                     std::string description = {}) {
  auto g = std::make_unique<accessibility::group::Group<Msg>>(std::move(content), role, std::move(label));
  g->id = id;
  g->description = std::move(description);
  return g;
}

Element<Msg> heading(std::string text, const Palette& p) {
  return grouped(section_heading<Msg>(text, p), std::nullopt, Role::heading, text);
}

// With no message in `press` the button is still built but has nothing to send, which is how the
// ends of the history pages and an up-to-date history are shown. An id is needed where focus has
// to find the button by name.
std::unique_ptr<button::Button<Msg>> small_button(std::string text, std::string label, std::optional<Msg> press,
                                                  std::optional<std::string_view> id) {
  auto b = button::labelled<Msg>(std::move(text), {platform::FontFamily::sans, 12, FontWeight::medium});
  b->padding = {5, 10};
  b->label = std::move(label);
  b->on_press = std::move(press);
  if (id) b->id = ui::named_id(*id);
  return b;
}

Element<Msg> bar(double fraction, Color track, Color fill) {
  // NaN is replaced before the clamp, because std::clamp compares with < and would hand NaN
  // straight back. Other values are held to 0..1, so the fill cannot run past the track.
  const float f = static_cast<float>(std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0));
  // Drawing happens after this function has returned, so the fraction and both colours are
  // captured by value.
  return std::make_unique<ui::Canvas<Msg>>(Length::fill(), Length::fixed(6),
                                           [f, track, fill](platform::Renderer& r, const Rect& b, const Theme&) {
                                             r.fill_rect(b, track, 3);
                                             if (f > 0) r.fill_rect({b.x, b.y, b.width * f, b.height}, fill, 3);
                                           });
}

// Uses two scales: the text gives each camera's share of the sum, while the bar is measured
// against the largest camera. With 300 and 100 bytes the texts read 75% and 25%, and the bars fill
// to 1.0 and about 0.33.
Element<Msg> volume_panel(const State& state, const history::Snapshot& d, float width, const Palette& p) {
  auto c = column(14);
  c->push(grouped(kit::text<Msg>("Camera data volume", 16, p.text), std::nullopt, Role::heading, "Camera data volume"));
  const auto shown = an::chart_cameras(d);
  // Drops the node numbers of cameras no longer shown, so the map does not grow as cameras come
  // and go. A camera that returns later gets a new number.
  std::erase_if(state.bar_ids, [&](const auto& e) {
    return std::none_of(shown.begin(), shown.end(), [&](const auto* cam) { return cam->id == e.first; });
  });
  if (shown.empty()) c->push(muted("No retained cameras", p));
  // Summed as a double, since adding up 64-bit byte counts could wrap.
  double total = 0;
  // Starts at 1, not 0, so the division for the bar is defined even when no camera has sent a
  // byte.
  std::uint64_t top = 1;
  for (const auto* cam : shown) {
    total += static_cast<double>(cam->bytes);
    top = std::max(top, cam->bytes);
  }
  // The fill takes the accent of the program's own palette of this darkness.
  const bool strong = p.text == Color{1, 1, 1, 1} || p.text == Color{0, 0, 0, 1};
  // Text of pure white or pure black picks the strong variant of the chart palette.
  const Palette& own = analytics::chart::chart_palette(p.dark, strong);
  const Color fill = own.ink(own.accent);
  for (const auto* cam : shown) {
    // A camera without a name goes by its id. The label then equals the id, and both the second
    // line and the bracketed id in the group's label are left out.
    const std::string label = cam->name.empty() ? cam->id : cam->name;
    auto row = column(4);
    row->push(kit::paragraph<Msg>(label, 13, p.text));
    if (label != cam->id) row->push(muted(cam->id, p));
    // The cap keeps the sum below 2^64, about 1.845e19: converting a larger double to a 64-bit
    // integer is undefined.
    row->push(muted(volume_text(cam->bytes, static_cast<std::uint64_t>(std::min(total, 1.8e19)), shown.size()), p));
    // A lone camera is its own largest, so its bar would say nothing.
    if (shown.size() >= 2)
      row->push(bar(static_cast<double>(cam->bytes) / static_cast<double>(top), p.surface, fill));
    // The 0 is a placeholder: a real node number is drawn only when the entry is new, so a camera
    // already known keeps its number across view passes.
    auto [at, added] = state.bar_ids.try_emplace(cam->id, 0);
    if (added) at->second = accessibility::next_node_number();
    c->push(grouped(std::move(row), at->second, Role::group,
                    label == cam->id ? fmt::format("Camera data volume: {}", label)
                                     : fmt::format("Camera data volume: {} ({})", label, cam->id)));
  }
  auto box = std::make_unique<ui::Container<Msg>>(std::move(c));
  box->padding = 14;
  box->width = Length::fixed(width);
  box->background = p.background;
  return box;
}

// Shows the picture when it was drawn for the current width, else a placeholder. Both have the
// same size and the same node id, so the grid does not move when one replaces the other.
// `current_width` may be true only while state.charts is set, as the picture is read from it
// unchecked.
Element<Msg> chart_cell(const State& state, std::size_t i, const Layout& current, bool current_width,
                        const Palette& p) {
  const auto w = static_cast<float>(current.chart_width);
  const auto h = static_cast<float>(analytics::chart::kChartHeight);
  const std::string title(analytics::chart::kTitles[i]);
  if (current_width) {
    auto image = std::make_unique<ui::ImageView<Msg>>((*state.charts)[i].picture);
    image->width = Length::fixed(w);
    image->height = Length::fixed(h);
    image->fit = ui::ContentFit::fill;
    auto cell = std::make_unique<ui::Container<Msg>>(std::move(image));
    cell->width = Length::fixed(w);
    cell->height = Length::fixed(h);
    cell->background = p.surface;  // under the picture while it is not drawn
    return grouped(std::move(cell), state.chart_ids[i], Role::image, title, std::string(kChartDescription));
  }
  auto c = ui::column<Msg>();
  c->spacing = 8;
  c->cross = ui::Align::center;
  c->push(kit::text<Msg>(title, 16, p.text));
  c->push(kit::text<Msg>("Updating chart layout…", 12, p.text_secondary));
  auto cell = std::make_unique<ui::Container<Msg>>(std::move(c));
  cell->width = Length::fixed(w);
  cell->height = Length::fixed(h);
  cell->align_x = cell->align_y = ui::Align::center;
  cell->background = p.surface;
  return grouped(std::move(cell), state.chart_ids[i], Role::image, title, std::string(kPlaceholderDescription));
}

// Needs state.charts and state.latest to be set; view checks both before calling.
Element<Msg> chart_grid(const State& state, const Layout& current, const Palette& p) {
  // value_or returns a temporary, which this const reference keeps alive until the function ends.
  const Layout& drawn = state.chart_layout.value_or(current);
  // Only the width is compared. After a change of appearance alone the old pictures stay up until
  // the new ones arrive, rather than giving way to placeholders.
  const bool same = drawn.chart_width == current.chart_width;
  // The volume panel reads the snapshot the charts were drawn from, so the four cells agree with
  // each other even when a later one has come in.
  const history::Snapshot& d = state.chart_snapshot ? *state.chart_snapshot : *state.latest;
  std::array<Element<Msg>, 4> cells{chart_cell(state, 0, current, same, p), chart_cell(state, 1, current, same, p),
                                    chart_cell(state, 2, current, same, p),
                                    volume_panel(state, d, static_cast<float>(current.chart_width), p)};
  auto grid = ui::column<Msg>();
  grid->width = Length::fixed(static_cast<float>(current.width));
  if (current.wide()) {
    grid->spacing = 16;
    // Cells 0 and 1 form the first row, 2 and 3 the second, which puts the volume panel at the
    // bottom right. In a narrow window the same order runs downwards.
    for (std::size_t r = 0; r < 2; ++r) {
      auto row = ui::row<Msg>();
      row->spacing = 16;
      row->push(std::move(cells[2 * r]));
      row->push(std::move(cells[2 * r + 1]));
      grid->push(std::move(row));
    }
  } else {
    grid->spacing = 16;
    for (auto& cell : cells) grid->push(std::move(cell));
  }
  return grid;
}

}  // namespace

// The unit is chosen on the exact integer, before any rounding: 1,536 bytes give "1.5 KiB",
// 1,048,576 give "1.0 MiB" and 1,073,741,824 give "1.00 GiB". There is no plain byte unit, so 0
// reads "0.0 KiB".
std::string size_text(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  return bytes >= 1'073'741'824 ? fmt::format("{:.2f} GiB", b / 1'073'741'824.0)
         : bytes >= 1'048'576   ? fmt::format("{:.1f} MiB", b / kMiB)
                                : fmt::format("{:.1f} KiB", b / 1024.0);
}

std::string volume_text(std::uint64_t bytes, std::uint64_t total, std::size_t shown) {
  const double b = static_cast<double>(bytes);
  const std::string size = size_text(bytes);
  // With one camera or no data a share means nothing, and a total of 0 would be divided by below.
  if (shown < 2 || total == 0) return fmt::format("{} · {} bytes", size, format::thousands(bytes));
  const double share = b / static_cast<double>(total) * 100.0;
  // Keeps rounding from claiming none or all: 1 byte of 1,000 reads "<1%" rather than "0%", and
  // 999 of 1,000 reads ">99%" rather than "100%". A true 0 still reads "0%", and a camera holding
  // the whole total "100%".
  const std::string part = bytes > 0 && share < 1      ? std::string("<1%")
                           : total > bytes && share > 99 ? std::string(">99%")
                                                         : fmt::format("{:.0f}%", share);
  return fmt::format("{} · {} of shown · {} bytes", size, part, format::thousands(bytes));
}

std::string totals_line(const history::Snapshot& s) {
  // A session's payload runs to gigabytes: "21296.4 MiB" reads as a wall of digits.
  return fmt::format("{} frames acquired · {} payload", format::thousands(s.totals.frames), size_text(s.totals.bytes));
}

// The percentage is of the frames acquired and missed together: 990 acquired and 10 missed give
// 1.00%.
std::string missed_line(const history::Snapshot& s) {
  const std::uint64_t acquired = s.totals.frames, missed = s.totals.lost;
  // The sum stops at the largest 64-bit value instead of wrapping to a small one, which would
  // inflate the percentage.
  const std::uint64_t sum = missed > std::numeric_limits<std::uint64_t>::max() - acquired
                                ? std::numeric_limits<std::uint64_t>::max()
                                : acquired + missed;
  const double percent = sum == 0 ? 0.0 : static_cast<double>(missed) / static_cast<double>(sum) * 100.0;
  // Times that are equal or run backwards count as 0 seconds, since the unsigned subtraction would
  // otherwise wrap. 3,725,000 ms become 3,725 s, shown as 01:02:05; hours are not folded into
  // days, so they can pass 24.
  const std::uint64_t seconds = s.collected_at_ms > s.started_at_ms ? (s.collected_at_ms - s.started_at_ms) / 1000 : 0;
  return fmt::format("{} missed frames ({:.2f}%) · session {:02}:{:02}:{:02}", format::thousands(missed), percent,
                     seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// A stale camera reads as waiting even when it is also marked as streaming, because stale is
// tested first.
std::string camera_status(const an::CameraAnalytics& c) {
  return fmt::format("{} ({}) · {:.1f} fps · {:.2f} MiB/s · {:.2f}% missed{}", c.name, c.id, c.fps,
                     c.bytes_per_second / kMiB, c.lost_percent,
                     c.stale ? " · waiting for worker" : c.streaming ? " · streaming" : " · idle");
}

// `charts` is the snapshot the measurements describe, and it moves on as loads arrive. The rows
// below the toggle come from state.snapshot, which stays put until the user asks for an update.
Element<Msg> history_view(const history::State& state, const history::Snapshot& charts,
                          const std::vector<std::string>& measurements, const Palette& p) {
  auto out = column(12);
  {
    auto m = column(6);
    m->push(heading("Chart measurements", p));
    for (const auto& line : measurements) m->push(muted(line, p));
    out->push(grouped(std::move(m), state.measurements_id, Role::group, "Chart measurements"));
  }
  // The held snapshot doubles as the open flag: there is no separate one to keep in step.
  const bool held = state.snapshot != nullptr;
  {
    auto r = kit::row<Msg>(6);
    r->push(icon<Msg>(held ? Icon::caret_down : Icon::caret_right, p.text_secondary, 11));
    const std::string text = held ? "Hide history data" : "Show history data";
    r->push(kit::text<Msg>(text, 13, p.text));
    auto b = std::make_unique<button::Button<Msg>>(std::move(r));
    b->padding = {5, 10};
    b->role = Role::disclosure;
    b->expanded = held;
    b->label = text;
    b->id = ui::named_id(history::kToggleId);
    b->on_press = AnalyticsHistory{{history::Input::Kind::toggle, 0}};
    out->push(std::move(b));
  }
  // Past this point state.snapshot is known to be set.
  if (!held) return out;
  const history::Snapshot& s = *state.snapshot;
  const history::Shown shown = history::shown(state);
  auto snap = column(10);
  snap->push(heading("History snapshot", p));
  snap->push(muted(fmt::format("Snapshot as of {}. These rows stay fixed while the chart and its measurement summary "
                               "update. Use Update history to load the latest report.",
                               history::timestamp_text(s.collected_at_ms)),
                   p));
  // Any difference in collection time counts as newer. The same snapshot drawn again for another
  // layout keeps its time, so it does not offer an update.
  const bool newer = charts.collected_at_ms != s.collected_at_ms;
  snap->push(small_button(
      "Update history", "Update history",
      newer ? std::optional<Msg>(AnalyticsHistory{{history::Input::Kind::update, 0}}) : std::nullopt, std::nullopt));
  {
    auto inner = column(10);
    auto axes = column(6);
    axes->push(heading("Axes and aggregation", p));
    for (auto& line : history::axes_lines(s)) axes->push(muted(std::move(line), p));
    axes->push(muted(history::cameras_line(s), p));
    const auto cameras = an::chart_cameras(s);
    history::keep_cameras(state, cameras);
    for (const auto* c : cameras)
      axes->push(grouped(muted(history::camera_line(*c), p), history::camera_id(state, c->id), Role::group,
                         fmt::format("Camera data volume {}", c->id)));
    inner->push(grouped(std::move(axes), state.axes_id, Role::group, "Axes and aggregation"));
    if (newer) inner->push(muted("A newer report is available. The displayed snapshot has not changed.", p));
    if (s.truncated)
      inner->push(muted("This snapshot reached the history limit. Only the retained portion is available; it does not "
                        "cover the whole session.",
                        p));
    snap->push(std::move(inner));
  }
  if (shown.points == 0) {
    snap->push(muted("No retained history points are available in this snapshot.", p));
  } else {
    auto list = std::make_unique<pick_list::Dropdown<history::Page, Msg>>();
    std::vector<history::Page> pages;
    // The list stops at 100,000 entries to bound what is built here. Previous and Next go by the
    // real page count, not by this limit.
    for (std::uint64_t i = 0; i < shown.pages && i < 100'000; ++i) pages.push_back({i, shown.pages});
    list->options = std::make_shared<const std::vector<history::Page>>(std::move(pages));
    list->selected = history::Page{shown.page, shown.pages};
    list->on_select = std::make_shared<std::function<Msg(const history::Page&)>>([](const history::Page& page) {
      return AnalyticsHistory{{history::Input::Kind::page, page.index}};
    });
    list->label = "History page";
    list->id = ui::named_id(history::kPageId);
    list->text_size = 12;
    snap->push(std::move(list));
    auto nav = kit::row<Msg>(6);
    nav->width = Length::fill();
    nav->push(small_button(
        "Previous", "Previous history page",
        shown.page > 0 ? std::optional<Msg>(AnalyticsHistory{{history::Input::Kind::previous, 0}}) : std::nullopt,
        history::kPreviousId));
    // The filling space takes the slack and pushes Next to the far edge.
    nav->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
    // Page indexes start at 0: with 3 pages, index 2 is the last, since 2 + 1 < 3 is false, and
    // the button gets no message.
    nav->push(small_button("Next", "Next history page",
                           shown.page + 1 < shown.pages
                               ? std::optional<Msg>(AnalyticsHistory{{history::Input::Kind::next, 0}})
                               : std::nullopt,
                           history::kNextId));
    // One length for each of the three children, in the order they were pushed; a child added
    // above needs its own entry here.
    nav->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
    snap->push(std::move(nav));
    snap->push(muted(history::range_line(shown), p));
    auto rows = column(12);
    // The range is half open and indexes s.points directly, so `shown` must come from the same
    // state as `s`.
    for (std::uint64_t i = shown.first; i < shown.end; ++i) {
      auto texts = history::row_texts(s, i);
      auto row = column(4);
      row->push(row_title(std::move(texts.title), p));
      row->push(muted(std::move(texts.rates), p));
      row->push(muted(std::move(texts.totals), p));
      // The row's id is looked up by the point's timestamp, not by its position on the page.
      rows->push(grouped(std::move(row), history::point_id(state, s.points[i].timestamp_ms), Role::group,
                         std::move(texts.label)));
    }
    snap->push(std::move(rows));
  }
  out->push(grouped(std::move(snap), state.snapshot_id, Role::group, "History snapshot"));
  return out;
}

// Before the first successful load there is just the header, a loading line or the error, and the
// note. After that a failed load removes nothing: the error appears in the header and the last
// good figures stay below it.
Element<Msg> view(const State& state, const Layout& current, const Palette& p) {
  auto out = column(14);
  {
    auto header = column(14);
    header->push(kit::text<Msg>("All cameras · current capture session", 13, p.text, FontWeight::medium));
    header->push(muted("History covers at most the last 24 hours. Session totals include earlier activity and "
                       "reconnects. Updates every 5 seconds.",
                       p));
    if (state.error) header->push(section<Msg>(fmt::format("Analytics unavailable: {}", *state.error), p));
    out->push(std::move(header));
  }
  // A lambda because both ways out of the function end with this text, and each needs an element
  // of its own.
  const auto note = [&p] {
    return muted("Missed frames were lost on the camera link or in the camera's worker. Preview frames the workbench "
                 "skipped are not counted; captures and recordings still received them. Payload is acquired image "
                 "data before encoding.",
                 p);
  };
  if (!state.latest) {
    if (!state.error)
      out->push(grouped(muted("Loading session analytics…", p, 13), std::nullopt, Role::status,
                        "Loading session analytics…"));
    out->push(note());
    return out;
  }
  const history::Snapshot& latest = *state.latest;
  {
    auto totals = column(14);
    auto lines = column(7);
    lines->push(kit::paragraph<Msg>(totals_line(latest), 13, p.text));
    lines->push(muted(missed_line(latest), p));
    auto card = std::make_unique<ui::Container<Msg>>(std::move(lines));
    card->padding = 14;
    card->width = Length::fill();
    card->background = p.surface;
    card->border.radius = 6;
    totals->push(grouped(std::move(card), std::nullopt, Role::group, "Session totals"));
    if (latest.totals.frames == 0)
      totals->push(muted("Start a stream or save a capture to see acquisition activity here.", p, 13));
    if (latest.truncated)
      totals->push(
          kit::paragraph<Msg>("The history limit was reached. The chart shows the retained portion of this session.",
                              12, p.ink(p.warning)));
    if (state.error) totals->push(muted("Showing the last successful update.", p));
    out->push(std::move(totals));
  }
  {
    auto area = column(0);
    // Compares pointers, not contents. They differ when a load was answered after the layout had
    // changed: its snapshot became the latest, but its charts were dropped and the older ones
    // kept.
    if (state.charts && state.chart_snapshot && state.chart_snapshot != state.latest) {
      area->push(muted(fmt::format("Chart is updating. Showing measurements from {}.",
                                   history::timestamp_text(state.chart_snapshot->collected_at_ms)),
                       p));
      area->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(14)));
    }
    // There can be a latest snapshot without charts, when the first answer was drawn for a layout
    // no longer in force. The history below still shows, reading the latest instead.
    if (state.charts) area->push(chart_grid(state, current, p));
    area->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(14)));
    // The source is the charts' snapshot or else the latest, and the latest was checked above, so
    // there is one to dereference.
    area->push(history_view(state.history, *source_snapshot(state), measurement_lines(state), p));
    out->push(std::move(area));
  }
  // Read from the latest snapshot, so these lines can be ahead of the volume panel while the
  // charts catch up.
  for (const auto& c : latest.cameras) out->push(muted(camera_status(c), p));
  out->push(note());
  return out;
}

}  // namespace rudivedava::gui::features::analytics_sheet
