/*
 * Builds the widgets for one field of a plan step, choosing by the field's kind between text
 * inputs, a pick list, a switch, rows of inputs and a region's four boxes. step_fields_view packs
 * the state, step, palette and idle flag into a Where, and the builders read values from the
 * step's call arguments and the drafts. Nothing here changes that state: edits leave as messages
 * for QuickCommand::update, and a later draw shows the result. Ids given to widgets have to agree
 * with those list_focus_id builds, or focus after a list edit finds no widget.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/quick/quick_view_parts.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "scheduling/time.hpp"
#include "setup/match.hpp"
#include "tools/camera.hpp"
#include "tools/duration.hpp"
#include "tools/values/values.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::cards {

namespace {

using namespace parts;
namespace in = quick::input;
using tools::FieldSpec;

// A turn, a screenshot question, a plan run or a running screenshot each make the sheet busy. This
// decides only how widgets are drawn; QuickCommand::update makes its own idle check on what
// arrives.
bool is_idle(const QuickCommand& s) { return !s.turn && !s.screenshot_asking && !s.run && !s.screenshot_running; }

// What one field draws with: the state, the step, where its ids come from.
struct Where {
  // These are references, so a Where lasts for one draw only. Message closures copy the step id
  // and key instead of capturing it.
  const QuickCommand& s;
  const quick::PlanStep& step;
  const Palette& p;
  bool idle;
};

std::string lower(std::string_view t) {
  // The parameter below is unsigned char because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  std::string out(t);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Label above, the widget, then the error or the help.
Element stacked(const Where& w, const FieldSpec& f, Element widget, const std::optional<std::string>& error,
                std::string_view key) {
  auto col = column(6);
  col->push(text(std::string(f.label), 12, w.p.text_secondary));
  col->push(std::move(widget));
  // submit_field and store_secret set drafts.current, so the field last submitted shows its error
  // as a section while other fields get a note line. An error takes the place of the help text.
  const bool current = w.s.drafts.current == drafts::FieldRef{w.step.id, std::string(key)};
  if (error)
    col->push(current ? section<Msg>(*error, w.p) : note_line(*error, 2, w.p));
  else if (!f.help.empty())
    col->push(wrapped(std::string(f.help), 12, w.p.text_secondary));
  return col;
}

// One text input for a field or a cell of one.
Element input(const Where& w, const FieldSpec& f, std::string_view key, std::string id, std::string label,
              bool show_error, std::optional<std::string>* shown = nullptr) {
  // Either the spec's own flag or kind 15 makes a field secret. A secret is read through a handle
  // and its plain value stays empty, so the typed text never passes through the ordinary string
  // below.
  const bool secret = f.secret || drafts::kind_of(f) == 15;
  const drafts::FieldRef ref{w.step.id, std::string(key)};
  std::string value;
  sys::SecretHandle typed;
  if (secret) {
    if (const auto it = w.s.drafts.secrets.find(ref); it != w.s.drafts.secrets.end()) typed = it->second.handle();
  } else {
    value = w.s.drafts.field_text(w.step.id, key, w.step.call.args);
  }
  auto field = text_input::text_field<Msg>(f.optional ? "Optional" : "Enter a value", value);
  field.with_id(ui::named_id(id)).with_label(std::move(label));
  if (secret) field.with_secret(typed);
  if (!f.help.empty()) field.with_description(std::string(f.help));
  field.input.text_size = 13;
  field.input.padding = {6, 10};
  const bool visited = w.s.drafts.visited.contains(ref);
  std::optional<std::string> error;
  // A secret counts as empty both when none is stored and when the stored one has no bytes.
  const bool empty = secret ? !typed || typed->empty() : value.empty();
  // An empty field stays free of errors until it is visited, so a new step does not open covered
  // in red. Once it holds text, its error shows at once.
  if (show_error && (!empty || visited)) error = field_error(w.s.drafts, w.step, key);
  if (error) {
    field.input.style = style::input_error;
    // The error style wins over the mark for a value changed after an edit, since only one of the
    // two branches runs.
    field.with_error(*error);
  } else if (changed_after_edit(w.s.drafts, w.step.id, key)) {
    field.input.style = [](const Theme& t, style::InputStatus st) {
      return style::field_state(style::FieldKind::attention, 1, t, st);
    };
  }
  if (!w.idle) {
    // Read-only while the sheet is busy, but drawn as it was: the values stay readable.
    field.input.style = [look = field.input.style](const Theme& t, style::InputStatus st) {
      // The closure holds a copy of the style chosen above, so an error or change mark survives.
      // Only the disabled status is swapped for idle; other statuses pass through.
      return look(t, st == style::InputStatus::disabled ? style::InputStatus::idle : st);
    };
  } else {
    // The handler outlives this call, so it owns the step id and a copy of the key; the key
    // parameter is only a view and could dangle.
    const auto step = w.step.id;
    std::string k(key);
    field.with_on_input(
        std::make_shared<std::function<Msg(const std::string&)>>([step, k, secret](const std::string& t) {
          if (secret) return lift(in::SetSecret{step, k, sys::SecretBuffer(t)});
          return lift(in::EditField{step, k, t});
        }));
  }
  // Submit stays wired while the sheet is busy. SubmitField is not among the inputs that never
  // wait, so update drops it then.
  field.with_on_submit(lift(in::SubmitField{w.step.id, std::string(key)}));
  // Hands back the error exactly as filtered above, so a caller can print it under the widget
  // without showing one the input itself held back.
  if (shown) *shown = error;
  return std::make_unique<text_input::TextField<Msg>>(std::move(field));
}

// Turns typed time text into a short hint such as "Today 15:30", using the context's zone. Text
// without a T, or that does not parse, gives no hint.
std::optional<std::string> time_hint(const tools::context::Context& ctx, std::string_view text) {
  if (text.find('T') == std::string_view::npos && text.find('t') == std::string_view::npos) return std::nullopt;
  auto parsed = tools::values::parse_time(ctx, "until", text, std::numeric_limits<std::int64_t>::min() / 2);
  if (!parsed) return std::nullopt;
  const std::string at = ctx.zone.rfc3339(parsed->unix_ms);
  const std::string today = ctx.zone.rfc3339(ctx.now_ms);
  // 86,400,000 ms is 24 hours, so this gives the date to compare for "Tomorrow".
  const std::string tomorrow = ctx.zone.rfc3339(ctx.now_ms + 86'400'000);
  // In RFC 3339 text the first 10 characters are the date, and the 5 characters from position 11
  // are hours and minutes. Comparing the first part compares calendar days in the zone, not
  // elapsed time; other days show the date itself.
  const std::string day = at.substr(0, 10) == today.substr(0, 10)      ? std::string("Today")
                          : at.substr(0, 10) == tomorrow.substr(0, 10) ? std::string("Tomorrow")
                                                                       : at.substr(0, 10);
  return fmt::format("{} {}", day, at.substr(11, 5));
}

// Draws the single-input kinds, with a readable hint under kinds 3 and 4 when the text parses. The
// error comes out of input through its last argument, so the edge and the message below always
// agree.
Element text_kind(const Where& w, const FieldSpec& f, bool first) {
  std::optional<std::string> error;
  auto widget = input(w, f, f.key, field_id(w.step.id, f.key, first), fmt::format("Step {} {}", w.step.id, f.label),
                      true, &error);
  const std::size_t kind = drafts::kind_of(f);
  const std::string typed = w.s.drafts.field_text(w.step.id, f.key, w.step.call.args);
  std::optional<std::string> hint;
  if (kind == 3) {
    // The hint is the parsed duration written back, so the user sees how the text was understood.
    // Text that does not parse leaves the hint unset and the widget is stacked alone.
    if (auto ms = tools::parse_duration_field(typed)) hint = scheduling::format_duration(*ms);
  } else if (kind == 4 && w.s.context) {
    hint = time_hint(*w.s.context, typed);
  }
  if (!hint) return stacked(w, f, std::move(widget), error, f.key);
  auto col = column(6);
  col->push(std::move(widget));
  auto r = row(5);
  r->push(glyph(Glyph2::timer, w.p.text_secondary, 11));
  r->push(text(*hint, 11, w.p.text_secondary));
  col->push(std::move(r));
  return stacked(w, f, std::move(col), error, f.key);
}

// Lists the choices for a pick field. For a camera, current may be rewritten to the resolved id,
// so the caller must compare it with the options only after this call.
std::vector<Choice> entries(const Where& w, const FieldSpec& f, std::string& current) {
  const std::size_t kind = drafts::kind_of(f);
  const auto* ctx = w.s.context ? &*w.s.context : nullptr;
  std::vector<Choice> out;
  if (f.optional) out.push_back({"", kind == 1 ? "Capture folder" : "Use default"});
  // Keeps values unique, and the first entry added wins: a device with the same id as a listed
  // camera is skipped.
  const auto listed = [&](std::string_view v) {
    return std::any_of(out.begin(), out.end(), [&](const Choice& c) { return c.value == v; });
  };
  if (kind == 0 && ctx) {
    // An id or other accepted form is replaced by the resolved camera's id, because options carry
    // ids as their values. If it does not resolve, current stays as it was and pick_kind reports
    // it missing.
    if (!current.empty())
      if (auto r = tools::resolve_camera(ctx->families, ctx->snapshot, f.key, current, false)) current = r->camera;
    for (const auto& c : ctx->snapshot.cameras)
      if (!listed(c.info.id))
        out.push_back({c.info.id, fmt::format("{} · {}", tools::camera_name(ctx->families, ctx->snapshot, c.info), c.info.id)});
    for (const auto& d : ctx->snapshot.devices)
      if (!listed(d.id)) out.push_back({d.id, fmt::format("{} · {}", tools::camera_name(ctx->families, ctx->snapshot, d), d.id)});
  } else if (kind == 1) {
    // Without a context only the saved destinations are left out; those planned by earlier steps
    // can still be offered.
    if (ctx)
      for (const auto& d : ctx->destinations)
        if (!listed(d.name)) out.push_back({d.name, d.name});
    // Destinations that earlier steps of this plan create.
    for (const auto& other : w.s.plan.steps()) {
      // Stopping at this step keeps out its own and later steps' folders, which would not exist
      // yet when it runs. With steps 1, 2 and 3, step 2 sees only what step 1 creates.
      if (other.id == w.step.id) break;
      if (other.call.tool != "create_folder_destination") continue;
      const auto& name = drafts::member(other.call.args, "name");
      if (name.is_string() && !listed(name.get_ref<const std::string&>()))
        out.push_back({name.get<std::string>(), fmt::format("{} (planned)", name.get_ref<const std::string&>())});
    }
  } else if (kind == 2 && ctx) {
    for (const auto& saved : ctx->setups)
      if (saved.setup && !listed(saved.setup->name))
        out.push_back({saved.setup->name,
                       fmt::format("{} · {}", saved.setup->name, setup::label(saved.setup->camera.vendor, saved.setup->camera.model))});
  } else if (const auto* choice = f.kind.as<tools::FieldKind::Choice>()) {
    for (const auto& o : choice->options) out.push_back({std::string(o.value), std::string(o.label)});
  }
  return out;
}

// Draws a dropdown over entries' choices. A value that is not a string counts as no choice.
Element pick_kind(const Where& w, const FieldSpec& f, bool first) {
  const json::Value& arg = drafts::member(w.step.call.args, f.key);
  std::string current = arg.is_string() ? arg.get<std::string>() : std::string();
  std::vector<Choice> options = entries(w, f, current);
  const bool missing = !current.empty() && std::none_of(options.begin(), options.end(),
                                                        [&](const Choice& c) { return c.value == current; });
  // A stored value that is no longer offered is put at the top so the dropdown can still show it
  // as selected. Its label is redacted, while the value stays exact so that the match below works.
  if (missing)
    options.insert(options.begin(), {current, fmt::format("{} (not available)", tools::redact::for_output_text(current))});
  const bool destination = drafts::kind_of(f) == 1;
  // Added after the missing test, so this special entry cannot hide an unavailable value.
  if (destination) options.push_back({std::string(kNewDestination), "New destination…"});

  const drafts::FieldRef ref{w.step.id, std::string(f.key)};
  std::optional<std::string> error;
  if (!current.empty() || w.s.drafts.visited.contains(ref)) error = field_error(w.s.drafts, w.step, f.key);
  // The plan check's own message takes priority; this one fills in when there is none. A field
  // labelled "Camera" gives "Choose an available camera."
  if (!error && missing) error = fmt::format("Choose an available {}.", lower(f.label));

  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  // The selection is copied before the options are moved into the shared list; after the move the
  // vector could no longer be searched.
  for (const auto& c : options)
    if (c.value == current) d->selected = c;
  d->options = std::make_shared<const std::vector<Choice>>(std::move(options));
  d->label = fmt::format("Step {} {}", w.step.id, f.label);
  if (!f.help.empty()) d->description = std::string(f.help);
  d->id = ui::named_id(field_id(w.step.id, f.key, first));
  d->enabled = w.idle;
  d->error = error;
  d->text_size = d->menu_text_size = 13;
  d->padding = {6, 10};
  d->width = Length::fill();
  // The cards' lists take the toolkit's own box look; an error or the
  // assistant's change after an edit marks its edge.
  d->style = style::pick;
  const bool changed = changed_after_edit(w.s.drafts, w.step.id, f.key);
  if (error || changed) {
    const bool red = error.has_value();
    // The flag is captured by value because the style runs later, when the theme is known. Red is
    // used when there is an error, even if the value also changed after an edit.
    d->style = [red](const Theme& t, style::PickStatus st) {
      auto look = style::pick(t, st);
      const Palette& pal = Palette::from(t);
      look.border.color = red ? pal.danger : pal.accent;
      look.border.width = 1.5f;
      return look;
    };
  }
  const auto step = w.step.id;
  d->on_select = std::make_shared<std::function<Msg(const Choice&)>>([step, key = std::string(f.key)](const Choice& c) {
    // The special entry is not a value for the plan. It becomes its own message, which closes the
    // sheet, and the field keeps its present choice.
    if (c.value == kNewDestination) return lift(in::NewDestination{});
    return lift(in::Choose{step, key, c.value});
  });
  return stacked(w, f, std::move(d), error, f.key);
}

Element switch_kind(const Where& w, const FieldSpec& f, bool first) {
  // Only a JSON true turns the switch on; a missing value or the text "true" draws as off. A press
  // sends the opposite of what was drawn.
  const bool on = drafts::member(w.step.call.args, f.key) == json::Value(true);
  auto b =
      toggle(std::string(f.label), on,
             w.idle ? std::optional<Msg>(lift(in::Toggle{w.step.id, std::string(f.key), !on})) : std::nullopt, w.p);
  b->label = fmt::format("Step {} {}", w.step.id, f.label);
  b->id = ui::named_id(field_id(w.step.id, f.key, first));
  if (!f.help.empty()) b->description = std::string(f.help);
  auto col = column(4);
  col->push(std::move(b));
  if (!f.help.empty()) col->push(wrapped(std::string(f.help), 12, w.p.text_secondary));
  return col;
}

// Returns a copy, and an empty array for a missing or other value, so callers can loop over it or
// change it without touching the plan.
json::Value array_of(const json::Value& args, std::string_view key) {
  const json::Value& v = drafts::member(args, key);
  return v.is_array() ? v : json::Value::array();
}

std::unique_ptr<Button> small(std::string t, std::optional<Msg> press, std::string label, std::string id) {
  auto b = text_button(std::move(t), 12, 4, 8, style::plain, std::move(press), std::move(label));
  if (!id.empty()) b->id = ui::named_id(id);
  return b;
}

// A list's add button, then its error, else its help. The add button takes
// the card's first-field id while the first field holds no rows.
void list_end(const Where& w, const FieldSpec& f, bool first, bool empty, std::string label, std::optional<Msg> add,
              ui::Linear<Msg>& col) {
  col.push(small(std::move(label), std::move(add), fmt::format("Add {} row to step {}", f.label, w.step.id),
                 first && empty ? field_id(w.step.id, "", true) : field_id(w.step.id, std::string(f.key) + "-add", false)));
  // This is the whole list's error, looked up by the field's own key. Errors of single cells are
  // looked up by their dotted paths in input.
  if (auto error = field_error(w.s.drafts, w.step, f.key))
    col.push(note_line(*error, 2, w.p));
  else if (!f.help.empty())
    col.push(wrapped(std::string(f.help), 12, w.p.text_secondary));
}

// Draws one text input per name. The buttons send ListRow, which edit_list turns into a new array
// and a focus move.
Element names_kind(const Where& w, const FieldSpec& f, bool first) {
  const json::Value rows = array_of(w.step.call.args, f.key);
  auto col = column(6);
  col->push(text(std::string(f.label), 12, w.p.text_secondary));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row paths count from 0 and labels from 1: for a key "names", the first row is "names.0" with
    // the button label "row 1". list_focus_id writes the same dotted path.
    const std::string path = fmt::format("{}.{}", f.key, i);
    auto r = row(8);
    r->width = Length::fill();
    r->push(input(w, f, path, first && i == 0 ? field_id(w.step.id, "", true) : field_id(w.step.id, path, false),
                  fmt::format("{} {}", f.label, i + 1), true));
    r->push(small("Remove name",
                  w.idle ? std::optional<Msg>(lift(in::ListRow{w.step.id, std::string(f.key), i})) : std::nullopt,
                  fmt::format("Remove {} row {} from step {}", f.label, i + 1, w.step.id),
                  field_id(w.step.id, path + "-remove", false)));
    r->main_lengths = {Length::fill(), Length::shrink()};
    col->push(std::move(r));
  }
  list_end(w, f, first, rows.empty(), "Add name",
           w.idle ? std::optional<Msg>(lift(in::ListRow{w.step.id, std::string(f.key), std::nullopt})) : std::nullopt,
           *col);
  return col;
}

// At 16 rows the add button in rows_kind has no message. Longer lists are still drawn in full and
// can be shortened.
constexpr std::size_t kMaxRows = 16;

// Draws tag rows for kind 13 and setting rows otherwise. Its buttons send the whole new array as
// JSON text through EditField, because edit_list accepts only kind 14.
Element rows_kind(const Where& w, const FieldSpec& f, bool first) {
  const bool tags = drafts::kind_of(f) == 13;
  using Cell = std::pair<std::string_view, std::string_view>;
  static constexpr std::array<Cell, 2> kTagCells{{{"key", "Tag key"}, {"value", "Tag value"}}};
  static constexpr std::array<Cell, 3> kSettingCells{{{"feature", "Feature"}, {"value", "Value"}, {"expect", "Expected value"}}};
  // The span points at static arrays, so it stays valid for the whole function.
  const std::span<const Cell> cells = tags ? std::span<const Cell>(kTagCells) : std::span<const Cell>(kSettingCells);
  const std::string_view row_label = tags ? "Tag" : "Setting";
  const json::Value rows = array_of(w.step.call.args, f.key);
  auto col = column(6);
  col->push(text(std::string(f.label), 12, w.p.text_secondary));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto block = column(6);
    block->push(text(fmt::format("{} {}", row_label, i + 1), 12, w.p.text, FontWeight::semibold));
    // Each cell under its name, side by side, as a region's are.
    auto r = row(8);
    r->width = Length::fill();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string path = fmt::format("{}.{}.{}", f.key, i, cells[c].first);
      // Only the first cell of the first row may take the card's first-field id; two widgets
      // sharing it would make focus ambiguous.
      const bool takes_first = first && i == 0 && c == 0;
      auto cell = column(4);
      cell->push(text(std::string(cells[c].second), 11, w.p.text_secondary));
      cell->push(input(w, f, path, takes_first ? field_id(w.step.id, "", true) : field_id(w.step.id, path, false),
                       fmt::format("{} {}", cells[c].second, i + 1), true));
      r->push(std::move(cell));
    }
    r->main_lengths.assign(cells.size(), Length::fill());
    block->push(std::move(r));
    // Each row's button carries a full copy of the array without that row, prepared now. With rows
    // A, B and C, the second button sends A and C.
    json::Value without = rows;
    without.erase(i);
    block->push(small("Remove row",
                      w.idle
                          ? std::optional<Msg>(lift(in::EditField{w.step.id, std::string(f.key), json::dump(without)}))
                          : std::nullopt,
                      fmt::format("Remove {} row {} from step {}", f.label, i + 1, w.step.id), ""));
    col->push(std::move(block));
  }
  json::Value more = rows;
  // A new setting row starts with a null expected value, unlike its other cells, which start as
  // empty text.
  more.push_back(tags ? json::Value{{"key", ""}, {"value", ""}} : json::Value{{"feature", ""}, {"value", ""}, {"expect", nullptr}});
  const bool can_add = w.idle && rows.size() < kMaxRows;
  list_end(
      w, f, first, rows.empty(), tags ? "Add tag" : "Add feature",
      can_add ? std::optional<Msg>(lift(in::EditField{w.step.id, std::string(f.key), json::dump(more)})) : std::nullopt,
      *col);
  return col;
}

// Draws a region as four number boxes side by side with one shared message below.
Element region_kind(const Where& w, const FieldSpec& f, bool first) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCells{
      {{"x", "Left"}, {"y", "Top"}, {"width", "Width"}, {"height", "Height"}}};
  auto r = row(8);
  r->width = Length::fill();
  std::optional<std::string> error = field_error(w.s.drafts, w.step, f.key);
  for (std::size_t c = 0; c < kCells.size(); ++c) {
    const std::string path = fmt::format("{}.{}", f.key, kCells[c].first);
    auto cell = column(4);
    cell->push(text(std::string(kCells[c].second), 11, w.p.text_secondary));
    std::optional<std::string> shown;
    cell->push(input(w, f, path, first && c == 0 ? field_id(w.step.id, "", true) : field_id(w.step.id, path, false),
                     std::string(kCells[c].second), true, &shown));
    // The region's own error comes first, then the first cell error from left to right. If both
    // Top and Height are wrong, Top's message is shown, though both boxes are marked.
    if (!error && shown) error = shown;
    r->push(std::move(cell));
  }
  r->main_lengths = {Length::fill(), Length::fill(), Length::fill(), Length::fill()};
  auto col = column(6);
  col->push(std::move(r));
  // Sends empty text for the region's own key, not for its four cells, so the value is edited as
  // one.
  col->push(
      text_button("Use whole frame", 12, 5, 10, style::plain,
                  w.idle ? std::optional<Msg>(lift(in::EditField{w.step.id, std::string(f.key), ""})) : std::nullopt,
                  fmt::format("Use the whole frame in step {}", w.step.id)));
  return stacked(w, f, std::move(col), error, f.key);
}

}  // namespace

Element step_fields_view(const QuickCommand& s, const quick::PlanStep& step, const FieldSpec& f, bool first,
                         const Palette& p) {
  // Idle is worked out once here, so every part of the field is drawn with the same answer.
  const Where w{s, step, p, is_idle(s)};
  // The numbers are the kinds drafts::kind_of returns; 0, 14 and 15 have names in quick.cpp. Kinds
  // 0, 1, 2 and 9 share the dropdown and differ in entries. Any kind not listed becomes a text
  // input, secrets among them.
  switch (drafts::kind_of(f)) {
    case 0:
    case 1:
    case 2:
    case 9: return pick_kind(w, f, first);
    case 10: return switch_kind(w, f, first);
    case 13:
    case 16: return rows_kind(w, f, first);
    case 14: return names_kind(w, f, first);
    case 17: return region_kind(w, f, first);
    default: return text_kind(w, f, first);
  }
}

}  // namespace rudivedava::gui::features::assistant::cards
