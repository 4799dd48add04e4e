/*
 * Builds the destinations sheet from a Picker it only reads. editor_view chooses the content, the
 * form of editor_content while an editor is open and the list of manager_view otherwise, and puts
 * it into one sheet frame. Buttons and fields change nothing themselves: they carry messages, and
 * a control without a message is inactive. A running save uses this to close the whole form until
 * tick has taken its answer.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/features/destinations/destinations_view_parts.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"

namespace rudivedava::gui::features::destinations {

namespace {

namespace in = ::rudivedava::gui::destinations;
using namespace parts;
using ui::Length;

// Shared by the label and by the blank in front of an error line, so that the error starts under
// its field.
constexpr float kLabelCell = 110;

// The rows repeat the same short labels, so the tooltip names the destination. An id is needed
// just for a button that has to receive the focus by name.
Element row_button(std::string label, std::optional<Msg> on_press, std::string tooltip,
                   std::optional<std::string_view> id = std::nullopt, button::StyleFn look = style::secondary,
                   std::optional<std::string> description = std::nullopt) {
  auto b = push(std::move(label), 12, 3, 8, std::move(on_press), std::move(look));
  if (id) b->id = ui::named_id(*id);
  b->description = std::move(description);
  return tip<Msg>(std::move(b), std::move(tooltip));
}

Element destination_row(const Picker& picker, const destination::Destination& d, const Palette& p, Instant now) {
  auto r = row<Msg>(10);
  r->width = Length::fill();
  r->push(icon<Msg>(Icon::folder, p.accent, 15));
  auto names = column(2);
  names->push(tip<Msg>(text<Msg>(d.name, 13, p.text, FontWeight::semibold), d.describe()));
  names->push(text<Msg>(folder_label(d.path), 11, p.text_secondary));
  r->push(std::move(names));
  r->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
  // An empty `removing` equals no name, so without an open question the row shows Edit and Remove.
  if (picker.removing == d.name) {
    // The question stands in the row: Cancel first, where the focus goes.
    auto answer = row<Msg>(10);
    // AskRemove without a name takes the question back; with a name, as on the Remove button
    // below, it asks.
    answer->push(row_button("Cancel", in::AskRemove{std::nullopt}, fmt::format("Cancel removal of {}", d.name),
                            "destination-remove-cancel"));
    answer->push(row_button("Remove", in::ConfirmRemove{d.name}, fmt::format("Remove destination {}", d.name),
                            std::nullopt, style::tinted));
    // The two answers form one alert dialog for assistive technology, labelled with the
    // destination's name because the buttons' own labels lack it.
    r->push(accessibility::group::group<Msg>(std::move(answer), platform::Role::alert_dialog,
                                             fmt::format("Remove destination {}", d.name)));
  } else {
    // withdraw_question sends the focus to this id but leaves `remove_focus` set, so the id has to
    // sit on the row that asked. Given to every row, it would no longer point to one button.
    const bool focus_back = picker.remove_focus == d.name;
    r->push(row_button("Edit…", in::Edit{d.name}, fmt::format("Edit destination {}", d.name), std::nullopt,
                       style::secondary, d.describe()));
    r->push(row_button("Remove", in::AskRemove{d.name}, fmt::format("Remove destination {}", d.name),
                       focus_back ? std::optional<std::string_view>("destination-remove-trigger") : std::nullopt));
  }
  // Lengths go by position. The third belongs to the blank space, which takes the free width and
  // pushes the buttons to the right.
  r->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink(), Length::shrink()};
  // Horizontal padding 10: 8 all round and 2 more at the sides.
  auto box = std::make_unique<ui::Container<Msg>>(widened(std::move(r), 2));
  box->width = Length::fill();
  box->padding = 8;
  box->border.radius = 8;
  // A destination saved in the last second flashes and fades out.
  const FadeMarks marks{picker.recent.changed_at, picker.recent.fade};
  // The level scales the tint's own alpha: a tint of 0.2 at level 0.5 is drawn at 0.1. At zero no
  // background is set. The times come from save_answer, which marks the saved name.
  if (const float level = fade_level(marks, d.name, now); level > 0)
    box->background = p.accent_tint.with_alpha(p.accent_tint.a * level);
  return box;
}

Element empty_card(const Palette& p) {
  auto content = row<Msg>(12);
  content->push(icon<Msg>(Icon::folder, p.accent, 20));
  auto words = column(2);
  words->push(text<Msg>("Folder or drive", 13, p.text, FontWeight::medium));
  words->push(text<Msg>("Choose a folder on this computer or a mounted drive", 11, p.text_secondary));
  content->push(std::move(words));
  content->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::shrink()));
  content->push(icon<Msg>(Icon::caret_right, p.text_tertiary, 13));
  content->main_lengths = {Length::shrink(), Length::shrink(), Length::fill(), Length::shrink()};
  content->width = Length::fill();
  // The whole card is one button. Padding 10 and the 4 added at the sides make 14 horizontally.
  auto card = std::make_unique<button::Button<Msg>>(widened(std::move(content), 4));
  card->padding = 10;
  card->width = Length::fill();
  card->style = style::choice_card;
  // The button holds an element and not a string, so its words are given again as label and
  // description.
  card->label = "Folder or drive";
  card->description = "Choose a folder on this computer or a mounted drive";
  card->on_press = in::AddFolder{};
  return card;
}

// Stands under a list that has entries; an empty list shows the card instead, which sends the same
// message.
Element add_folder(const Palette& p) {
  auto content = row<Msg>(6);
  content->push(icon<Msg>(Icon::folder_plus, p.text, 14));
  content->push(std::make_unique<ui::Text<Msg>>("Add folder…", Font{FontFamily::sans, 13}, nullptr));
  auto b = std::make_unique<button::Button<Msg>>(sided<Msg>(std::move(content), 5));
  b->padding = 5;
  b->label = "Add folder…";
  b->on_press = in::AddFolder{};
  return b;
}

bool has_error(const Editor& e, Field field) {
  return std::any_of(e.errors.begin(), e.errors.end(), [field](const auto& f) { return f.first == field; });
}

// The first error of the field wins: with two for Folder, the second shows after the first is
// gone. The capital goes on the returned text, and the stored message stays as it was.
std::optional<std::string> error_of(const Editor& e, Field field) {
  for (const auto& [f, message] : e.errors)
    if (f == field) return capitalize(message);
  return std::nullopt;
}

// Builds either field, so both follow the same rules for saving and errors.
Element form_field(const Editor& e, Field which) {
  const bool name = which == Field::Name;
  const bool saving = e.saving.has_value();
  // The name's example reads as a hint, never as a name already typed.
  auto field =
      text_input::text_field<Msg>(name ? "e.g. archive" : "Choose a folder", name ? e.form.name : e.form.folder)
          .with_id(ui::named_id(name ? "destination-name" : "destination-folder"))
          .with_label(name ? "Destination name" : "Destination folder");
  // While the save runs the fields take nothing.
  if (!saving) {
    // `name` is captured by value because the handler outlives this call. Both branches are
    // wrapped in Msg, as the two message types have no common type of their own.
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [name](const std::string& t) { return name ? Msg(in::Name{t}) : Msg(in::Folder{t}); }));
    // Submitting from either field does the same as the Save button.
    field.with_on_submit(in::Save{});
  }
  field.with_error(error_of(e, which));
  field.input.text_size = 13;
  field.input.padding = {6, 10};
  if (has_error(e, which)) field.input.style = style::input_error;
  return std::make_unique<text_input::TextField<Msg>>(std::move(field));
}

// The labelled row, with its field's first error under it. The row and
// the line stay in one column whether an error shows or not, so the field
// keeps its state (the focus and the caret) when its error comes or goes.
Element labelled(const Editor& e, Field which, std::string label, Element control, const Palette& p) {
  auto r = row<Msg>(12);
  r->width = Length::fill();
  r->push(boxed<Msg>(text<Msg>(std::move(label), 13, p.text_secondary), kLabelCell));
  r->push(std::move(control));
  r->main_lengths = {Length::shrink(), Length::fill()};
  const auto error = error_of(e, which);
  // The gap exists just with an error. Otherwise the second child is a blank of height 0, and the
  // column is as tall as the row alone.
  auto col = column(error ? 4 : 0);
  col->width = Length::fill();
  col->push(std::move(r));
  if (!error) {
    col->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(0)));
    return col;
  }
  auto line = row<Msg>(12);
  line->width = Length::fill();
  line->cross = ui::Align::start;
  // The blank of 110 and the row's gap of 12 start the message at 122, where the field above
  // starts too.
  line->push(std::make_unique<ui::Space<Msg>>(Length::fixed(kLabelCell), Length::shrink()));
  line->push(problem_line(*error, p));
  line->main_lengths = {Length::shrink(), Length::fill()};
  col->push(std::move(line));
  return col;
}

SheetContent editor_content(const Editor& e, const Palette& p, Instant now) {
  const bool saving = e.saving.has_value();
  const bool testing = e.test_job.has_value();
  auto form = column(10);
  form->width = Length::fill();
  form->push(labelled(e, Field::Name, "Name",
                      tip<Msg>(form_field(e, Field::Name),
                               "Letters, digits, '.', '-' and '_'. Used with --destination on the command line."),
                      p));
  auto folder = row<Msg>(8);
  folder->width = Length::fill();
  folder->push(form_field(e, Field::Folder));
  // Choosing a folder would change the draft, so it is shut off during a save like typing.
  folder->push(push("Choose…", 13, 7, 10, saving ? std::nullopt : std::optional<Msg>(in::ChooseEditorFolder{})));
  folder->main_lengths = {Length::fill(), Length::shrink()};
  form->push(labelled(e, Field::Folder, "Folder", std::move(folder), p));

  // The footer cuts a long result to one line, so a failure is also written out in full here. It
  // is hidden while a save or a test runs, since it then tells of an earlier attempt.
  const bool error_line = e.result && e.result->second && !saving && !testing;
  auto body = column(error_line ? 12 : 0);
  body->width = Length::fill();
  body->push(std::move(form));
  if (error_line)
    body->push(status_line(e.result->first, StatusKind::error, now, p));
  else body->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(0)));

  auto footer = row<Msg>(8);
  footer->width = Length::fill();
  // Filled alongside the pushes below: six children need six lengths in the same order.
  std::vector<Length> lengths;
  // Undo and Redo stand there from the start, disabled while there is
  // nothing to take back, so the first keystroke moves no button.
  const auto step = [](const std::deque<DraftChange>& stack) {
    // The newest step is at the back. It is only looked at for its label; taking it is left to the
    // Undo and Redo messages.
    return stack.empty() ? std::nullopt : std::optional<std::string>(std::string(stack.back().label));
  };
  footer->push(undo_button(keys::Action::undo, "Undo", saving ? std::nullopt : step(e.undo), in::Undo{}, false));
  footer->push(undo_button(keys::Action::redo, "Redo", saving ? std::nullopt : step(e.redo), in::Redo{}, false));
  lengths.insert(lengths.end(), {Length::shrink(), Length::shrink()});
  // A running test blocks just a second test. The fields, Cancel and Save stay usable meanwhile,
  // unlike during a save.
  footer->push(tip<Msg>(push("Test", 13, 7, 14, saving || testing ? std::nullopt : std::optional<Msg>(in::Test{})),
                        "Check that the folder can be written to"));
  // The slot is one line between the buttons: a longer result is cut with
  // "…" and told whole in its tip, so the footer keeps its height and no
  // button moves when a result comes.
  Element slot;
  // The order decides what shows: a save hides a running test, and either hides an older result.
  if (saving)
    slot = status_line("Saving…", StatusKind::progress, now, p, Lines::one);
  else if (testing)
    slot = status_line("Checking the folder…", StatusKind::progress, now, p, Lines::one);
  else if (e.result)
    slot = tip<Msg>(status_line(e.result->first, e.result->second ? StatusKind::error : StatusKind::success, now, p,
                                Lines::one),
                    e.result->first);
  else slot = std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::shrink());
  // The slot has the one filling length, so it takes up the changes in width and Cancel and Save
  // stay at the right.
  footer->push(widened(std::move(slot), 4));
  footer->push(push("Cancel", 13, 7, 14, saving ? std::nullopt : std::optional<Msg>(in::Cancel{})));
  footer->push(push("Save", 13, 7, 18, saving ? std::nullopt : std::optional<Msg>(in::Save{}), style::emphasis));
  lengths.insert(lengths.end(), {Length::shrink(), Length::fill(), Length::shrink(), Length::shrink()});
  footer->main_lengths = std::move(lengths);

  SheetContent out;
  out.title = e.edited ? fmt::format("Edit {}", *e.edited) : std::string("New folder");
  // save_answer finds the running save through the open editor. Leaving the editor before then
  // would lose the answer, with its history entry and its status.
  out.close_enabled = !saving;
  // Going back means the same as the Cancel button.
  out.back = in::Cancel{};
  out.body = std::move(body);
  out.footer = std::move(footer);
  return out;
}

}  // namespace

// The undo and redo texts name steps of the caller's history, not of an editor's draft; none means
// that there is no such step.
SheetContent manager_view(const Picker& picker, const Palette& palette, Instant now,
                          const std::optional<std::string>& undo, const std::optional<std::string>& redo) {
  const Palette& p = palette;
  auto col = column(14);
  col->width = Length::fill();
  if (undo || redo) {
    auto steps = row<Msg>(8);
    steps->push(undo_button(keys::Action::undo, "Undo", undo, in::Undo{}, true));
    steps->push(undo_button(keys::Action::redo, "Redo", redo, in::Redo{}, true));
    col->push(std::move(steps));
  } else {
    // An empty first child stands in for the buttons, so the paragraph is the second child in both
    // cases.
    col->push(std::make_unique<ui::Space<Msg>>(Length::shrink(), Length::fixed(0)));
  }
  col->push(paragraph<Msg>("Save captures and recordings to a folder on this computer or a mounted drive.", 12,
                           p.text_secondary));
  if (picker.status)
    col->push(status_line(*picker.status, picker.status_is_error ? StatusKind::error : StatusKind::success, now, p));
  if (picker.destinations.empty()) {
    col->push(empty_card(p));
  } else {
    auto rows = column(2);
    rows->width = Length::fill();
    // One `now` serves all rows, so their fades are drawn for the same moment.
    for (const auto& d : picker.destinations) rows->push(destination_row(picker, d, p, now));
    col->push(std::move(rows));
    col->push(add_folder(p));
  }
  SheetContent out;
  out.title = "Destinations";
  out.body = std::move(col);
  return out;
}

Element editor_view(const Picker& picker, const Palette& palette, Instant now, float height,
                    const std::optional<std::string>& undo, const std::optional<std::string>& redo) {
  // An open editor has undo and redo stacks of its own, so the caller's two texts go to the list
  // alone.
  SheetContent content =
      picker.editor ? editor_content(*picker.editor, palette, now) : manager_view(picker, palette, now, undo, redo);
  BasicSheet<Msg> s{.title = content.title, .close_message = std::move(content.close)};
  s.close_enabled = content.close_enabled;
  // The list sets no back message; the editor does, to return from the form.
  if (content.back) s.back_message = std::move(*content.back);
  // Back and close share one flag, so a running save blocks both ways out.
  s.back_enabled = content.close_enabled;
  s.content = std::move(content.body);
  s.footer = std::move(content.footer);
  s.palette = palette;
  s.width = 560;
  s.max_height = height;
  // The rule follows the scroll position by way of the picker: the sheet reports scrolling, the
  // BodyScrolled message carries it, and a later view reads it here. open_with and back_to_list
  // clear the flag when they send the body to its start.
  s.header_rule = picker.body_scrolled;
  s.on_scrolled = [](bool scrolled) { return in::BodyScrolled{scrolled}; };
  // The editor's form in a pinned body: the sheet is only as tall as the form.
  if (picker.editor) s.pinned = true;
  return sheet(std::move(s));
}

}  // namespace rudivedava::gui::features::destinations
