/*
 * Builds the row for one camera feature: its label, the control that fits it, a slider for quick
 * features, a line for the problem or captions, and Apply. editor_facts comes first and gathers
 * lock, draft, error and pending change from the panel's model; editor_key hashes those facts with
 * the feature's record, and feature_editor builds widgets from the same facts. Nothing here
 * changes the model: clicks, typing and key presses leave as messages such as SetFeature,
 * FeatureDraft and CommitFeature, and the new state arrives with the next model. Positions index
 * the features, labels, help texts and quick flags in parallel.
 */
#include "gui/features/features_column/feature_editor_view.hpp"

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/features/features_column/feature_slider.hpp"
#include "gui/features/features_column/parts.hpp"
#include "gui/keys/keys.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/values/values.hpp"

namespace rudivedava::gui::features::features_column {

using namespace parts;

namespace {

std::optional<std::string> lookup(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Without a list of managed features in the model the answer is false; otherwise the name has to
// match an entry exactly.
bool is_auto_managed(const PanelModel& m, const FeatureInfo& f) {
  return m.auto_managed && std::find(m.auto_managed->begin(), m.auto_managed->end(), f.name) != m.auto_managed->end();
}

// A feature's level in a map of fading levels (a row's mark, an accepted
// write's tint); 0 when it has none.
float level_of(const std::map<std::string, float>& levels, const std::string& feature) {
  const auto it = levels.find(feature);
  return it == levels.end() ? 0 : it->second;
}

// The editor's command buttons: 4 above and below, 10 at the sides; a busy
// one keeps its resting look.
constexpr Padding kCommandRoom{4, 10};
// The busy look ignores the status it is handed and asks for the idle one, so hovering or pressing
// a busy button does not change it.
button::StyleFn command_look(bool busy) {
  if (!busy) return style::secondary;
  return [](const Theme& t, style::ButtonStatus) { return style::secondary(t, style::ButtonStatus::idle); };
}

// A button that is not enabled simply gets no on_press, so it has no message to send. Busy and
// enabled are separate: busy adds the mark and freezes the look, while the caller decides whether
// a press still counts.
Element command_button(const FeatureInfo& f, std::string label, bool enabled, bool busy) {
  auto r = row(6);
  r->width = ui::Length::shrink();
  if (busy) r->push(busy_mark());
  r->push(text(std::move(label), 12, text_colour()));
  auto b = std::make_unique<button::Button<Msg>>(std::move(r));
  b->padding = kCommandRoom;
  b->style = command_look(busy);
  if (enabled) b->on_press = Msg{ExecuteFeature{f.name}};
  return b;
}

// Makes the widget for the kind already chosen by control_for. A pending write's text stands in
// for the camera's value in the toggle and the choice, so they show the new state before the
// camera reports it; the text field shows the draft or else the value instead. Each input takes
// its id from input_id, which depends on the feature's name alone.
Element control(const PanelModel& m, const FeatureInfo& f, const std::string& label, Control kind, bool locked,
                const std::optional<std::string>& draft, const PendingChange* latest, bool has_problem,
                const std::optional<Problem>& problem) {
  const std::string value = value_text_of(f);
  switch (kind) {
    case Control::scan_and_save: {
      auto b = button::labelled<Msg>("Scan & save", Font{FontFamily::sans, 12, FontWeight::regular});
      b->padding = kCommandRoom;
      if (m.can_scan) b->on_press = Msg{ScanAndSave{}};
      return b;
    }
    case Control::stream: {
      // A start or stop under way turns the button into its progress.
      const bool busy = m.stream_starting || m.stream_stopping;
      // While starting or stopping, the busy mark takes the icon's place and no on_press is set,
      // so a second toggle cannot be sent from here before the first has finished. Starting is
      // tested before stopping in both texts, so the visible caption and the spoken label agree if
      // both flags are set.
      auto r = row(6);
      r->width = ui::Length::shrink();
      if (busy)
        r->push(busy_mark());
      else
        r->push(icon(m.streaming ? "\uE46C" : "\uE3D0", 11, m.streaming ? text_colour() : ColorFn(
            [](const Palette& p) { return p.accent_text; })));
      r->push(text(m.stream_starting ? "Starting…" : m.stream_stopping ? "Stopping…" : m.streaming ? "Stop" : "Start", 12,
                   text_colour()));
      auto b = std::make_unique<button::Button<Msg>>(std::move(r));
      b->padding = kCommandRoom;
      b->style = command_look(busy);
      if (!busy) b->on_press = Msg{ToggleStreaming{}};
      b->label = m.stream_starting ? "Starting the stream…"
                 : m.stream_stopping ? "Stopping the stream…"
                 : m.streaming       ? "Stop the stream"
                                     : "Start the stream";
      return tip(std::move(b), keys::hint(keys::Action::toggle_streaming,
                                          m.streaming ? "Stop the stream" : "Start the stream", keys::linux_platform));
    }
    case Control::stop_stream:
    case Control::execute: {
      // Only a command in flight counts as pending here; a write record for the same feature
      // leaves the button enabled. Stop stream additionally needs a running stream, whereas
      // Execute does not look at the stream at all.
      const bool pending = latest && latest->kind == PendingChange::Kind::command;
      const bool enabled = f.writable && !pending && (kind == Control::execute || m.streaming);
      return command_button(f, kind == Control::execute ? "Execute" : "Stop stream", enabled, pending);
    }
    case Control::none: return std::make_unique<ui::Space<Msg>>(ui::Length::fixed(1), ui::Length::fixed(1));
    case Control::read_only: {
      auto r = row(6);
      r->width = ui::Length::shrink();
      if (locked)
        r->push(tip(icon("\uE2FA", 11, [](const Palette& p) { return p.text_tertiary; }),
                              fmt::format("Stop the stream to change {}", label)));
      r->push(text(read_only_text(f, m.arriving_fps), 12, secondary()));
      // 8 clear of the column's right edge.
      auto room = row(0);
      room->width = ui::Length::shrink();
      room->push(std::move(r));
      room->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(8), ui::Length::fixed(0)));
      return room;
    }
    case Control::toggle: {
      // The state is taken from the pending write first, then from a boolean value, then from the
      // value's text, where "1" and "true" mean checked. The press sends the opposite of what is
      // shown: with the camera at false and a write of "true" in flight, the box is checked and a
      // press sends "false".
      bool checked;
      if (latest && latest->value) checked = *latest->value == "1" || *latest->value == "true";
      else if (f.value && f.value->is_boolean()) checked = f.value->get<bool>();
      else checked = value == "1" || value == "true";
      // The label stands beside the box already: the box carries it for
      // screen readers only.
      auto b = std::make_unique<button::Button<Msg>>(gui::check_box<Msg>(checked, true));
      b->style = style::plain;
      b->padding = Padding(5, 10);
      b->id = input_id(f.name);
      b->role = platform::Role::check_box;
      b->toggled = checked;
      b->label = label;
      b->on_press = Msg{SetFeature{f.name, checked ? "false" : "true"}};
      return b;
    }
    case Control::choice: {
      auto d = std::make_unique<pick_list::Dropdown<std::string, Msg>>();
      d->options = std::make_shared<const std::vector<std::string>>(f.choices);
      // The selection is set only when the current text is one of the choices. A value outside the
      // list leaves nothing selected, and the placeholder then shows the camera's value.
      const std::string current = latest && latest->value ? *latest->value : value;
      if (std::find(f.choices.begin(), f.choices.end(), current) != f.choices.end()) d->selected = current;
      d->placeholder = value;
      d->label = label;
      d->id = input_id(f.name);
      d->text_size = 12;
      d->padding = {5, 8};
      d->width = ui::Length::fixed(136);
      d->style = [accepted = level_of(m.accepted, f.name)](const Theme& t, style::PickStatus s) {
        return style::choice_style(accepted, t, s);
      };
      // The name is copied into the handler, as in the text field's handler below, so that it does
      // not depend on the feature record it was made from.
      d->on_select = std::make_shared<std::function<Msg(const std::string&)>>([name = f.name](const std::string& c) {
        return Msg{SetFeature{name, c}};
      });
      return d;
    }
    case Control::text: {
      // An empty draft is still a draft: the field then shows nothing rather than falling back to
      // the value. Typing sends only FeatureDraft; the write is asked for by CommitFeature on
      // submit, which carries the name and no text.
      const std::string shown = draft.value_or(value);
      auto field = text_input::text_field<Msg>(value, shown).with_id(input_id(f.name)).with_label(label);
      field.with_on_input(
          std::make_shared<std::function<Msg(const std::string&)>>([name = f.name](const std::string& t) {
            return Msg{FeatureDraft{name, t}};
          }));
      field.with_on_submit(Msg{CommitFeature{f.name}});
      if (has_problem && problem) field.with_error(problem->check_message);
      // Only a plain field shows that its write was accepted.
      const auto state = has_problem && problem ? style::FeatureField::error
                         : shown != value        ? style::FeatureField::edited
                                                 : style::FeatureField::plain;
      field.input.style = [state, accepted = state == style::FeatureField::plain ? level_of(m.accepted, f.name) : 0.0f](
                              const Theme& t, style::InputStatus s) {
        return style::feature_field_style(state, accepted, t, s);
      };
      field.input.text_size = 12;
      field.input.padding = {5, 8};
      // With the unit's box the field takes 110, the gap 4 and the box 22, which add up to the 136
      // of a field without it. Changing one of these numbers means changing another to keep the
      // column aligned.
      field.input.width = microsecond_box(f, true, number_of(f, draft)) ? 110 : 136;
      auto e = std::make_unique<text_input::TextField<Msg>>(std::move(field));
      if (!microsecond_box(f, true, number_of(f, draft))) return e;
      auto r = row(4);
      r->width = ui::Length::shrink();
      // The unit's box is as wide as the room the field gives up, so this
      // field lines up with the 136 of the others.
      auto unit = std::make_unique<ui::Container<Msg>>(text("\u00B5s", 12, secondary()));
      unit->width = ui::Length::fixed(22);
      r->push(std::move(e)).push(std::move(unit));
      return r;
    }
  }
  return std::make_unique<ui::Space<Msg>>(ui::Length::fixed(1), ui::Length::fixed(1));
}

// The editor on the accent's tint while its row is marked; the tint goes
// but the editor stays where it is, so its input keeps the keyboard.
Element marked(Element editor, float level) {
  // The wrapper is put on at level 0 too, only without a background. Adding it just for marked
  // rows would change the widget tree when the mark fades, and the input could lose its focus.
  return ui::styled<Msg>(std::move(editor), [level](const Theme& theme) {
    const Palette& p = Palette::from(theme);
    style::ContainerStyle look;
    if (level > 0) look.background = p.accent_tint.with_alpha(p.accent_tint.a * level);
    look.border.radius = 6;
    return look;
  });
}

}  // namespace

// Depends on nothing but the name, so code that wants to reach a feature's input can work out the
// same id without holding the widget.
WidgetId input_id(std::string_view feature) { return ui::named_id("feature:" + std::string(feature)); }

// The order matters: can_edit needs managed and locked, and the control's kind needs can_edit. The
// latest member points into the model's pending list, so the facts must not outlive that list or
// be used after it changes; draft and error are copies.
EditorFacts editor_facts(const PanelModel& m, const FeatureInfo& f) {
  EditorFacts e;
  e.managed = is_auto_managed(m, f);
  e.locked = locked_while_streaming(m.streaming, f, m.idle_writable);
  e.can_edit = editable(f, e.managed, e.locked);
  e.latest = latest_pending_change(m.pending, f.name, m.selected_camera);
  e.draft = lookup(m.drafts, f.name);
  e.error = lookup(m.errors, f.name);
  e.kind = control_for(f, e.can_edit, m.scanner);
  return e;
}

// Equal keys let a row be kept instead of rebuilt, so a new input to feature_editor has to be
// added here as well, or a kept row can go on showing the old state. The position itself is not
// part of the key, but the feature and texts found at it are.
std::uint64_t editor_key(const PanelModel& m, std::size_t position, const EditorFacts& e) {
  const FeatureInfo& f = m.features[position];
  // A list shorter than the position gives an empty text instead of reading past its end.
  const auto at = [&](const std::vector<std::string>& texts) -> std::string_view {
    return position < texts.size() ? std::string_view(texts[position]) : std::string_view();
  };
  const bool quick = position < m.index->quick_flags.size() && m.index->quick_flags[position];
  const std::optional<std::string> value = f.value ? std::optional(json::dump(*f.value)) : std::nullopt;
  // The column's facts, for the controls that read them.
  const bool stream = e.kind == Control::stream, stop = e.kind == Control::stop_stream;
  // A read-only value may show the rate frames arrive at: its text stands for it.
  const std::string read_only = e.kind == Control::read_only ? read_only_text(f, m.arriving_fps) : std::string();
  return ui::key_of("editor", f.name, f.display_name, f.kind.word(), f.kind.node(), value, f.writable, f.description,
                    f.unit, f.min, f.max, f.inc, f.choices, f.error, at(m.index->labels), at(m.index->help), quick,
                    e.managed, e.locked, e.can_edit, e.latest != nullptr, e.latest ? e.latest->kind : PendingChange::Kind{},
                    e.latest ? e.latest->value : std::nullopt, e.draft, e.error, (stream || stop) && m.streaming,
                    stream && m.stream_starting, stream && m.stream_stopping,
                    e.kind == Control::scan_and_save && m.can_scan, read_only, level_of(m.marks, f.name),
                    level_of(m.accepted, f.name));
}

// The facts must come from this model and the feature at this position. The label list has to
// reach the position, since it is indexed directly; the help falls back to the label and the quick
// flag to false when their lists are shorter.
Element feature_editor(const PanelModel& m, std::size_t position, const EditorFacts& facts) {
  const FeatureInfo& f = m.features[position];
  const std::string& label = m.index->labels[position];
  const bool managed = facts.managed;
  const bool locked = facts.locked;
  const bool can_edit = facts.can_edit;
  const bool command = is_command(f);
  const PendingChange* latest = facts.latest;
  const auto& draft = facts.draft;
  const auto problem = problem_of(f, can_edit, draft, latest != nullptr, facts.error);
  const Control kind = facts.kind;
  const std::string value = value_text_of(f);
  // Only a text control with a draft that differs from the value counts as edited, so typing the
  // old value back takes Apply away again.
  const bool edited = kind == Control::text && draft && *draft != value;

  auto header = row(10);
  header->main_lengths = {ui::Length::fill(), ui::Length::shrink()};
  const std::string& help = position < m.index->help.size() ? m.index->help[position] : label;
  auto name = std::make_unique<ui::Container<Msg>>(
      tip(text(label, 13, text_colour()), label_tip(help, can_edit, locked, command)));
  name->width = ui::Length::fill();
  header->push(std::move(name));
  header->push(control(m, f, label, kind, locked, draft, latest, problem.has_value(), problem));

  auto block = column(2);
  block->push(std::move(header));
  const bool quick = position < m.index->quick_flags.size() && m.index->quick_flags[position];
  if (quick) {
    // The slider follows a value being written, but not a command in flight, whose record is no
    // write. Its draft takes precedence, as slider_for decides.
    const auto writing = latest && latest->kind == PendingChange::Kind::write ? latest->value : std::nullopt;
    if (auto slider = slider_for(f, true, can_edit, draft, writing))
      block->push(feature_slider(f.name, label, *slider, draft.has_value(), value));
  }

  // The details row: the problem, else the captions; then Apply or Applying….
  Element details;
  if (problem) {
    auto r = row(5);
    r->width = ui::Length::shrink();
    r->push(icon("\uE4E2", 11, ink_of(&Palette::danger)));
    r->push(text(problem_line(problem->text), 11, ink_of(&Palette::danger)));
    details = std::move(r);
  } else {
    // Captions appear only when there is no problem, so the row keeps to one message. The flag
    // remembers whether something was added, because an empty row would still count as details and
    // take up a line below the header.
    auto captions = row(8);
    captions->width = ui::Length::shrink();
    bool any = false;
    if (!command && f.error) {
      captions->push(text(*f.error, 11, ink_of(&Palette::warning)));
      any = true;
    }
    if (managed && !locked) {
      captions->push(tip(text("Set by auto", 11, [](const Palette& p) { return p.accent_text; }),
                                   "Editing it switches the camera to manual"));
      any = true;
    }
    // The number follows the draft when it reads as one, so the note keeps up with typing. It is
    // handed to range_caption, which joins it to the range.
    const auto note = millisecond_note(f, can_edit, number_of(f, draft));
    if (auto range = range_caption(f, can_edit, note); !range.empty()) {
      captions->push(text(std::move(range), 11, secondary()));
      any = true;
    }
    if (any) details = std::move(captions);
  }
  Element trailing;
  // A write in flight hides Apply even if the draft has been edited further; the button can come
  // back once that write is no longer pending.
  if (latest && latest->kind == PendingChange::Kind::write) {
    trailing = text("Applying\u2026", 11, secondary());
  } else if (edited) {
    auto apply = std::make_unique<button::Button<Msg>>(kit::sided<Msg>(text("Apply", 11, nullptr), 8));
    apply->padding = 0;
    apply->label = "Apply";
    // A refused draft leaves Apply visible but without a message. Other problems, such as a failed
    // write, do not block it, so the same draft can be tried again.
    if (!(problem && problem->refused_draft)) apply->on_press = Msg{CommitFeature{f.name}};
    trailing = tip(std::move(apply), "Apply \u00B7 " + keys::shortcut_text({keys::code::Enter}, 2));
  }
  if (details || trailing) {
    auto r = row(6);
    r->main_lengths = {ui::Length::fill(), ui::Length::shrink()};
    // Without details a filler takes the first, stretching place, which keeps Apply or Applying…
    // at the right edge.
    r->push(details ? std::move(details) : fill());
    if (trailing) r->push(std::move(trailing));
    block->push(std::move(r));
  }
  return marked(std::move(block), level_of(m.marks, f.name));
}

}  // namespace rudivedava::gui::features::features_column
