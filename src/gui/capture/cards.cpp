/*
 * Builds the capture tags card and the dataset card, along with the short texts both show. Each
 * card is a fresh element tree made from a CardsModel and a palette; nothing here changes the
 * model, and every press or keystroke leaves as a Message. Both cards push their header first and
 * return early when their section is closed, so a closed card costs only its summary. The tag
 * table, the tag texts and the index sent with typing share one order, which ties a field to its
 * context key.
 */
#include "gui/capture/cards.hpp"

#include <cmath>

#include <fmt/format.h>

#include "gui/button/button.hpp"
#include "gui/elements/elements.hpp"
#include "gui/text_input/text_field.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/widgets.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::capture {

using platform::FontWeight;

namespace {

std::string trimmed(std::string_view t) { return std::string(sys::trim(t)); }

Element small_text(std::string t, Color c) { return paragraph(std::move(t), 11, c); }

// The label is copied into the visible text first and moved into the button's own label
// afterwards, so the order of those two uses matters. While busy, the colours turn secondary and
// no message is attached.
Element dataset_button(std::string label, Icon which, DatasetKind kind, bool busy, const Palette& p) {
  auto r = row(6);
  r->push(icon(which, busy ? p.text_secondary : p.text, 13));
  r->push(text(label, 13, busy ? p.text_secondary : p.text, FontWeight::medium));
  auto b = std::make_unique<button::Button<Message>>(sided(std::move(r), 4));
  // This 6 plus the 4 from sided makes 10 px a side, the 20 that dataset_button_width adds. Change
  // them together or the line wrapping in dataset_card goes wrong.
  b->padding = 6;
  b->style = style::secondary;
  b->label = std::move(label);
  if (!busy) b->on_press = dataset_message({kind});
  return b;
}

// The width a dataset button takes: icon, gap, label and padding.
float dataset_button_width(std::string_view label) { return 13 + 6 + text_width(label, 13) + 20; }

Element key_value(std::string key, std::string value, const Palette& p) {
  // Leaves 90 px of the card for the key and the gap, so a value gets 158 px before its middle is
  // cut.
  return spread(text(std::move(key), 12, p.text_secondary), text(middle_cut(value, kCardWidth - 90, 12), 12, p.text));
}

}  // namespace

// A slot's position here is its position in TagTexts and the index in CaptureTagText, so
// reordering rows moves typed text to another key.
const std::array<TagSpec, kTagCount>& tag_specs() {
  static const std::array<TagSpec, kTagCount> specs{{{"label", "Label", "good / defect"},
                                                     {"line", "Line", "L1"},
                                                     {"station", "Station", "Inspection 2"},
                                                     {"part", "Part", "A-100"},
                                                     {"lot", "Lot", "2026-10-17-A"},
                                                     {"note", "Note", "Optional"}}};
  return specs;
}

// Blank tags leave no stray separator: "good", " " and "A-100" give "good · A-100", and all blank
// gives "None".
std::string tags_summary(const TagTexts& tags) {
  std::string out;
  for (const auto& t : tags) {
    const std::string v = trimmed(t);
    if (v.empty()) continue;
    if (!out.empty()) out += " · ";
    out += v;
  }
  return out.empty() ? "None" : out;
}

// Tags that are empty after trimming get no entry at all, so validation in tags_problem sees only
// tags with text.
context::Context tag_context(const TagTexts& tags) {
  context::Context c;
  for (std::size_t i = 0; i < kTagCount; ++i)
    if (std::string v = trimmed(tags[i]); !v.empty()) c.emplace(std::string(tag_specs()[i].key), std::move(v));
  return c;
}

// Validation reports by throwing, and the exception's text becomes the message under the fields.
// An empty result means the tags passed.
std::optional<std::string> tags_problem(const TagTexts& tags) {
  try {
    context::validate(tag_context(tags));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The Show Dataset button in the tags card toggles the same key as the dataset card's own header,
// so both must take it from these functions.
SectionKey tags_section() { return {"panel", "capture-tags"}; }
SectionKey dataset_section() { return {"panel", "dataset"}; }

// An error wins over a path, so a file that failed to open does not read as pending even when its
// path is known.
AutoState auto_state(const std::optional<std::string>& auto_error, const std::optional<std::string>& auto_path) {
  if (auto_error) return AutoState::unavailable;
  return auto_path ? AutoState::pending : AutoState::off;
}

Message dataset_message(DatasetAction action) { return Message(msg::Dataset{DatasetInput(action)}); }

// Digits are cut, not rounded, so a count never shows as more than it is: 999,999 gives "999k",
// and 1,250,000 gives 12 tenths, shown as "1.2M".
std::string count_text(std::uint64_t n) {
  if (n < 1000) return std::to_string(n);
  if (n < 1'000'000) return fmt::format("{}k", n / 1000);
  // Cut to one decimal, as the thousands are cut to whole ones.
  const std::uint64_t tenths = n / 100'000;
  return fmt::format("{}.{}M", tenths / 10, tenths % 10);
}

// Text without a slash, or ending in one, comes back whole, so a non-empty path never gives an
// empty name.
std::string file_name_of(std::string_view path) {
  std::string_view p = path;
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == p.size()) return std::string(path);
  return std::string(p.substr(slash + 1));
}

// An open dataset comes before the automatic file. An automatic dataset that is off or unavailable
// counts as no catalog.
std::optional<std::string> catalogued_in(const CardsModel& m) {
  if (m.dataset) return file_name_of(m.dataset->path);
  if (m.automatic == AutoState::pending) return file_name_of(m.auto_file);
  return std::nullopt;
}

// The first part has no full stop because the catalog part supplies either "; cataloged in" or a
// new sentence. The format must match in lower case.
std::string tags_note(const CardsModel& m) {
  const bool tagged = m.format == "png" || m.format == "jpg" || m.format == "jpeg";
  std::string note = tagged ? "Saved with every capture and recording, and written into each PNG and JPEG"
                            : "Saved with every capture and recording. Raw, PGM and PPM files carry no tags";
  if (auto c = catalogued_in(m)) note += fmt::format("; cataloged in {}.", *c);
  else note += ". Not cataloged in a dataset.";
  return note;
}

// An open dataset hides the automatic state altogether.
std::string dataset_summary(const CardsModel& m) {
  if (m.dataset)
    return fmt::format("{} · {} captures · {} recordings", file_name_of(m.dataset->path), count_text(m.dataset->captures),
                       count_text(m.dataset->recordings));
  switch (m.automatic) {
    case AutoState::pending: return "Automatic · created on the first save";
    case AutoState::unavailable: return "Automatic dataset unavailable";
    case AutoState::off: break;
  }
  return "Not cataloging captures";
}

// Returns the index of the first item on each line. Widths 100, 150 and 60 in 248 px with spacing
// 6 give 0 and 1: 100 + 6 + 150 is too wide, but 150 + 6 + 60 fits. An item wider than the room
// still gets a line, and no items give no lines.
std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float room, float spacing) {
  std::vector<std::size_t> starts;
  float used = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (starts.empty() || used + spacing + widths[i] > room) {
      starts.push_back(i);
      used = widths[i];
    } else {
      used += spacing + widths[i];
    }
  }
  return starts;
}

Element tags_card(const CardsModel& m, const Palette& p) {
  auto card = column(12);
  card->push(card_header("Capture tags", tags_summary(m.tags), tags_section(), m.tags_open, p));
  if (!m.tags_open) return card;

  auto note = column(2);
  note->push(paragraph(tags_note(m), 12, p.text_secondary));
  // The message toggles the section, so with the dataset card already open this button would close
  // it.
  if (!catalogued_in(m) && !m.dataset_open) {
    auto b = std::make_unique<button::Button<Message>>(text("Show Dataset", 12, p.text, FontWeight::medium));
    b->padding = 3;
    b->style = style::secondary;
    b->label = "Show Dataset";
    b->on_press = Message(msg::ToggleSection{dataset_section()});
    note->push(std::move(b));
  }
  card->push(std::move(note));

  auto rows = column(6);
  for (std::size_t i = 0; i < kTagCount; ++i) {
    const TagSpec& tag = tag_specs()[i];
    auto field = text_input::text_field<Message>(std::string(tag.placeholder), m.tags[i])
                     .with_id(ui::named_id(fmt::format("capture-tag-{}", tag.key)))
                     .with_label(fmt::format("Capture tag {}", tag.label));
    // The index is captured by value because the callback runs after this loop has ended.
    field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
        [index = static_cast<std::uint8_t>(i)](const std::string& t) { return Message(msg::CaptureTagText{t, index}); }));
    field.input.text_size = 13;
    rows->push(panel_row(std::string(tag.label), std::make_unique<text_input::TextField<Message>>(std::move(field)), p));
  }
  card->push(std::move(rows));
  // Checked on the current text at each build, so the message goes as soon as the tags pass.
  if (auto problem = tags_problem(m.tags)) card->push(small_text(*problem, p.ink(p.danger)));
  return card;
}

Element dataset_card(const CardsModel& m, const Palette& p) {
  auto card = column(12);
  card->push(card_header("Dataset", dataset_summary(m), dataset_section(), m.dataset_open, p));
  if (!m.dataset_open) return card;

  if (!m.dataset) {
    card->push(paragraph("A dataset records every capture and recording in one .duckdb file, ready to export for analysis.",
                         12, p.text_secondary));
    auto buttons = row(6);
    buttons->push(dataset_button("New…", Icon::plus, DatasetKind::create, m.busy, p));
    buttons->push(dataset_button("Open…", Icon::folder, DatasetKind::open, m.busy, p));
    card->push(std::move(buttons));
  } else {
    const SessionDataset& d = *m.dataset;
    auto rows = column(4);
    rows->push(key_value("File", file_name_of(d.path), p));
    rows->push(key_value("Captures", std::to_string(d.captures), p));
    rows->push(key_value("Recordings", std::to_string(d.recordings), p));
    rows->push(key_value("Last saved", d.last_saved ? file_name_of(*d.last_saved) : "Nothing yet", p));
    card->push(std::move(rows));
    if (d.uncatalogued > 0)
      card->push(small_text(fmt::format("{} saved files were not cataloged; see the events table.", d.uncatalogued),
                            p.ink(p.warning)));
    if (d.error) card->push(small_text(*d.error, p.ink(p.danger)));

    struct Spec {
      std::string label;
      Icon which;
      DatasetKind kind;
    };
    std::vector<Spec> specs{{"Export…", Icon::folder_plus, DatasetKind::export_}};
    if (m.can_reveal) specs.push_back({"Show in file manager", Icon::folder, DatasetKind::show_in_file_manager});
    specs.push_back({"Close", Icon::x, DatasetKind::close});
    std::vector<float> widths;
    // Measured with the same labels the buttons are built from below.
    for (const auto& s : specs) widths.push_back(dataset_button_width(s.label));
    const auto starts = wrap_lines(widths, kCardWidth, 6);
    auto lines = column(6);
    for (std::size_t l = 0; l < starts.size(); ++l) {
      // A line runs to the start of the next one, and the last line to the end of the list.
      const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : specs.size();
      auto line = row(6);
      for (std::size_t i = starts[l]; i < end; ++i)
        line->push(dataset_button(specs[i].label, specs[i].which, specs[i].kind, m.busy, p));
      lines->push(std::move(line));
    }
    card->push(std::move(lines));
    // The message carries the new value, not a request to flip, and is left out while busy.
    card->push(tip(checkbox("Include captured images", m.export_images,
                            m.busy ? std::nullopt
                                   : std::optional<Message>(
                                         dataset_message({DatasetKind::export_images, !m.export_images})),
                            p),
                   "Copy the images into images/ in the export, so the folder can be moved or zipped"));
  }

  // Shown unticked when the session does not offer it, even if the setting is on.
  auto automatic = checkbox("Catalog captures automatically", m.auto_catalog && m.auto_offered,
                            m.auto_offered ? std::optional<Message>(dataset_message({DatasetKind::auto_catalog, !m.auto_catalog}))
                                           : std::nullopt,
                            p);
  card->push(m.auto_offered ? std::move(automatic)
                            : tip(std::move(automatic), "Not available in this session: choose New… or Open…"));

  // These notices concern the automatic file only, so an open dataset silences them.
  if (!m.dataset && m.auto_offered) {
    if (m.automatic == AutoState::pending)
      card->push(small_text(fmt::format("Creates {} on the first save.", m.auto_file), p.text_secondary));
    else if (m.automatic == AutoState::unavailable && m.auto_catalog)
      card->push(small_text(fmt::format("Captures are not being cataloged: {} could not be opened ({}). Untick and tick "
                                        "the box to retry, or choose New… or Open….",
                                        m.auto_file, m.auto_error.value_or("")),
                            p.ink(p.danger)));
  }
  // Outside the branches above, so a failed action shows with or without an open dataset.
  if (m.action_error) card->push(small_text(*m.action_error, p.ink(p.danger)));
  return card;
}

}  // namespace rudivedava::gui::capture
