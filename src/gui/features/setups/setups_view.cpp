/*
 * Draws the setups sheet out of the view model and leaves the state as it is. sheet_view picks a
 * body and a footer by the sheet's mode: the list of saved setups, the save form, or the
 * comparison with the camera. Presses, typing and scrolling come back as messages held by the
 * widgets, and an action that is not allowed now gets a button without a message. Bodies and
 * footers read the same Sheet and ask the same rules, such as can_restore and save_rule, so what
 * is shown and what may be pressed follow one state. The texts for dates, details and
 * confirmations are built by plain functions that take their data as arguments.
 */
#include "gui/features/setups/setups_view.hpp"

#include <algorithm>
#include <sstream>

#include <date/date.h>
#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/format/format.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/values/values.hpp"

namespace rudivedava::gui::features::setups {

namespace {

using Element = ui::Element<Msg>;
using kit::paragraph;
using kit::row;
using kit::text;
using platform::FontWeight;
using ui::Length;
using jobs::JobKind;

// One constant for the badge, the explanation above the table, the spoken row and the confirmation
// question, because those texts quote the badge and the user has to find the same words on the
// row.
constexpr std::string_view kBadge = "Check before restoring";

// Full width, so that paragraphs inside have a width to wrap in and rows inside can push their
// last part to the right edge.
std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}

// Takes the width left over in a row, which moves whatever is pushed after it to the right edge.
Element fill() { return std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()); }

// A text button: its label at `size` in the regular weight, `vertical`
// above and below it and `horizontal` at each side.
std::unique_ptr<button::Button<Msg>> push(std::string label, float size, float vertical, float horizontal,
                                          std::optional<Msg> on_press, button::StyleFn look) {
  auto b = button::labelled<Msg>(std::move(label), {platform::FontFamily::sans, size});
  b->padding = {vertical, horizontal};
  b->style = std::move(look);
  // An empty on_press leaves the button without a message; callers use that for an action that has
  // to wait.
  b->on_press = std::move(on_press);
  return b;
}

// The space above is a child of its own with no column spacing, so the 6 adds to the gap of the
// column the caption is placed in.
Element caption(std::string t, const Palette& p) {
  auto c = column(0);
  c->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(6)));
  c->push(text<Msg>(std::move(t), 11, p.text_secondary, FontWeight::semibold));
  return c;
}

// The warning flag changes the glyph, the colours and the role together: a warning is exposed as
// an alert, anything else as a plain label.
Element note(bool warning, std::string t, const Palette& p) {
  auto r = row<Msg>(8);
  r->cross = ui::Align::start;
  // The glyph in a box of a text line's height, so it lines up with the
  // first line.
  auto glyph = std::make_unique<ui::Container<Msg>>(
      icon<Msg>(warning ? Icon::warning : Icon::camera, warning ? p.ink(p.warning) : p.text_secondary, 13));
  // The text below is 13 high and 1.3 times that is 16.9, so a change of the text size needs a
  // change here too.
  glyph->width = glyph->height = Length::fixed(16.9f);
  glyph->align_x = glyph->align_y = ui::Align::center;
  r->push(std::move(glyph));
  // The text is passed without a move, since the label at the end still needs it as the spoken
  // text.
  r->push(paragraph<Msg>(t, 13, p.text));
  // The glyph keeps its own width and the paragraph gets the rest, which makes long notes wrap
  // beside the glyph and not under it.
  r->main_lengths = {Length::shrink(), Length::fill()};
  auto box = std::make_unique<ui::Container<Msg>>(kit::sided<Msg>(std::move(r), 2));
  box->width = Length::fill();
  box->padding = 8;
  box->background = warning ? p.warning.with_alpha(0.12f) : p.surface;
  box->border.radius = 10;
  return accessibility::label::label<Msg>(std::move(box), warning ? platform::Role::alert : platform::Role::label,
                                          std::move(t));
}

Element spinner_line(std::string t, float size, const ViewModel& m, const Palette& p) {
  auto r = row<Msg>(8);
  r->push(pieces::busy_spinner<Msg>(14, p.text_secondary, m.spinner));
  r->push(text<Msg>(std::move(t), size, p.text_secondary));
  return r;
}

Element badge(const Palette& p) {
  auto b = std::make_unique<ui::Container<Msg>>(
      kit::sided<Msg>(text<Msg>(std::string(kBadge), 11, p.ink(p.warning), FontWeight::medium), 5));
  b->padding = 1;
  // The tint is the warning colour at low strength, with the text in that colour's ink; the radius
  // of 999 is far above half the badge's height and gives it round ends.
  b->background = p.warning.with_alpha(0.14f);
  b->border.radius = 999;
  return b;
}

// Looks the feature up in the sheet's camera. The result is null when the sheet has no camera, the
// camera is not listed, its features are not there, or none has this name. The pointer leads into
// the context's snapshots, so it must not be kept beyond them.
const genicam::FeatureInfo* description(const ViewModel& m, std::string_view feature) {
  const Sheet& s = m.state.sheet;
  if (!s.camera) return nullptr;
  for (const auto& c : m.context.cameras)
    if (c.info.id == *s.camera && c.features) {
      for (const auto& f : *c.features)
        if (f.name == feature) return &f;
      return nullptr;
    }
  return nullptr;
}

// A missing value is handed on as a JSON null, which leaves the wording for it to value_with_unit,
// just as the unit for an unknown feature.
std::string value_of(const ViewModel& m, const std::optional<json::Value>& v, std::string_view feature) {
  return value_with_unit(v ? *v : json::Value(nullptr), description(m, feature));
}

// The window's width less 48, at most 620 and not below 0: a window of 1000 gives 620, one of 500
// gives 452, one of 30 gives 0.
float sheet_width(const ViewModel& m) { return std::min(std::max(m.window_width - 48, 0.0f), 620.0f); }

// A row of three cells sharing the sheet body's width 5 : 3 : 3.
Element table_row(const ViewModel& m, Element a, Element b, Element c) {
  // The 20 stands for the two gaps of 10 between the three cells. A sheet of 620 leaves 552, split
  // into about 250.9, 150.5 and 150.5. The header and the rows all come through here, which keeps
  // their columns aligned.
  const float room = std::max(sheet_width(m) - 48 - 20, 0.0f);
  auto r = row<Msg>(10);
  r->cross = ui::Align::start;
  r->push(kit::boxed<Msg>(std::move(a), room * 5 / 11));
  r->push(kit::boxed<Msg>(std::move(b), room * 3 / 11));
  r->push(kit::boxed<Msg>(std::move(c), room * 3 / 11));
  return r;
}

Element change_row_view(const ViewModel& m, const replies::SetupRow& c, const Palette& p) {
  auto name = row<Msg>(5);
  name->push(text<Msg>(c.feature, 13, p.text));
  // The risk is compared as text, so the badge appears for exactly this word and for no other
  // risk.
  const bool risky = c.risk == "disruptive";
  if (risky) name->push(badge(p));
  auto first = column(3);
  first->push(std::move(name));
  const std::string banks = banks_text(c.at);
  if (!banks.empty()) first->push(text<Msg>(banks, 12, p.text_secondary));
  if (c.warning) first->push(paragraph<Msg>(capitalize(*c.warning), 11, p.text_secondary));
  // Formatted once and used for both the cells and the spoken text, so the two cannot differ.
  const std::string now = value_of(m, c.current, c.feature), saved = value_of(m, c.saved, c.feature);
  // The row is spoken as one sentence, for example "Width: now 640, setup 1280", with the banks
  // after the feature and the badge's words at the end when the change is disruptive.
  std::string spoken = fmt::format("{}{}: now {}, setup {}", c.feature, banks.empty() ? "" : " " + banks, now, saved);
  if (risky) spoken += fmt::format(", {}", kBadge);
  return accessibility::label::label<Msg>(table_row(m, std::move(first), text<Msg>(now, 13, p.text_secondary),
                                                    text<Msg>(saved, 13, p.text, FontWeight::medium)),
                                          platform::Role::row, std::move(spoken));
}

Element side_row(std::string feature, std::string banks, std::string end, float size, const Palette& p) {
  auto r = row<Msg>(6);
  r->width = Length::fill();
  // Has to be put together before the pushes below, which move the three strings away.
  std::string spoken = fmt::format("{}{}: {}", feature, banks.empty() ? "" : " " + banks, end);
  r->push(text<Msg>(std::move(feature), size, p.text));
  r->push(text<Msg>(std::move(banks), 12, p.text_secondary));
  r->push(fill());
  r->push(text<Msg>(std::move(end), 12, p.text_secondary));
  // One length per child, in the order of the pushes; the third belongs to the filler and moves
  // the end text to the right.
  r->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};
  return accessibility::label::label<Msg>(std::move(r), platform::Role::row, std::move(spoken));
}

// Needs at least one name, since it reads the last one; stream_note returns before the call when
// it has none. One name is returned alone; for A, B and C the loop builds "A, B" and the result is
// "A, B and C".
std::string joined_names(const std::vector<std::string>& names) {
  if (names.size() == 1) return names.front();
  std::string head;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) head += (i ? ", " : "") + names[i];
  return fmt::format("{} and {}", head, names.back());
}

// Zero while the comparison is still awaited or has failed, because only a reply has changes to
// count.
std::size_t count_of(const ViewModel& m) {
  const auto* doc = std::get_if<replies::SetupReply>(&m.state.sheet.comparison);
  return doc ? change_count(*doc) : 0;
}

// This also covers a restore that another client has queued or running on the camera, so the
// footer waits for that one too.
bool restoring(const ViewModel& m) { return pending(m.state, m.context, JobKind::apply_setup); }

// Null when the sheet has no camera or the camera is no longer listed. Unlike description, it does
// not need the camera's features to be present.
const session::CameraSnapshot* sheet_camera(const ViewModel& m) {
  const auto& id = m.state.sheet.camera;
  if (!id) return nullptr;
  for (const auto& c : m.context.cameras)
    if (c.info.id == *id) return &c;
  return nullptr;
}

// ---- list ----

Element setup_row(const ViewModel& m, const setup::Summary& s, const Palette& p) {
  auto words = column(2);
  words->push(text<Msg>(s.name, 13, p.text, FontWeight::semibold));
  // Kept in a variable because the same line is shown under the name and given to the button as
  // its description.
  const std::string details = details_line(s, sheet_camera(m), m.today, m.utc_offset);
  words->push(paragraph<Msg>(details, 12, p.text_secondary));
  if (s.note) words->push(paragraph<Msg>(*s.note, 12, p.text_secondary));
  auto content = row<Msg>(8);
  content->width = Length::fill();
  content->push(std::move(words));
  content->push(icon<Msg>(Icon::caret_right, p.text_secondary, 12));
  content->main_lengths = {Length::fill(), Length::shrink()};
  auto b = std::make_unique<button::Button<Msg>>(std::move(content));
  b->padding = {8, 10};
  b->width = Length::fill();
  b->style = style::choice_card;
  b->label = fmt::format("Compare setup {}", s.name);
  b->description = details;
  // The setup is chosen by its name and not by its position, so the message does not depend on the
  // order of the list when it was drawn.
  b->on_press = Select{s.name};
  return b;
}

Element list_body(const ViewModel& m, const Palette& p) {
  const Sheet& s = m.state.sheet;
  auto body = column(12);
  body->push(paragraph<Msg>("Choose a setup to compare with this camera. Nothing changes until you restore it.", 13,
                            p.text_secondary));
  if (s.error) body->push(section<Msg>(*s.error, p));
  // The list holds one of three states, and the last branch takes the vector without a check
  // because the other two are ruled out by then; a further state in the variant needs its own
  // branch before it. An empty list is told apart from one not loaded yet.
  if (std::holds_alternative<NotLoaded>(s.list)) {
    body->push(spinner_line("Reading saved setups\u2026", 12, m, p));
  } else if (const auto* f = std::get_if<Failed>(&s.list)) {
    body->push(section<Msg>(fmt::format("Saved setups unavailable: {}", f->text), p));
  } else if (const auto& setups = std::get<std::vector<setup::Summary>>(s.list); setups.empty()) {
    body->push(paragraph<Msg>("No saved setups yet. Save this camera's settings to restore them later.", 13, p.text));
  } else {
    auto rows = column(6);
    for (const auto& one : setups) rows->push(setup_row(m, one, p));
    body->push(std::move(rows));
  }
  return body;
}

Element list_footer(const ViewModel& m, const Palette& p) {
  const Sheet& s = m.state.sheet;
  auto f = row<Msg>(12);
  f->width = Length::fill();
  // Without a folder an empty paragraph is still pushed: it keeps the first place in the row, so
  // the two lengths below fit and the button stays at the right.
  f->push(paragraph<Msg>(s.folder ? fmt::format("Saved in {}", folder_label(*s.folder)) : std::string(), 11,
                         p.text_secondary));
  // Opening the form starts from the camera's current settings, so the button has no message while
  // another change of the camera is in flight.
  auto save = push("Save Current Settings\u2026", 13, 7, 14,
                   camera_change_in_flight(m.state, m.context) ? std::nullopt : std::optional<Msg>(Show{Mode::Save}),
                   style::secondary);
  save->label = "Save current settings as a setup";
  f->push(std::move(save));
  f->main_lengths = {Length::fill(), Length::shrink()};
  return f;
}

// ---- save ----

bool save_rule(const Sheet& s) {
  // The one rule for Save, Replace and submitting the name field: no save is running, the name has
  // more than white space, and the reading has arrived. A change here affects all three together.
  const auto blank = s.name.find_first_not_of(" \t\r\n") == std::string::npos;
  return !s.saving && !blank && std::holds_alternative<setup::Reading>(s.reading);
}

// With two spaces before "line-2" and a space after it, the first kept index is 2 and the last is
// 7, so 7 - 2 + 1 = 6 characters are taken. A name of white space alone has to return early,
// because substr throws when it starts at npos.
std::string trimmed_name(const std::string& n) {
  const auto a = n.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return n.substr(a, n.find_last_not_of(" \t\r\n") - a + 1);
}

std::string reading_camera(const setup::Reading& r) {
  std::string d = setup::label(r.camera.vendor, r.camera.model);
  if (r.camera.serial) d = fmt::format("{} (serial {})", d, *r.camera.serial);
  return d;
}

// Builds either of the form's two inputs; the flag picks the name or the note throughout, in
// placeholder, label, id and message.
Element field(const Sheet& s, bool name, const Palette& p) {
  auto f = text_input::text_field<Msg>(name ? "e.g. line-2-mono" : "Note (optional)", name ? s.name : s.note)
               .with_label(name ? "Setup name" : "Setup note");
  f.with_id(ui::named_id(name ? "setup-name" : "setup-note"));
  // While a save runs the field gets neither handler, so the text on screen stays the one that was
  // sent.
  if (!s.saving) {
    // The flag is captured by value because the handler is called after this function has
    // returned.
    f.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [name](const std::string& t) { return name ? Msg(NameChanged{t}) : Msg(NoteChanged{t}); }));
    // Submitting the name saves without replacing, so a name already in use leads to the error and
    // its Replace button, not to an overwrite. The note field has no submit.
    if (name && save_rule(s)) f.with_on_submit(Save{false});
  }
  f.input.text_size = 13;
  f.input.padding = {6, 10};
  if (name && s.name_error) f.input.style = style::input_error;
  (void)p;
  return std::make_unique<text_input::TextField<Msg>>(std::move(f));
}

Element save_body(const ViewModel& m, const Palette& p) {
  const Sheet& s = m.state.sheet;
  auto body = column(12);
  // Only this first part depends on the reading. The name and note fields below are drawn in each
  // case, so they can be filled in while the camera is still being read; save_rule holds back the
  // save until then.
  if (std::holds_alternative<std::monostate>(s.reading)) {
    body->push(spinner_line("Reading the camera's settings\u2026", 13, m, p));
  } else if (const auto* f = std::get_if<Failed>(&s.reading)) {
    body->push(section<Msg>(fmt::format("Could not read the camera's settings: {}", f->text), p));
  } else {
    const auto& r = std::get<setup::Reading>(s.reading);
    std::string t = fmt::format("Saves {} from {}. Network, user-set and file settings are not saved.",
                                format::plural(r.values.size(), "setting", "settings"), reading_camera(r));
    // The balance is shown with two decimals, so 0.5 reads 0.50.
    if (r.auto_) t += fmt::format(" Auto exposure is on; restoring turns it on with balance {:.2f}.", r.auto_->balance);
    body->push(paragraph<Msg>(std::move(t), 13, p.text));
  }
  auto name = column(4);
  name->push(text<Msg>("Name", 12, p.text_secondary));
  auto name_field = column(5);
  name_field->push(field(s, true, p));
  if (s.name_error) {
    auto line = row<Msg>(8);
    line->width = Length::fill();
    line->push(section<Msg>(*s.name_error, p));
    // The row needs one length per child, so the list grows together with the row when Replace is
    // added.
    std::vector<Length> lengths{Length::fill()};
    // Replace is offered just for a name that is taken; for any other name error the message
    // stands alone. Its message is the only one here that asks for replacing.
    if (s.name_taken) {
      auto replace =
          push("Replace", 12, 3, 10, save_rule(s) ? std::optional<Msg>(Save{true}) : std::nullopt, style::secondary);
      // The label names the setup without the white space around the typed text.
      replace->label = fmt::format("Replace setup {}", trimmed_name(s.name));
      line->push(std::move(replace));
      lengths.push_back(Length::shrink());
    }
    line->main_lengths = std::move(lengths);
    name_field->push(std::move(line));
  }
  name->push(std::move(name_field));
  body->push(std::move(name));
  auto note_block = column(4);
  note_block->push(text<Msg>("Note (optional)", 12, p.text_secondary));
  note_block->push(field(s, false, p));
  body->push(std::move(note_block));
  if (s.error) body->push(section<Msg>(*s.error, p));
  // The skipped settings come with the reading, so this part is absent while it is awaited, after
  // it failed, and when nothing was skipped.
  if (const auto* r = std::get_if<setup::Reading>(&s.reading); r && !r->skipped.empty()) {
    auto skipped = column(6);
    // The last argument is how far the header shows itself open; it goes straight from 0 to 1 with
    // the state.
    skipped->push(disclosure_header<Msg>(fmt::format("{} not saved", r->skipped.size()), std::nullopt, ToggleSkipped{},
                                         p, s.skipped_open ? 1.0f : 0.0f));
    if (s.skipped_open)
      for (const auto& k : r->skipped) {
        auto line = row<Msg>(5);
        line->push(text<Msg>(k.feature, 12, p.text));
        if (!k.at.empty()) line->push(text<Msg>(banks_text(k.at), 12, p.text_secondary));
        line->push(text<Msg>(fmt::format("\u00B7 {}", short_reason(k.reason)), 12, p.text_secondary));
        skipped->push(std::move(line));
      }
    body->push(std::move(skipped));
  }
  return body;
}

Element save_footer(const ViewModel& m, const Palette&) {
  const Sheet& s = m.state.sheet;
  auto f = row<Msg>(8);
  f->width = Length::fill();
  f->push(fill());
  // The same message the frame uses for closing, so Cancel and the close control act alike.
  f->push(push("Cancel", 13, 7, 14, Open{}, style::secondary));
  auto save = push(s.saving ? "Saving\u2026" : "Save", 13, 7, 18,
                   save_rule(s) ? std::optional<Msg>(Save{false}) : std::nullopt, style::emphasis);
  // The spoken name stays the same while the visible label changes to "Saving…".
  save->label = "Save setup";
  f->push(std::move(save));
  f->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};
  return f;
}

// ---- compare ----

Element compare_footer(const ViewModel& m, const Palette& p) {
  // Shows one of three footers, tried in this order: the question before deleting, the question
  // before a disruptive restore, and the normal row. The two questions return early, so neither
  // can appear together with the normal buttons.
  const Sheet& s = m.state.sheet;
  const std::string selected = s.selected.value_or("");
  const auto* doc = std::get_if<replies::SetupReply>(&s.comparison);
  // False without a reply, so the restore buttons below stay without a message while comparing and
  // after a failure.
  const bool ready = doc && can_restore(m.state, m.context, *doc);
  const std::size_t count = count_of(m);
  auto f = row<Msg>(8);
  f->width = Length::fill();
  std::vector<Length> lengths;
  if (s.confirm_delete) {
    f->push(paragraph<Msg>(fmt::format("Delete {}? This removes only the saved setup.", selected), 12, p.text));
    f->push(push("Cancel", 13, 7, 14, ConfirmDelete{false}, style::secondary));
    // Once the deletion runs the button loses its message, so a second press cannot ask for it
    // again.
    auto del = push("Delete", 13, 7, 14, s.deleting ? std::nullopt : std::optional<Msg>(Delete{}), style::tinted);
    del->label = fmt::format("Delete setup {}", selected);
    f->push(std::move(del));
    f->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};
    return accessibility::group::group<Msg>(std::move(f), platform::Role::alert_dialog,
                                            fmt::format("Delete setup {}", selected));
  }
  // As soon as a restore is pending the question gives way to the normal row, which then reads
  // "Restoring…".
  if (s.confirming && !restoring(m)) {
    const std::size_t risky = doc ? disruptive_count(*doc) : 0;
    // With four changes and one disruptive it asks about "4 changes, including 1 marked"; with two
    // disruptive ones it says "including the 2 marked".
    f->push(paragraph<Msg>(
        fmt::format("Restore {}, including {} marked \u201C{}\u201D?", format::plural(count, "change", "changes"),
                    risky == 1 ? std::string("1") : fmt::format("the {}", risky), kBadge),
        12, p.text));
    f->push(push("Go Back", 13, 7, 14, CancelConfirm{}, style::secondary));
    // The permission is asked again here, so the button loses its message if the restore stops
    // being allowed while the question is open.
    f->push(push(fmt::format("Confirm {}", format::plural(count, "change", "changes")), 13, 7, 18,
                 ready ? std::optional<Msg>(ConfirmRestore{}) : std::nullopt, style::tinted));
    f->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};
    return accessibility::group::group<Msg>(std::move(f), platform::Role::alert_dialog,
                                            fmt::format("Restore {}", selected));
  }
  const bool running = restoring(m);
  // Deleting is held back during a restore as well as during a running deletion. This press only
  // opens the question; the one there sends Delete.
  auto del = push("Delete Setup\u2026", 12, 6, 8,
                  running || s.deleting ? std::nullopt : std::optional<Msg>(ConfirmDelete{true}), style::plain);
  del->label = fmt::format("Delete setup {}\u2026", selected);
  f->push(std::move(del));
  f->push(fill());
  // Lengths follow the pushes: two for Delete and the filler, one for the waiting text when it is
  // shown, and two for Cancel and Restore, which makes four or five.
  lengths = {Length::shrink(), Length::fill()};
  // Says why Restore cannot be pressed, so it is left out when there is nothing to restore or when
  // the change in flight is the restore itself.
  if (!running && count > 0 && camera_change_in_flight(m.state, m.context)) {
    f->push(text<Msg>("Waiting for other camera changes\u2026", 12, p.text_secondary));
    lengths.push_back(Length::shrink());
  }
  f->push(push("Cancel", 13, 7, 14, Open{}, style::secondary));
  std::string label;
  const auto summary = s.selected ? find_summary(s.list, *s.selected) : std::nullopt;
  // The order matters: a pending restore wins over any count, and a setup that cannot be read gets
  // the bare word, as it has no changes to count. The label does not decide whether the button
  // works; ready does.
  if (running) label = "Restoring\u2026";
  else if (summary && summary->status) label = "Restore";
  else if (count > 0) label = fmt::format("Restore {}", format::plural(count, "change", "changes"));
  else label = "Nothing to Change";
  f->push(push(std::move(label), 13, 7, 18, ready ? std::optional<Msg>(Restore{}) : std::nullopt, style::emphasis));
  lengths.insert(lengths.end(), {Length::shrink(), Length::shrink()});
  f->main_lengths = std::move(lengths);
  return f;
}

}  // namespace

// Turns the stored time into a short local date: "May 31" in the current year, "May 31, 2023" in
// another. Text that does not parse is shown as it is or cut to its date part, so the result is
// readable for damaged input too.
std::string saved_date(std::string_view saved_at, std::chrono::sys_seconds today, std::chrono::seconds utc_offset) {
  date::sys_seconds at;
  bool parsed = false;
  // The first form takes an offset such as +02:00, the second a literal Z. Each try gets a new
  // stream, because a failed one has used up input and keeps its error.
  for (const char* form : {"%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%dT%H:%M:%SZ"}) {
    std::istringstream in{std::string(saved_at)};
    in >> date::parse(form, at);
    if (!in.fail()) {
      parsed = true;
      break;
    }
  }
  if (!parsed) {
    // Ten bytes are the length of a date such as 2023-05-31, so shorter text has nothing to cut.
    if (saved_at.size() <= 10) return std::string(saved_at);
    const auto c = static_cast<unsigned char>(saved_at[10]);
    // A byte of the form 10xxxxxx continues a UTF-8 character. Cutting before it would split that
    // character, so the whole text is kept.
    if ((c & 0xC0) == 0x80) return std::string(saved_at);
    return std::string(saved_at.substr(0, 10));
  }
  // Both times are shifted by the same offset before the day is taken, so the day and the year are
  // compared in local time: 23:30 UTC on May 31 with an offset of 7200 seconds becomes June 1.
  const auto local = date::year_month_day(date::floor<date::days>(at + utc_offset));
  const auto now = date::year_month_day(date::floor<date::days>(today + utc_offset));
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months count from 1 and the table from 0.
  const std::string md = fmt::format("{} {}", kMonths[static_cast<unsigned>(local.month()) - 1],
                                     static_cast<unsigned>(local.day()));
  if (local.year() == now.year()) return md;
  return fmt::format("{}, {}", md, static_cast<int>(local.year()));
}

std::string details_line(const setup::Summary& s, const session::CameraSnapshot* camera,
                         std::chrono::sys_seconds today, std::chrono::seconds utc_offset) {
  // A status means the setup cannot be used, so both checks come before the vendor, model, date
  // and count are put into a line.
  if (s.status == setup::SummaryStatus::newer_version)
    return "Saved by a newer Rudivedava; update Rudivedava to restore it";
  if (s.status) return fmt::format("Cannot be read: {}", s.reason.value_or("damaged file"));
  std::string out = fmt::format("{} \u00B7 saved {} \u00B7 {}", setup::label(s.vendor, s.model),
                                saved_date(s.saved_at, today, utc_offset),
                                format::plural(s.values, "setting", "settings"));
  if (camera) {
    // Trims the ends and lowers ASCII letters, so "ACME " equals "acme"; other bytes are compared
    // as they are. Differences of case or padding therefore do not count as another model.
    const auto folded = [](std::string_view t) {
      const auto a = t.find_first_not_of(" \t\r\n");
      std::string o(a == std::string_view::npos ? std::string_view() : t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1));
      for (char& ch : o)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      return o;
    };
    // A difference in either the vendor or the model is enough. Without a camera to compare with,
    // nothing is added.
    if (folded(s.vendor) != folded(camera->info.vendor) || folded(s.model) != folded(camera->info.model))
      out += " \u00B7 another model";
  }
  return out;
}

// Spells out each disruptive change with its values, joined by semicolons, so the user confirms
// particular changes and not just a number. The number of lines also selects the singular or
// plural wording.
std::string confirmation_sentence(const replies::SetupReply& doc) {
  const auto lines = disruptive_lines(doc);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "; " : "") + lines[i];
  const bool one = lines.size() == 1;
  return fmt::format(
      "Confirm {}: {}. {} not on Rudivedava's list of image settings and may change how the camera triggers or drives "
      "its I/O lines. Restore changes the camera now; Undo reverts it.",
      one ? "this change" : "these changes", joined, one ? "It is" : "They are");
}

// Returns an empty text when no change needs the stream stopped, which compare_view takes as
// nothing to show. A feature changed in several selector banks is named once, at its first place,
// and a change without the flag counts as not locked. Locked changes of A in two banks and of B
// give "to change A and B."
std::string stream_note(const replies::SetupReply& doc) {
  std::vector<std::string> names;
  for (const auto& c : doc.changes)
    if (c.stream_locked.value_or(false) && std::find(names.begin(), names.end(), c.feature) == names.end())
      names.push_back(c.feature);
  if (names.empty()) return {};
  return fmt::format("Restoring stops and restarts the stream to change {}.", joined_names(names));
}

Element other_model_checkbox(bool allow, const Palette& p) {
  // The message carries the value wanted, the opposite of the one drawn, so receiving it twice has
  // the same effect as once.
  return pieces::checkbox<Msg>("Apply to this different camera model", allow, AllowOtherModel{!allow}, p,
                                style::plain);
}

// Draws the comparison from the top down: errors and the confirmation, then a setup that cannot be
// read, the wait or the failure, each ending the view. Past those returns the comparison must hold
// a reply, and the rest uses doc without checking it.
Element compare_view(const ViewModel& m, const Palette& p) {
  const Sheet& s = m.state.sheet;
  auto v = column(14);
  if (s.error) v->push(section<Msg>(*s.error, p));
  // Null until a reply is there, so the confirmation just below has to test it.
  const auto* doc = std::get_if<replies::SetupReply>(&s.comparison);
  if (s.confirming && doc) v->push(note(true, confirmation_sentence(*doc), p));
  const auto summary = s.selected ? find_summary(s.list, *s.selected) : std::nullopt;
  // Checked before the comparison, so a file that cannot be read is explained by its own reason
  // and not by a spinner or a failed comparison.
  if (summary && summary->status) {
    v->push(paragraph<Msg>(
        summary->status == setup::SummaryStatus::newer_version
            ? std::string("This setup was saved by a newer version of Rudivedava. Update Rudivedava to "
                          "restore it.")
            : fmt::format("This file cannot be read ({}). Delete it, or save the camera again under this "
                          "name.",
                          summary->reason.value_or("damaged file")),
        13, p.text));
    return v;
  }
  if (std::holds_alternative<Comparing>(s.comparison)) {
    v->push(spinner_line("Comparing with the camera\u2026", 13, m, p));
    return v;
  }
  if (const auto* f = std::get_if<Failed>(&s.comparison)) {
    v->push(section<Msg>(f->text, p));
    return v;
  }
  if (doc->match == "other_model") {
    // The label for the saved camera comes from the listed summary, the other from the reply;
    // saved_camera_label has a general wording for a setup that is not listed.
    v->push(note(true,
                 fmt::format("Saved from {}. This camera is {}; only settings both share will change.",
                             saved_camera_label(summary), setup::label(doc->camera.vendor, doc->camera.model)),
                 p));
    v->push(other_model_checkbox(s.allow_other_model, p));
  } else if (doc->match == "same_model" || doc->match == "unknown_source") {
    std::string w;
    // All warnings are joined with spaces into one note; when there are none, no empty box is
    // drawn.
    for (const auto& one : doc->warnings) w += (w.empty() ? "" : " ") + one;
    if (!w.empty()) v->push(note(false, std::move(w), p));
  }
  // A blocked restore shows only its reason. The sentence about the stream would announce
  // something that cannot happen, so it is the alternative and not an addition.
  if (doc->blocked) v->push(note(true, *doc->blocked, p));
  else if (doc->restarts_stream)
    if (std::string n = stream_note(*doc); !n.empty()) v->push(paragraph<Msg>(std::move(n), 12, p.text_secondary));

  auto changes = column(8);
  // The count includes the automatic exposure, which is not among doc->changes: three entries and
  // a switched exposure give 4, the number of rows in the table.
  changes->push(caption(fmt::format("Changes ({})", change_count(*doc)), p));
  if (change_count(*doc) == 0) {
    changes->push(paragraph<Msg>("Everything this setup can change already matches the camera.", 13, p.text_secondary));
  } else {
    if (disruptive_count(*doc) > 0)
      changes->push(
          paragraph<Msg>(fmt::format("Settings marked \u201C{}\u201D are not on Rudivedava's list of image "
                                     "settings, so they may change triggering, I/O lines or acquisition rate. "
                                     "Restoring asks you to confirm them.",
                                     kBadge),
                         12, p.text_secondary));
    auto table = column(8);
    const auto head = [&](std::string t) {
      return text<Msg>(std::move(t), 11, p.text_secondary, FontWeight::semibold);
    };
    table->push(table_row(m, head("Feature"), head("Now"), head("Setup")));
    // Drawn apart from the loop and ahead of it, since the automatic exposure belongs to the
    // program and not to a camera feature, and so has no feature description or banks.
    if (const auto a = change_row(*doc)) {
      auto first = column(3);
      first->push(text<Msg>("Auto exposure", 13, p.text));
      first->push(text<Msg>("Run by Rudivedava, not the camera", 11, p.text_secondary));
      table->push(accessibility::label::label<Msg>(
          table_row(m, std::move(first), text<Msg>(a->first, 13, p.text_secondary),
                    text<Msg>(a->second, 13, p.text, FontWeight::medium)),
          platform::Role::row, fmt::format("Auto exposure: now {}, setup {}", a->first, a->second)));
    }
    for (const auto& c : doc->changes) table->push(change_row_view(m, c, p));
    changes->push(accessibility::group::group<Msg>(std::move(table), platform::Role::table, "Changes"));
  }
  v->push(std::move(changes));
  // Listed in full and not folded away, unlike the matching values, so the user sees before
  // restoring what will stay as it is.
  if (!doc->not_applied.empty()) {
    auto na = column(6);
    na->push(caption(fmt::format("Not applied ({})", doc->not_applied.size()), p));
    for (const auto& r : doc->not_applied)
      na->push(side_row(r.feature, banks_text(r.at), capitalize(r.reason.value_or("")), 13, p));
    v->push(std::move(na));
  }
  // The matched rows are listed when the reply has them. Otherwise its bare count is used, as in
  // "1 setting already matches." or "8 settings already match."
  if (!doc->matched.empty()) {
    auto mt = column(6);
    mt->push(disclosure_header<Msg>(fmt::format("Already matching ({})", doc->matched.size()), std::nullopt,
                                    ToggleMatched{}, p, s.matched_open ? 1.0f : 0.0f));
    if (s.matched_open)
      for (const auto& r : doc->matched) mt->push(side_row(r.feature, banks_text(r.at), value_of(m, r.value, r.feature), 12, p));
    v->push(std::move(mt));
  } else if (doc->unchanged > 0) {
    v->push(paragraph<Msg>(fmt::format("{} already {}.", format::plural(doc->unchanged, "setting", "settings"),
                                       doc->unchanged == 1 ? "matches" : "match"),
                           12, p.text_secondary));
  }
  return v;
}

Element sheet_view(const ViewModel& m, const Palette& p) {
  const Sheet& s = m.state.sheet;
  // The title and the close message hold for each mode unless a case below replaces them; a
  // missing back message means there is no earlier page.
  BasicSheet<Msg> frame{.title = "Restore Setup", .close_message = Open{}};
  switch (s.mode) {
    case Mode::List:
      frame.content = list_body(m, p);
      frame.footer = list_footer(m, p);
      break;
    case Mode::Save:
      frame.title = "Save Setup";
      // Back leads to the list, so it is offered only when the form was opened from there.
      if (s.from_list) frame.back_message = Show{Mode::List};
      frame.content = save_body(m, p);
      frame.footer = save_footer(m, p);
      break;
    case Mode::Compare:
      if (s.selected) frame.title = fmt::format("Restore {}", *s.selected);
      frame.back_message = Show{Mode::List};
      frame.content = compare_view(m, p);
      frame.footer = compare_footer(m, p);
      break;
  }
  frame.palette = p;
  frame.width = sheet_width(m);
  frame.max_height = m.height;
  // The rule under the header follows the state: scrolling sends Scrolled, the state takes it
  // over, and the next drawing shows or hides the rule.
  frame.header_rule = s.scrolled;
  frame.on_scrolled = [](bool scrolled) { return Scrolled{scrolled}; };
  return sheet(std::move(frame));
}

}  // namespace rudivedava::gui::features::setups
