/*
 * Builds the activity drawer: a header with Copy log over one scrolling list, the log lines first
 * and the session's commands after them. activity_model gathers what the list reads into a value
 * of its own, log_line and command_line turn one entry into texts, and activity_panel makes a row
 * from them only when the list asks for it. Each row is kept under a key of everything it shows,
 * so a value newly drawn in a row must also join its key. The model must hold one log key for each
 * log entry, as both are read by the same index.
 */
#include "gui/features/layout/layout_view.hpp"

#include <limits>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/features/activity_log/activity_log.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/lazy.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::layout {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// The activity rows keep their accessibility nodes across passes: each node
// number is the row's key (a command's id, a log line's key) under a tag
// of its own, so a row that stays keeps its nodes and a row gone leaves
// nothing behind to forget.
constexpr std::uint64_t kActivityNodes = std::uint64_t{0xAC7} << 48;  // a command's time cell
// On the group around a command's row, and on the row's place in the list.
constexpr std::uint64_t kCommandNodes = std::uint64_t{0xAC8} << 48;
constexpr std::uint64_t kCommandHeadingNodes = std::uint64_t{0xAC9} << 48;
constexpr std::uint64_t kLogNodes = std::uint64_t{0xACA} << 48;  // a log line's time cell
constexpr std::uint64_t kLogHeadingNodes = std::uint64_t{0xACB} << 48;
// The low 48 bits. Masking a key with it keeps a large key from spilling into the tag above and
// landing among another kind's nodes.
constexpr std::uint64_t kNodeBits = (std::uint64_t{1} << 48) - 1;

// Takes the width left over in the header, which pushes Copy log to the far edge.
Element<Msg> fill_space() { return std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(0)); }

}  // namespace

ActivityModel activity_model(session::log::LogList logs, std::shared_ptr<const std::vector<std::uint64_t>> log_keys,
                             std::shared_ptr<const std::vector<session::activity::SessionActivity>> commands,
                             std::vector<std::pair<std::string, std::string>> cameras, const activity_log::Own& own,
                             std::optional<std::string> marked_camera) {
  ActivityModel m;
  // Keys given by the caller are used only when their count matches: 199 keys for 200 entries are
  // worked out again, since log_line indexes them unchecked. This has to come before logs is moved
  // from.
  if (!log_keys || log_keys->size() != logs.size())
    log_keys = std::make_shared<const std::vector<std::uint64_t>>(activity_log::line_keys(logs.entries()));
  m.logs = std::move(logs);
  m.log_keys = std::move(log_keys);
  // A null list becomes an empty one, so the model's commands can be read without a test.
  m.commands = commands ? std::move(commands) : std::make_shared<const std::vector<session::activity::SessionActivity>>();
  m.cameras = std::move(cameras);
  // The actor names and agents are copied, so the model does not depend on how long own lives.
  // With no agents given, the model's set stays empty.
  m.own_actor = std::string(own.actor_id);
  m.launch_actor = std::string(own.launch_id);
  if (own.agents) m.agents = *own.agents;
  m.marked_camera = std::move(marked_camera);
  return m;
}

ActivityModel activity_model(const session::SessionSnapshot& snapshot,
                             std::vector<std::pair<std::string, std::string>> cameras, const activity_log::Own& own,
                             std::optional<std::string> marked_camera) {
  // Passing no keys has them worked out from the entries, and the snapshot's activity is copied,
  // so each call costs a pass over both lists.
  return activity_model(snapshot.logs, nullptr,
                        std::make_shared<const std::vector<session::activity::SessionActivity>>(snapshot.activity),
                        std::move(cameras), own, std::move(marked_camera));
}

// The index must be below the number of entries. The time is shown at the offset recorded with the
// entry, and camera secrets are taken out of the message before it reaches the view.
LogLine log_line(const ActivityModel& m, std::size_t i) {
  const auto& e = m.logs.entries()[i];
  return {time_format::recorded_text(e.timestamp.unix_ms, e.timestamp.utc_offset_seconds),
          notice::level_from_log(e.level), activity_log::hide_camera_secret(e.message, std::nullopt), (*m.log_keys)[i]};
}

namespace {

// A command shows when it was submitted until it has finished, then when it finished; its time,
// and so its date heading, can change while it is listed.
time_format::TimeTexts command_time(const session::activity::SessionActivity& a) {
  const std::uint64_t at = a.finished_at_ms.value_or(a.submitted_at_ms);
  // Past the signed range the time counts as negative: no time at all.
  std::optional<time_format::TimeTexts> texts;
  // Checked before the cast, since a value of 2^63 or more would come out negative. Such a value
  // ends in the same placeholder as one that format_local gives no text for.
  if (at <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    texts = time_format::format_local(static_cast<std::int64_t>(at));
  return texts ? std::move(*texts) : time_format::timestamp_text();
}

}  // namespace

CommandLine command_line(const ActivityModel& m, std::size_t i) {
  const auto& a = (*m.commands)[i];
  CommandLine line;
  line.id = a.id;
  line.time = command_time(a);
  line.look = activity_log::look_of(a);
  std::string camera;
  if (a.camera) {
    // A camera missing from the list is still shown, with no name passed to shown_camera. A
    // command without a camera skips this and leaves the text empty.
    const auto known = std::find_if(m.cameras.begin(), m.cameras.end(), [&](const auto& c) { return c.first == *a.camera; });
    camera = activity_log::shown_camera(*a.camera, known == m.cameras.end() ? std::nullopt
                                                                            : std::optional<std::string>(known->second));
  }
  line.title = activity_log::row_title(a, camera, {m.own_actor, &m.agents, m.launch_actor});
  line.description = activity_log::row_description(a);
  // The detail is read without a test of its own: this relies on shows_detail being true only when
  // there is one.
  if (activity_log::shows_detail(a)) line.detail = activity_log::hide_camera_secret(*a.detail, a.camera);
  // The first test matters: with no marked camera, a command that has no camera either would
  // compare equal and be marked.
  line.marked = m.marked_camera && a.camera == m.marked_camera;
  return line;
}

ui::Element<Msg> activity_log_note(ui::Element<Msg> row, const std::optional<std::string>& heading,
                                   std::string_view section, std::uint64_t node, const Palette& palette) {
  // Without a heading the row goes back unwrapped, and the node number is not used.
  if (!heading) return row;
  const std::string text = fmt::format("{} \u00B7 {}", section, *heading);
  // The colour is fixed when the text is built and the palette handed in at drawing is ignored, so
  // a new palette needs a newly built row.
  auto words = std::make_unique<ui::Text<Msg>>(text, Font{FontFamily::sans, 11, FontWeight::semibold},
                                               [c = palette.text_secondary](const Palette&) { return c; });
  words->line_height = 1.3f;
  auto title = std::make_unique<accessibility::label::Label<Msg>>(
      std::move(words), accessibility::label::Reading{platform::Role::heading, text,
                                                      "Dates use your current time zone. Entries are shown in their "
                                                      "recorded order.",
                                                      {}});
  title->id = node;
  auto col = ui::column<Msg>();
  col->width = Length::fill();
  col->spacing = 3;
  col->push(std::move(title));
  col->push(std::move(row));
  return col;
}

namespace {

// The marks' inks of a palette: each is a search over every surface, so
// they are worked out once for as long as the palette stays the same.
struct Inks {
  Color danger, warning, success;
};
// The result refers into a list that a later call may grow or clear, so copy it before asking for
// another palette. The list belongs to one thread and needs no lock.
const Inks& inks_of(const Palette& p) {
  struct Kept {
    Color background, text, danger, warning, success;
    bool dark = false;
    Inks inks;
    // These fields stand for the whole palette: if ink came to depend on another one, it would
    // have to be kept and compared here, or old inks would be returned.
    bool same(const Palette& q) const {
      return dark == q.dark && background == q.background && text == q.text && danger == q.danger &&
             warning == q.warning && success == q.success;
    }
  };
  thread_local std::vector<Kept> kept;
  for (const auto& k : kept)
    if (k.same(p)) return k.inks;
  // The seventeenth different palette empties the list and starts again, which bounds it while
  // colours keep changing.
  if (kept.size() >= 16) kept.clear();
  kept.push_back({p.background, p.text, p.danger, p.warning, p.success, p.dark,
                  {p.ink(p.danger), p.ink(p.warning), p.ink(p.success)}});
  return kept.back().inks;
}

}  // namespace

ui::Element<Msg> activity_panel(const ActivityModel& m, const Palette& palette) {
  // A copy, both because the kept entry may go and because the row builders below carry it with
  // them.
  const Inks inks = inks_of(palette);
  const auto text = [](std::string t, platform::FontFamily family, float size, Color colour,
                       FontWeight weight = FontWeight::regular) {
    auto e = std::make_unique<ui::Text<Msg>>(std::move(t), Font{family, size, weight},
                                             [colour](const Palette&) { return colour; });
    e->line_height = 1.3f;
    return e;
  };
  // The mark's box keeps the texts after it aligned whether or not there is a mark.
  const auto mark_box = [](Element<Msg> mark) {
    // A null mark becomes an empty space in a box of the same size. The height is one line of the
    // row's text, 11 × 1.3 = 14.3, so the mark centres on the first line even when the text wraps.
    auto box = std::make_unique<ui::Container<Msg>>(
        mark ? std::move(mark) : std::make_unique<ui::Space<Msg>>(Length::fixed(0), Length::fixed(0)));
    box->width = Length::fixed(11);
    box->height = Length::fixed(14.3f);
    box->align_x = box->align_y = ui::Align::center;
    return box;
  };
  // The date heading goes above the first row and every row of a new day.
  const auto heading_for = [](const time_format::TimeTexts& t, const std::optional<time_format::TimeTexts>& before) {
    // Only the row just before is compared. For days 4, 4, 5 the headings stand above the first
    // and third rows; if the clock went back to day 4, a fourth row would get one again.
    return !before || t.day != before->day ? std::optional<std::string>(t.date) : std::nullopt;
  };
  // Each row is kept while what it shows stays (its key is everything it
  // reads, colours included), so a pass lays out and draws only rows that
  // changed or came into view.
  const auto log_row = [=](const ActivityModel& model, std::size_t i) -> Element<Msg> {
    // The list calls this for rows as they come into view, which may be after activity_panel has
    // returned; the lambda therefore holds its own copies of the palette and inks.
    LogLine l = log_line(model, i);
    std::optional<time_format::TimeTexts> before;
    if (i > 0) {
      // Only the previous entry's time is needed, so its message is not prepared again.
      const auto& e = model.logs.entries()[i - 1];
      before = time_format::recorded_text(e.timestamp.unix_ms, e.timestamp.utc_offset_seconds);
    }
    auto heading = heading_for(l.time, before);
    const Color colour = l.level == notice::Level::error     ? inks.danger
                         : l.level == notice::Level::warning ? inks.warning
                                                             : palette.text;
    // The heading is part of the key because it depends on the row before: when older lines drop
    // off, a row that becomes the first gains a heading though its own entry is unchanged. The key
    // is taken before l and heading are moved into the builder.
    const std::uint64_t key = ui::key_of("log", l.time.time, l.time.detail, l.level, l.message, l.key, heading, colour,
                                         palette.text_secondary);
    return ui::lazy<Msg>(key, [=, l = std::move(l), heading = std::move(heading)] {
      const std::uint64_t node = kLogNodes | (l.key & kNodeBits);
      auto row = kit::row<Msg>(6);
      row->cross = ui::Align::start;
      row->push(time_format::log_line_view<Msg>(l.time, palette, node));
      // An info line gets no icon but still passes through mark_box, so its message starts at the
      // same place as the others.
      row->push(mark_box(
          l.level == notice::Level::info
              ? nullptr
              : icon<Msg>(l.level == notice::Level::error ? Icon::warning_circle : Icon::warning, colour, 11)));
      row->push(text(l.message, FontFamily::monospace, 11, colour));
      return activity_log_note(std::move(row), heading, "Diagnostics", kLogHeadingNodes | (l.key & kNodeBits), palette);
    });
  };
  const auto command_row = [=](const ActivityModel& model, std::size_t i) -> Element<Msg> {
    CommandLine c = command_line(model, i);
    // The first command has no row before it, so it gets a date heading even when the last log
    // line above is of the same day.
    const std::optional<time_format::TimeTexts> before =
        i == 0 ? std::nullopt : std::optional(command_time((*model.commands)[i - 1]));
    auto heading = heading_for(c.time, before);
    // Rows that are not running use phase 0, so a step of the spinner from 3 to 4 changes the key
    // of the running rows only and leaves the others as they are.
    const std::uint8_t phase = c.look == activity_log::Look::running ? model.spinner_phase : 0;
    // The colours listed are those the builder below reads. Warning is left out because no look of
    // a command uses it.
    const std::uint64_t key =
        ui::key_of("command", c.id, c.time.time, c.time.detail, c.look, c.title, c.description, c.detail, c.marked,
                   heading, phase, palette.text, palette.text_secondary, palette.accent_text, palette.selection, inks.success,
                   inks.danger);
    return ui::lazy<Msg>(key, [=, c = std::move(c), heading = std::move(heading)] {
      Element<Msg> mark;
      Color title_colour = palette.text;
      switch (c.look) {
        case activity_log::Look::queued: {
          auto ring = std::make_unique<ui::Container<Msg>>(
              std::make_unique<ui::Space<Msg>>(Length::fixed(5), Length::fixed(5)));
          // The radius is half of the 5 unit space inside, which rounds the box into a ring.
          ring->border = {palette.text_secondary, 1, 2.5f};
          mark = std::move(ring);
          title_colour = palette.text_secondary;
          break;
        }
        case activity_log::Look::running:
          mark = spinner<Msg>(11, palette.accent_text, phase);
          title_colour = palette.accent_text;
          break;
        // A finished command keeps the plain text colour for its title; only its mark is coloured.
        case activity_log::Look::done: mark = icon<Msg>(Icon::check_circle, inks.success, 11); break;
        case activity_log::Look::failed:
          title_colour = inks.danger;
          mark = icon<Msg>(Icon::warning_circle, title_colour, 11);
          break;
      }
      auto words = ui::column<Msg>();
      words->spacing = 2;
      words->push(text(c.title, FontFamily::sans, 11, title_colour));
      if (c.detail)
        words->push(
            std::make_unique<ui::Paragraph<Msg>>(*c.detail, Font{FontFamily::monospace, 11},
                                                 [col = palette.text_secondary](const Palette&) { return col; }));
      auto row = kit::row<Msg>(6);
      row->cross = ui::Align::start;
      row->push(time_format::log_line_view<Msg>(c.time, palette, kActivityNodes | c.id));
      // The description is not written in the row: it is the tip of the mark, which has its box in
      // every state.
      row->push(tip<Msg>(mark_box(std::move(mark)), c.description));
      row->push(std::move(words));
      auto cell = std::make_unique<ui::Container<Msg>>(std::move(row));
      cell->width = Length::fill();
      if (c.marked) cell->background = palette.selection;
      auto group = std::make_unique<accessibility::group::Group<Msg>>(std::move(cell), platform::Role::group,
                                                                      fmt::format("Command {}", c.id));
      // The same number as this command's entry in the list of rows below; the two must be changed
      // together.
      group->id = kCommandNodes | (c.id & kNodeBits);
      return activity_log_note(std::move(group), heading, "Command updates", kCommandHeadingNodes | (c.id & kNodeBits),
                               palette);
    });
  };
  Element<Msg> body;
  // A model filled in without activity_model may have no command list, so it is tested here;
  // command_row reads it only when the count is above zero.
  const std::size_t lines = m.logs.size(), commands = m.commands ? m.commands->size() : 0;
  if (lines == 0 && commands == 0) {
    body = text("CLI, API and GUI actions will appear here, with their progress and results.", FontFamily::sans, 12,
                palette.text_secondary);
  } else {
    // Only the rows in view are made; the others stand as room.
    std::vector<ui::LazyColumn<Msg>::Row> rows;
    rows.reserve(lines + commands);
    for (std::size_t i = 0; i < lines; ++i)
      rows.push_back({kLogNodes | ((*m.log_keys)[i] & kNodeBits), i ? 3.0f : 0.0f, false});
    // Asks whether any row came before, not whether i is 0: the first command gets the 3 unit gap
    // after log lines and none when it opens the list.
    for (std::size_t i = 0; i < commands; ++i)
      rows.push_back({kCommandNodes | ((*m.commands)[i].id & kNodeBits), rows.empty() ? 0.0f : 3.0f, false});
    // One shared copy serves every row made later, so the list does not refer to the caller's
    // model.
    auto model = std::make_shared<const ActivityModel>(m);
    auto list =
        std::make_unique<ui::LazyColumn<Msg>>(std::move(rows), [model, lines, log_row, command_row](std::size_t i) {
          // With 40 log lines, index 39 is the last line and index 40 is command 0.
          return i < lines ? log_row(*model, i) : command_row(*model, i - lines);
        });
    // Close to the 14.3 of a row with a single line of text; headings and wrapped texts make a row
    // taller.
    list->estimate = 15;
    body = std::move(list);
  }
  auto scroll = std::make_unique<ui::Scrollable<Msg>>(std::move(body));
  scroll->id = ui::named_id("activity-body");
  auto header = ui::row<Msg>();
  header->width = Length::fill();
  header->cross = ui::Align::center;
  header->push(text("Activity", FontFamily::sans, 13, palette.text, FontWeight::semibold));
  header->push(fill_space());
  // The toolbar's Activity (and its shortcut) closes the panel: the header
  // holds only the title and Copy log.
  auto copy = button::labelled<Msg>(m.copied ? "Copied" : "Copy log", Font{FontFamily::sans, 12});
  // The shown text changes to Copied for a while, but the label stays the same, so the button
  // keeps one name.
  copy->label = "Copy activity log";
  copy->padding = {5, 10};
  copy->style = style::emphasis;
  // update turns this into LogCopyAsked for the window; nothing is copied here, and m.copied comes
  // back with a later model.
  copy->on_press = CopyActivityLog{};
  copy->id = ui::named_id("activity-copy-log");
  header->push(std::move(copy));
  // One length for each child in the order pushed: title, space, button. A child added to the
  // header needs its length here.
  header->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto col = ui::column<Msg>();
  col->width = Length::fill();
  col->height = Length::fill();
  col->spacing = 6;
  col->push(std::move(header));
  col->push(std::move(scroll));
  // The header keeps its own height and the scroll area takes the rest, so a long list scrolls
  // below a header that stays put.
  col->main_lengths = {Length::shrink(), Length::fill()};
  // Padding 10 above and below, 18 at the sides.
  auto sides = ui::row<Msg>();
  sides->width = Length::fill();
  sides->height = Length::fill();
  // These 8 units and the panel's padding of 10 make the 18 at the sides.
  sides->push(std::make_unique<ui::Space<Msg>>(Length::fixed(8), Length::fixed(0)));
  sides->push(std::move(col));
  sides->push(std::make_unique<ui::Space<Msg>>(Length::fixed(8), Length::fixed(0)));
  sides->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  auto panel = std::make_unique<ui::Container<Msg>>(std::move(sides));
  panel->width = Length::fill();
  panel->height = Length::fixed(170);
  panel->padding = 10;
  // The stage's dark surface is behind it here: the panel lays the window's
  // background over it.
  panel->background = palette.background;
  auto framed = ui::column<Msg>();
  framed->width = Length::fill();
  framed->height = Length::fill();
  // A line one unit high along the top edge, set apart from the panel so that the padding does not
  // inset it.
  auto rule = std::make_unique<ui::Container<Msg>>(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;
  framed->push(std::move(rule));
  framed->push(std::move(panel));
  framed->main_lengths = {Length::shrink(), Length::fill()};
  return framed;
}

}  // namespace rudivedava::gui::features::layout
