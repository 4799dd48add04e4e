/*
 * Draws two collapsible cards, one for the capture tags and one for the dataset, from a CardsModel
 * and a palette. Nothing is stored here: model() fills the CardsModel from the feature's state and
 * the window's context, and each press or keystroke becomes a Msg that update() handles. A changed
 * switch, tag or section therefore shows only once the cards are built again from a new model.
 */
#include "gui/features/dataset_cards/dataset_cards_view.hpp"

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::dataset_cards {

using namespace capture;
using namespace pieces;
using platform::FontWeight;

namespace {

using Element = ui::Element<Msg>;

Element small_text(std::string t, Color c) { return paragraph<Msg>(std::move(t), 11, c); }

// The sizes here are repeated in dataset_button_width: icon 13, gap 6, label at 13, and 20 for the
// side padding (4 + 6 on both sides). Change them together, or the export row wraps at the wrong
// places.
Element dataset_button(std::string label, Icon which, DatasetKind kind, bool busy, const Palette& p) {
  auto r = row<Msg>(6);
  r->push(icon<Msg>(which, busy ? p.text_secondary : p.text, 13));
  r->push(text<Msg>(label, 13, busy ? p.text_secondary : p.text, FontWeight::medium));
  auto b = std::make_unique<button::Button<Msg>>(sided<Msg>(std::move(r), 4));
  b->padding = 6;
  b->style = style::secondary;
  b->label = std::move(label);
  // A busy button carries no message. action() also returns early for these kinds while an
  // operation is unanswered.
  if (!busy) b->on_press = DatasetAction{.kind = kind};
  return b;
}

// The width a dataset button takes: icon, gap, label and padding.
float dataset_button_width(std::string_view label) { return 13 + 6 + text_width(label, 13) + 20; }

// The value is cut in its middle to leave 90 of the card's width for the key; the cut is measured
// at 12, the size it is drawn in.
Element key_value(std::string key, std::string value, const Palette& p) {
  return spread<Msg>(text<Msg>(std::move(key), 12, p.text_secondary),
                     text<Msg>(middle_cut(value, kCardWidth - 90, 12), 12, p.text));
}

}  // namespace

ui::Element<Msg> tags_card(const CardsModel& m, const Palette& p) {
  auto card = column<Msg>(12);
  card->push(card_header<Msg>("Capture tags", tags_summary(m.tags), Msg(ToggleSection{Section::tags}), m.tags_open, p));
  if (!m.tags_open) return card;

  auto note = column<Msg>(2);
  note->push(paragraph<Msg>(tags_note(m), 12, p.text_secondary));
  // ToggleSection flips the section, so this button is offered only while the dataset card is
  // closed; with the card open, a press would close it.
  if (!catalogued_in(m) && !m.dataset_open) {
    auto b = std::make_unique<button::Button<Msg>>(
        kit::upright<Msg>(text<Msg>("Show Dataset", 12, p.text, FontWeight::medium), 3));
    b->padding = 0;
    b->style = style::secondary;
    b->label = "Show Dataset";
    b->on_press = Msg(ToggleSection{Section::dataset});
    note->push(std::move(b));
  }
  card->push(std::move(note));

  auto rows = column<Msg>(6);
  // One index picks the tag's spec, its text and, in update(), the preference slot to write. The
  // three orders must agree, or typed text lands in another tag.
  for (std::size_t i = 0; i < kTagCount; ++i) {
    const TagSpec& tag = tag_specs()[i];
    // FillInTag builds the same "capture-tag-{key}" id to focus this field, so the two formats
    // must stay equal.
    auto field = text_input::text_field<Msg>(std::string(tag.placeholder), m.tags[i])
                     .with_id(ui::named_id(fmt::format("capture-tag-{}", tag.key)))
                     .with_label(fmt::format("Capture tag {}", tag.label));
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [index = static_cast<std::uint8_t>(i)](const std::string& t) {
          return CaptureTagText{t, index};
        }));
    field.input.text_size = 13;
    field.input.padding = {5, 8};
    rows->push(
        panel_row<Msg>(std::string(tag.label), std::make_unique<text_input::TextField<Msg>>(std::move(field)), p));
  }
  card->push(std::move(rows));
  // Only a warning: update() keeps the text as typed, whatever the problem.
  if (auto problem = tags_problem(m.tags)) card->push(small_text(*problem, p.ink(p.danger)));
  return card;
}

ui::Element<Msg> dataset_card(const CardsModel& m, const Palette& p) {
  auto card = column<Msg>(12);
  card->push(card_header<Msg>("Dataset", dataset_summary(m), Msg(ToggleSection{Section::dataset}), m.dataset_open, p));
  if (!m.dataset_open) return card;

  if (!m.dataset) {
    card->push(paragraph<Msg>(
        "A dataset records every capture and recording in one .duckdb file, ready to export for analysis.", 12,
        p.text_secondary));
    auto buttons = row<Msg>(6);
    buttons->push(dataset_button("New…", Icon::plus, DatasetKind::create, m.busy, p));
    buttons->push(dataset_button("Open…", Icon::folder, DatasetKind::open, m.busy, p));
    card->push(std::move(buttons));
  } else {
    const SessionDataset& d = *m.dataset;
    auto rows = column<Msg>(4);
    rows->push(key_value("File", file_name_of(d.path), p));
    rows->push(key_value("Captures", std::to_string(d.captures), p));
    rows->push(key_value("Recordings", std::to_string(d.recordings), p));
    rows->push(key_value("Last saved", d.last_saved ? file_name_of(*d.last_saved) : "Nothing yet", p));
    card->push(std::move(rows));
    if (d.uncatalogued > 0)
      card->push(small_text(fmt::format("{} saved files were not cataloged; see the events table.", d.uncatalogued),
                            p.ink(p.warning)));
    if (d.error) card->push(small_text(*d.error, p.ink(p.danger)));

    struct Action {
      std::string label;
      Icon which;
      DatasetKind kind;
    };
    std::vector<Action> actions{{"Export…", Icon::folder_plus, DatasetKind::export_}};
    if (m.can_reveal) actions.push_back({"Show in file manager", Icon::folder, DatasetKind::show_in_file_manager});
    actions.push_back({"Close", Icon::x, DatasetKind::close});
    std::vector<float> widths;
    for (const auto& s : actions) widths.push_back(dataset_button_width(s.label));
    const auto starts = wrap_lines(widths, kCardWidth, 6);
    auto lines = column<Msg>(6);
    for (std::size_t l = 0; l < starts.size(); ++l) {
      // Each start is the index of a line's first button. With three actions and starts {0, 2},
      // the first line takes buttons 0 and 1, the last runs to actions.size() and takes button 2.
      const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : actions.size();
      auto line = row<Msg>(6);
      for (std::size_t i = starts[l]; i < end; ++i)
        line->push(dataset_button(actions[i].label, actions[i].which, actions[i].kind, m.busy, p));
      lines->push(std::move(line));
    }
    card->push(std::move(lines));
    card->push(tip<Msg>(
        checkbox<Msg>(
            "Include captured images", m.export_images,
            m.busy ? std::nullopt : std::optional<Msg>(DatasetAction{DatasetKind::export_images, !m.export_images}), p),
        "Copy the images into images/ in the export, so the folder can be moved or zipped"));
  }

  // The message carries the wanted value, not a flip, so two presses before a redraw ask for the
  // same thing. Unlike the box above, it stays live while busy: the preference is kept even then.
  card->push(checkbox<Msg>("Catalog captures automatically", m.auto_catalog,
                           std::optional<Msg>(DatasetAction{DatasetKind::auto_catalog, !m.auto_catalog}), p));

  // After a failed switch auto_path is empty, and auto_file falls back to the default automatic
  // path, so the error still names a file.
  if (!m.dataset) {
    if (m.automatic == AutoState::pending)
      card->push(small_text(m.auto_file_exists ? fmt::format("Adds captures to {} from the first save.", m.auto_file)
                                               : fmt::format("Creates {} on the first save.", m.auto_file),
                            p.text_secondary));
    else if (m.automatic == AutoState::unavailable && m.auto_catalog)
      card->push(small_text(fmt::format("Captures are not being cataloged: {} could not be opened ({}). Untick and tick "
                                        "the box to retry, or choose New… or Open….",
                                        m.auto_file, m.auto_error.value_or("")),
                            p.ink(p.danger)));
  }
  // Outside both branches because a failed New or Open leaves no dataset to show it under. The
  // next button press clears it, even if its dialog is then cancelled.
  if (m.action_error) card->push(small_text(*m.action_error, p.ink(p.danger)));
  return card;
}

}  // namespace rudivedava::gui::features::dataset_cards
