/*
 * Builds the card of one plan step, from its title and status down to its fields, facts and call
 * details. step_card_view reads the Quick Command's state and returns elements whose messages
 * carry the person's choices back; nothing here changes that state. Fields are drawn by
 * step_fields_view, except that schedule_block gathers the three ways a schedule can end and
 * in_options moves lesser fields under a disclosure. Errors come from two places, the drafts'
 * refusals and the step's last check, and listed decides which of the check's issues appear as
 * notes near the top of the card.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/features/assistant/quick/quick_view_parts.hpp"
#include "gui/features/assistant/tasks_view/task_blocks.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::cards {

namespace {

using namespace parts;
namespace in = quick::input;

// The remove button and the schedule's options get their messages only while this holds, so the
// plan is not changed from them during a turn, a run or either screenshot phase.
bool is_idle(const QuickCommand& s) {
  return !s.turn && !s.screenshot_asking && !s.run && !s.screenshot_running;
}

// The path is put in dotted form first, so region.x gives region. With no dot, find returns npos
// and substr keeps the whole text.
std::string first_segment(std::string_view path) {
  const std::string n = dotted_field_path(path);
  return n.substr(0, n.find('.'));
}
// A key without a dot also matches the paths below it: region matches region.x but not regions,
// since the next character must be a dot. A key that has a dot matches only itself, so tags.1 does
// not match tags.1.key.
bool path_matches(std::string_view path, std::string_view key) {
  const std::string n = dotted_field_path(path);
  if (n == key) return true;
  return key.find('.') == std::string_view::npos && n.size() > key.size() && n.starts_with(key) && n[key.size()] == '.';
}

Element tool_icon(std::string_view tool, const Palette& p) {
  const Color c = p.text_secondary;
  if (tool == "wait_for") return glyph(Glyph2::timer, c, 18);
  if (tool == "stream_to_url") return icon<Msg>(Icon::broadcast, c, 18);
  if (tool == "start_recording") return glyph(Glyph2::record, c, 18);
  if (tool == "schedule_captures") return glyph(Glyph2::calendar, c, 18);
  if (tool == "create_folder_destination") return icon<Msg>(Icon::folder_plus, c, 18);
  // Tools without a case above, unknown ones included, get the camera.
  return icon<Msg>(Icon::camera, c, 18);
}

enum class Tone { muted, good, warning, danger };
struct Status {
  std::string text;
  Tone tone = Tone::muted;
};
// A note from a run outranks the check: a step that has run shows Running, Done or Failed even
// when its check found errors. Without a note, a step not yet checked shows Checking, and a single
// error outweighs any number of warnings.
Status status_of(const QuickCommand& s, const quick::PlanStep& step) {
  if (const auto it = s.step_notes.find(step.id); it != s.step_notes.end()) {
    switch (it->second.state) {
      case quick::StepState::running: return {"Running", Tone::muted};
      case quick::StepState::done: return {"Done", Tone::good};
      // Any state other than running and done is shown as a failure.
      default: return {"Failed", Tone::danger};
    }
  }
  if (!step.checked) return {"Checking…", Tone::muted};
  const auto& issues = step.checked->issues;
  if (std::any_of(issues.begin(), issues.end(), [](const tools::Issue& i) { return i.severity == tools::Severity::error; }))
    return {"Needs attention", Tone::danger};
  // Errors have returned above, so whatever issues remain count as warnings.
  if (!issues.empty()) return {"Review warning", Tone::warning};
  return {"Ready", Tone::good};
}

// The radius is far larger than half the height, which makes the ends round, and the background is
// the given colour at 14 per cent.
Element pill(Element icon_element, std::string label, Color pill_colour, Color ink) {
  auto r = row(5);
  r->push(std::move(icon_element));
  r->push(text(std::move(label), 12, ink));
  auto c = std::make_unique<ui::Container<Msg>>(kit::sided<Msg>(std::move(r), 4));
  c->padding = 3;
  c->border.radius = 999;
  c->background = pill_colour.with_alpha(0.14f);
  return c;
}

// Muted takes the secondary text colour as it is. The other tones go through ink first, and the
// shade it returns serves icon, label and background alike.
Element status_pill(const Status& st, const Palette& p) {
  if (st.tone == Tone::muted) return pill(glyph(Glyph2::timer, p.text_secondary, 11), st.text, p.text_secondary, p.text_secondary);
  const Color tone = st.tone == Tone::good ? p.success : st.tone == Tone::warning ? p.warning : p.danger;
  const Icon which = st.tone == Tone::good ? Icon::check_circle : st.tone == Tone::warning ? Icon::warning : Icon::warning_circle;
  const Color shade = ink(p, tone);
  return pill(icon<Msg>(which, shade, 11), st.text, shade, shade);
}

// Whether a check's issue gets a note near the top of the card. Warnings, issues without a field
// and issues on a field the tool does not have are listed. An error on a known field is listed
// only until shows_field_issue holds for that field, so that it is not told twice.
bool listed(const tools::Issue& issue, const tools::ToolEntry* tool, const QuickCommand& s, const quick::PlanStep& step) {
  if (issue.severity != tools::Severity::error || !issue.field || tool == nullptr) return true;
  const std::string base = first_segment(*issue.field);
  const auto field = std::find_if(tool->fields.begin(), tool->fields.end(),
                                  [&](const tools::FieldSpec& f) { return f.key == base; });
  if (field == tool->fields.end()) return true;
  // Place 10 is the switch kind in drafts.cpp; an error on a switch gets no note here.
  if (drafts::kind_of(*field) == 10) return false;
  return !shows_field_issue(s.drafts, step.id, base, step.call.args);
}

// Where a field of the card goes.
bool in_options(const tools::ToolEntry& tool, const tools::FieldSpec& f) {
  // Optional fields that stay in the open part of the card. Other optional fields go under
  // Options, but required fields, secrets and every field of a configure tool stay in the open
  // whatever their key.
  static constexpr std::array<std::string_view, 10> kShown{"url",      "count",    "every",     "until",     "camera",
                                                           "duration", "start_at", "username", "file_name", "destination"};
  if (!f.optional || f.secret || tool.kind == tools::ToolKind::configure) return false;
  return std::find(kShown.begin(), kShown.end(), f.key) == kShown.end();
}

// A value of null counts the same as a missing key.
bool present(const json::Value& args, std::string_view key) { return !drafts::member(args, key).is_null(); }

// One way a schedule ends: no fill of its own (the highlight lies under the
// chosen one), corners of 6, its label in the text colour when chosen,
// hovered or pressed and muted otherwise.
style::ButtonStyle schedule_option(bool chosen, const Theme& theme, style::ButtonStatus status) {
  const Palette& p = Palette::from(theme);
  const bool strong = chosen || status == style::ButtonStatus::hovered || status == style::ButtonStatus::pressed;
  return {std::nullopt, strong ? p.text : p.text_secondary, {{0, 0, 0, 0}, 0, 6}};
}

// The chosen end is worked out from the arguments each time, not remembered by the view. The first
// of duration, count and until that is present wins, so with count and until both set, count is
// selected. With none set, duration is selected and its empty field is offered. Pressing an option
// only sends ScheduleEnd; the highlight moves once the arguments have changed.
Element schedule_block(const QuickCommand& s, const quick::PlanStep& step, const tools::ToolEntry& tool,
                       const Palette& p) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEnds{
      {{"duration", "After a duration"}, {"count", "After photos"}, {"until", "At a time"}}};
  const auto& args = step.call.args;
  std::size_t selected = 0;
  if (present(args, "duration")) selected = 0;
  else if (present(args, "count")) selected = 1;
  else if (present(args, "until")) selected = 2;
  auto col = column(6);
  col->push(text("Ends", 12, p.text_secondary));

  auto options = row(0);
  options->width = Length::fill();
  for (std::size_t i = 0; i < kEnds.size(); ++i) {
    const bool on = i == selected;
    // Drawn in the option's own text colour.
    auto label = std::make_unique<ui::Container<Msg>>(std::make_unique<ui::Text<Msg>>(
        std::string(kEnds[i].second), Font{FontFamily::sans, 12, FontWeight::medium}, nullptr));
    label->width = Length::fill();
    label->align_x = ui::Align::center;
    auto b = push(
        std::move(label), 4, 4,
        [on](const Theme& t, style::ButtonStatus st) { return schedule_option(on, t, st); },
        is_idle(s) ? std::optional<Msg>(lift(in::ScheduleEnd{step.id, std::string(kEnds[i].first)})) : std::nullopt,
        std::string(kEnds[i].second));
    b->width = Length::fill();
    b->role = Role::radio_button;
    b->selected = on;
    b->toggled = on;
    // Lowering the first letter lets "At a time" read as "End the schedule at a time". The cast is
    // needed because tolower is undefined for negative char values.
    std::string lower(kEnds[i].second);
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    options->push(tip<Msg>(std::move(b), fmt::format("End the schedule {}", lower)));
  }
  options->main_lengths = {Length::fill(), Length::fill(), Length::fill()};
  // The highlight lies under the chosen third of the track.
  auto under = row(0);
  under->width = Length::fill();
  for (std::size_t i = 0; i < 3; ++i) {
    // Each third gets a cell, coloured or not, so that the chosen one keeps its place in the row.
    auto cell =
        std::make_unique<ui::Container<Msg>>(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(24)));
    cell->width = Length::fill();
    cell->border.radius = 6;
    if (i == selected) cell->background = p.dark ? p.hover : p.background;
    under->push(std::move(cell));
  }
  // These must equal the lengths of the options' row, or the highlight would not line up with its
  // label.
  under->main_lengths = {Length::fill(), Length::fill(), Length::fill()};
  auto stack = std::make_unique<ui::Stack<Msg>>();
  stack->push(std::move(under));
  stack->push(std::move(options));
  auto tray_box = boxed(std::move(stack), 2, p.dark ? p.surface : Color{0.90f, 0.90f, 0.92f, 1}, 8);
  col->push(grouped(std::move(tray_box), Role::radio_group, "Schedule ends"));

  // Arguments can hold several ends at once; duration and count together give 2, and the note
  // appears.
  int set = 0;
  for (const char* k : {"duration", "count", "until"}) set += present(args, k) ? 1 : 0;
  if (set > 1) col->push(note_line("Choose only one way to end this schedule.", 2, p));
  // Only the selected end's field is drawn. Another end that is set stays in the arguments and
  // shows only through the note above.
  const std::string_view key = kEnds[selected].first;
  for (const auto& f : tool.fields)
    if (f.key == key) col->push(step_fields_view(s, step, f, false, p));
  return col;
}

}  // namespace

// An error is shown at its field once the field has text, typed or taken from the arguments, or
// once the person has visited it. Until then an empty field is left unmarked and listed puts the
// error in the card's notes.
bool shows_field_issue(const drafts::Drafts& d, tools::StepId step, std::string_view key, const json::Value& args) {
  if (!d.field_text(step, key, args).empty()) return true;
  return d.visited.contains({step, std::string(key)});
}

// Drafts::follow_plan sets the mark when the assistant changes a field the person had edited, and
// the person's next edit of that field clears it.
bool changed_after_edit(const drafts::Drafts& d, tools::StepId step, std::string_view key) {
  return d.changed.contains({step, std::string(key)});
}

// The draft's refusal comes first, because it speaks of the text now in the field. After it comes
// the first error of the check whose path matches; warnings are not returned. A step without a
// check can only have the draft's refusal.
std::optional<std::string> field_error(const drafts::Drafts& d, const quick::PlanStep& step, std::string_view key) {
  if (const auto it = d.errors.find({step.id, std::string(key)}); it != d.errors.end()) return it->second;
  if (!step.checked) return std::nullopt;
  for (const auto& issue : step.checked->issues)
    if (issue.severity == tools::Severity::error && issue.field && path_matches(*issue.field, key)) return issue.message;
  return std::nullopt;
}

// Kind 1 draws a warning and any other value an error; the callers in this unit pass 1 and 2.
Element note_line(std::string t, int kind, const Palette& p) {
  const Color shade = ink(p, kind == 1 ? p.warning : p.danger);
  auto r = row(5);
  r->cross = ui::Align::start;
  r->width = Length::fill();
  r->push(icon<Msg>(kind == 1 ? Icon::warning : Icon::warning_circle, shade, 11));
  r->push(wrapped(std::move(t), 11, shade));
  // The icon takes its own width and the text the rest, which gives long notes a width to wrap in.
  r->main_lengths = {Length::shrink(), Length::fill()};
  return r;
}

// A header that shows or hides a group of the card; read with the step it
// belongs to, since every card has one of the same words.
Element disclosure(std::string label, std::string read_as, Msg message, const Palette& p, int openness) {
  // Openness 0 means closed and any other value open, for both the caret and the expanded state.
  auto r = row(6);
  r->push(icon<Msg>(openness == 0 ? Icon::caret_right : Icon::caret_down, p.text_secondary, 11));
  r->push(text(std::move(label), 13, p.text, FontWeight::medium));
  auto b = push(std::move(r), 3, 6, style::plain, std::move(message), std::move(read_as));
  b->role = Role::disclosure;
  b->expanded = openness != 0;
  return b;
}

// The arguments pass through redaction before they become text. The card both shows this text and
// sends it with the Copy input, so a plain dump here would reach the screen and the copy.
std::string details_text(const quick::PlanStep& step) {
  return json::dump_pretty(tools::redact::for_output(json::Value{{"tool", step.call.tool}, {"args", step.call.args}}));
}

// Step 3 gives step-3-first for its first field and step-3-url for another field url. The first id
// leaves out the key, so focus can be sent to a card without knowing its fields. Whoever names the
// widget and whoever asks for focus must agree on the flag, or the names differ.
std::string field_id(tools::StepId step, std::string_view key, bool first) {
  return first ? fmt::format("step-{}-first", step) : fmt::format("step-{}-{}", step, key);
}

// The index serves only the words, so index 0 reads "Step 1"; ids and messages use step.id, which
// does not depend on the step's position. The tool may be null when the catalogue does not know
// it: the card then has no fields, and its title falls back to "Camera action" if the step is also
// unchecked.
Element step_card_view(const QuickCommand& s, const quick::PlanStep& step, std::size_t index, const Palette& p) {
  const std::size_t n = index + 1;
  const tools::ToolEntry* tool = tools::entry(step.call.tool);
  const std::string title = fmt::format(
      "Step {}: {}", n, step.checked ? step.checked->title : tool ? std::string(tool->title) : std::string("Camera action"));
  const bool idle = is_idle(s);
  auto col = column(10);

  auto header = row(8);
  header->width = Length::fill();
  header->push(tool_icon(step.call.tool, p));
  header->push(std::make_unique<ui::Paragraph<Msg>>(title, Font{FontFamily::sans, 13, FontWeight::semibold},
                                                    [](const Palette& q) { return q.text; }));
  auto remove =
      push(glyph(Glyph2::trash, p.text_secondary, 13), 5, 10, style::plain,
           idle ? std::optional<Msg>(lift(in::RemoveStep{step.id})) : std::nullopt, fmt::format("Remove step {}", n));
  remove->id = ui::named_id(fmt::format("step-{}-remove", step.id));
  header->push(std::move(remove));
  header->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  col->push(std::move(header));

  col->push(status_pill(status_of(s, step), p));
  if (step.checked && step.checked->leaves_computer) {
    const Color shade = ink(p, p.warning);
    col->push(pill(icon<Msg>(Icon::cloud_arrow_up, shade, 12), "Leaves this computer", p.warning, shade));
  }
  if (step.changed_by_assistant) {
    std::vector<std::string> keys;
    // The entries are sorted by step and then by key, so this walks just this step's marks and
    // stops at the next step. The mapped values are the field labels that follow_plan stored.
    for (auto it = s.drafts.changed.lower_bound({step.id, std::string()});
         it != s.drafts.changed.end() && it->first.first == step.id; ++it)
      keys.push_back(it->first.second);
    col->push(note_line(keys.empty() ? std::string("Changed by assistant. Review this step again.")
                                     : fmt::format("The assistant changed {}, which you edited.", fmt::join(keys, ", ")),
                        1, p));
  }
  if (const auto it = s.step_notes.find(step.id); it != s.step_notes.end() && it->second.state == quick::StepState::failed)
    col->push(note_line(it->second.text, 2, p));
  if (step.checked)
    for (const auto& issue : step.checked->issues)
      if (listed(issue, tool, s, step))
        col->push(note_line(issue.message, issue.severity == tools::Severity::error ? 2 : 1, p));

  if (tool) {
    std::vector<const tools::FieldSpec*> optional;
    // Stays true until a field is drawn outside Options and the schedule block, so at most one
    // widget of the card takes the "first" id.
    bool first = true;
    const bool schedule = step.call.tool == "schedule_captures";
    for (const auto& f : tool->fields) {
      // The block stands in the place of duration and draws whichever end is selected; count and
      // until are passed over below so that they do not appear a second time.
      if (schedule && f.key == "duration") {
        col->push(schedule_block(s, step, *tool, p));
        continue;
      }
      if (schedule && (f.key == "count" || f.key == "until")) continue;
      if (in_options(*tool, f)) {
        optional.push_back(&f);
        continue;
      }
      col->push(step_fields_view(s, step, f, first, p));
      first = false;
    }
    if (!optional.empty()) {
      // Typed text or an error keeps the group open whatever the person chose.
      const bool held = std::any_of(optional.begin(), optional.end(), [&](const tools::FieldSpec* f) {
        // Keys that share a beginning lie side by side. The character after the key must be a dot
        // or the end: for a field a, drafts of a and a.0 hold the group open, but a draft of ab
        // does not.
        for (auto it = s.drafts.texts.lower_bound({step.id, std::string(f->key)});
             it != s.drafts.texts.end() && it->first.first == step.id && it->first.second.starts_with(f->key); ++it)
          if (it->first.second.size() == f->key.size() || it->first.second[f->key.size()] == '.') return true;
        return field_error(s.drafts, step, f->key).has_value();
      });
      const bool open = held || s.options_open.contains(step.id);
      // The message asks for the opposite of what is drawn now. While typed text or an error holds
      // the group, asking to close it leaves it open.
      col->push(disclosure("Options", fmt::format("Options for step {}", n), lift(in::ShowOptions{step.id, !open}), p,
                           open ? 1 : 0));
      if (open)
        for (const auto* f : optional) col->push(step_fields_view(s, step, *f, false, p));
    }
  }
  if (step.checked && !step.checked->facts.empty()) {
    auto facts = column(4);
    for (const auto& [label, value] : step.checked->facts)
      facts->push(wrapped(fmt::format("{}: {}", label, value), 12, p.text_secondary));
    col->push(std::move(facts));
  }
  if (step.checked)
    for (const auto& reason : step.checked->reasons) col->push(note_line(reason, 1, p));

  const bool details = s.details_open.contains(step.id);
  col->push(disclosure("Details", fmt::format("Details of step {}", n), lift(in::ShowDetails{step.id, !details}), p,
                       details ? 1 : 0));
  // The text is built only for an open group, and the same string is shown and copied.
  if (details) {
    const std::string call = details_text(step);
    auto box = column(6);
    box->push(std::make_unique<ui::Paragraph<Msg>>(call, Font{FontFamily::monospace, 12},
                                                   [](const Palette& q) { return q.text; }));
    box->push(text_button("Copy details", 12, 5, 10, style::plain, lift(in::Copy{call}),
                          fmt::format("Copy tool details for step {}", n)));
    col->push(boxed(std::move(box), 10, p.surface, 6));
  }
  if (s.turn || s.screenshot_asking) col->push(text("Waiting for the assistant…", 12, p.text_secondary));

  auto card = boxed(std::move(col), 14, tray(p), 10);
  return grouped(std::move(card), Role::group, title);
}

}  // namespace rudivedava::gui::features::assistant::cards
