/*
 * Builds form rows, fields, buttons and option bars as trees of elements, from the inside out: a
 * builder makes its leaves, wraps them in rows, columns or containers, and moves them into the
 * parent it returns. Nothing is kept between calls, so texts, checked states, spinner frames and
 * pill positions come in as arguments each time. A message handed in ends up in a button's press
 * or a field's input handler, and a button left without one is disabled. Both row forms meet in
 * one labelled layout. The option bar is made in two layers: a widget that paints the sliding pill
 * under the row, and a radio group around it that handles the keys.
 */
#pragma once
// The capture view kit's builders for any message type: included by a view
// that builds them in its own message (and by the kit's library, which
// builds the root message's once).

#include <cmath>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/elements/glyph.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/style/shadow.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"

namespace rudivedava::gui::pieces {

namespace pieces_detail {

// The label of a form row, level with the first line of the control
// beside it (the control area may grow downwards with an error line).
template <class M>
ui::Element<M> label_cell(std::string label, const Palette& p) {
  // The 5 px above the label equal the top padding inside a number field, so the two 13-point
  // texts start at the same height. Change one and the other has to follow.
  auto name = std::make_unique<ui::Container<M>>(top_padded<M>(text<M>(std::move(label), 13, p.text_secondary), 5));
  name->width = ui::Length::fill();
  return name;
}

template <class M>
ui::Element<M> labelled(std::string label, ui::Element<M> area, const Palette& p) {
  // Both forms of panel_row end here, so labels and control areas line up down a panel whether or
  // not a row has a unit.
  auto r = ui::row<M>();
  r->spacing = 6;
  r->width = ui::Length::fill();
  r->push(label_cell<M>(std::move(label), p)).push(boxed<M>(std::move(area), 136));
  // The lengths pair with the children by position: the label takes what is left and the control
  // keeps its 136 px box. Pushing another child needs another entry here.
  r->main_lengths = {ui::Length::fill(), ui::Length::shrink()};
  return r;
}

// Where the selection pill stands at `position` among the options' cells:
// between two neighbours, as far from the first as the position's fraction.
Rect slid_cell(std::span<const Rect> cells, float position);

// The options' row over the selection pill, drawn at the (animated)
// position under the option it reaches.
template <class M>
class SlidingChoice final : public ui::Widget<M> {
 public:
  SlidingChoice(ui::Element<M> options, float position) : options_(std::move(options)), position_(position) {}
  std::span<const ui::Element<M>> children() const override { return this->only_child(options_); }
  // The row gets the limits unchanged and this node takes the row's size, so the wrapper adds no
  // space. Drawing relies on the shape made here: the node's first child is the row, and that
  // child's children are the option cells.
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = options_->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    // With no options there is no cell to stand under, so the pill is skipped and slid_cell gets
    // at least one cell.
    if (!node.children[0].children.empty()) {
      std::vector<Rect> cells;
      for (const auto& cell : node.children[0].children) cells.push_back(cell.bounds);
      const Rect at = slid_cell(cells, position_);
      // The pill's look is asked for at drawing time from the current theme. Shadow and background
      // are both optional and drawn separately, the shadow first so that it lies beneath the fill.
      const auto pill = style::floating_card(context.theme);
      if (pill.shadow) style::draw_shadow(r, at, *pill.shadow, pill.border.radius);
      if (pill.background) r.fill_rect(at, *pill.background, pill.border.radius);
    }
    // The options are drawn after the pill. The other way round, the pill's fill would cover the
    // labels.
    ui::Widget<M>::draw(tree, node, context, r);
  }

 private:
  ui::Element<M> options_;
  float position_;
};

// The bar of options, each description its option's tooltip: the labels
// over a track, the pill under the chosen one sliding to `position`.
template <class M>
ui::Element<M> segment_bar(std::vector<BasicSegmentOption<M>> options, std::size_t selected, bool tabs,
                           const Palette&, std::optional<float> position) {
  // One number drives both the pill and the label brightness, so they stay in step. Without an
  // animated position it is the chosen index itself, and the pill rests there.
  const float at = position.value_or(static_cast<float>(selected));
  auto r = ui::row<M>();
  r->width = ui::Length::fill();
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto& o = options[i];
    // A label brightens as the pill reaches it.
    const float highlight = std::max(0.0f, 1 - std::fabs(at - static_cast<float>(i)));
    auto label = std::make_unique<ui::Text<M>>(
        o.label, platform::Font{platform::FontFamily::sans, 12, platform::FontWeight::medium}, nullptr);
    auto centred = std::make_unique<ui::Container<M>>(std::move(label));
    centred->width = ui::Length::fill();
    centred->align_x = ui::Align::center;
    auto b = std::make_unique<button::Button<M>>(std::move(centred));
    b->padding = Padding(4, 12);
    b->width = ui::Length::fill();
    // The highlight is captured by value because the style is called after this loop's local is
    // gone.
    b->style = [highlight](const Theme& t, style::ButtonStatus s) { return style::tab_label(highlight, t, s); };
    b->label = o.label;
    b->description = o.description;
    b->role = tabs ? platform::Role::tab : platform::Role::radio_button;
    // Selection follows the chosen index and not the animated position, so it changes at once
    // while the pill is still on its way.
    b->selected = i == selected;
    b->id = o.id;
    // This empties the option of its message, so segmented has to copy the messages for the arrow
    // keys before it calls this function. An option without a message leaves the button with
    // nothing to send, which disables it.
    b->on_press = std::move(o.message);
    if (o.description)
      r->push(tip<M>(std::move(b), *o.description));
    else
      r->push(std::move(b));
  }
  // Either branch above pushes exactly one child per option, so the count of lengths matches the
  // count of children.
  r->main_lengths.assign(options.size(), ui::Length::fill());
  auto bar = std::make_unique<ui::Container<M>>(std::make_unique<SlidingChoice<M>>(std::move(r), at));
  bar->padding = 2;
  bar->width = ui::Length::fill();
  return ui::styled<M>(std::move(bar), style::inset_card);
}

}  // namespace pieces_detail

template <class M>
ui::Element<M> caption(std::string t, const Palette& p) {
  return paragraph<M>(std::move(t), 12, p.text_secondary);
}

// Returns the concrete column and not a plain element, so that callers can go on pushing children
// into it.
template <class M>
std::unique_ptr<ui::Linear<M>> column(float spacing) {
  auto c = ui::column<M>();
  c->spacing = spacing;
  c->width = ui::Length::fill();
  return c;
}

template <class M>
ui::Element<M> busy_spinner(float size, Color colour, std::uint8_t index) {
  return spinner<M>(size, colour, index);
}

template <class M>
ui::Element<M> number_field(const std::map<Num, std::string>& typed, Num kind, std::string value,
                            std::type_identity_t<std::function<M(const std::string&)>> on_input) {
  const auto it = typed.find(kind);
  // A typed entry wins even when it is empty or invalid: with "" typed and a value of "30", the
  // field shows "". Falling back to the value would undo the user's deletion while they edit.
  const std::string shown = it != typed.end() ? it->second : std::move(value);
  auto field = text_input::text_field<M>("", shown)
                   .with_id(ui::named_id(fmt::format("number:{}", num_name(kind))))
                   .with_label(std::string(field_name(kind)));
  field.with_on_input(std::make_shared<std::function<M(const std::string&)>>(std::move(on_input)));
  std::optional<std::string> problem;
  // The check runs on the shown text, so a refused value is marked even if nobody typed it. A
  // refused text of a kind that has no message gets neither the red border nor the line below.
  if (!num_text_valid(kind, shown))
    if (auto message = field_message(kind)) problem = std::string(*message);
  field.with_error(problem);
  if (problem) field.input.style = style::input_error;
  field.input.text_size = 13;
  field.input.padding = {5, 8};
  auto col = column<M>(4);
  // The field is moved away here, so its error, style, size and padding have to be set before this
  // point.
  col->push(std::make_unique<text_input::TextField<M>>(std::move(field)));
  if (problem) col->push(field_error<M>(std::move(*problem)));
  return col;
}

template <class M>
ui::Element<M> field_error(std::string message) {
  return std::make_unique<ui::Paragraph<M>>(std::move(message), platform::Font{platform::FontFamily::sans, 11},
                                            [](const Palette& p) { return p.ink(p.danger); });
}

template <class M>
ui::Element<M> top_padded(std::type_identity_t<ui::Element<M>> content, float top) {
  auto c = ui::column<M>();
  // The spacer has no width, so it adds height without widening the content.
  c->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(0), ui::Length::fixed(top)));
  c->push(std::move(content));
  return c;
}

template <class M>
ui::Element<M> panel_row(std::string label, std::type_identity_t<ui::Element<M>> control, const Palette& p) {
  return pieces_detail::labelled<M>(std::move(label), std::move(control), p);
}

template <class M>
ui::Element<M> panel_row(std::string label, std::type_identity_t<ui::Element<M>> control, std::string unit,
                         const Palette& p) {
  // Aligned to the top: an error line under the control leaves the unit
  // beside the control's first line.
  auto area = ui::row<M>();
  area->spacing = 6;
  // The parts add up to the control area of the plain form: 102 for the control, 6 for the gap and
  // 28 for the unit make 136.
  area->push(boxed<M>(std::move(control), 102));
  auto u = std::make_unique<ui::Container<M>>(top_padded<M>(text<M>(std::move(unit), 12, p.text_secondary), 6));
  // The width is fixed whatever the unit's text, so controls in neighbouring rows keep the same
  // edges.
  u->width = ui::Length::fixed(28);
  area->push(std::move(u));
  return pieces_detail::labelled<M>(std::move(label), std::move(area), p);
}

template <class M>
ui::Element<M> spread(std::type_identity_t<ui::Element<M>> first, std::type_identity_t<ui::Element<M>> last) {
  auto r = ui::row<M>();
  r->width = ui::Length::fill();
  r->spacing = 8;
  r->cross = ui::Align::center;
  r->push(std::move(first));
  // The filler between the two takes all spare width. The 8 px spacing applies on both sides of
  // it, so the ends stay 16 px apart even when the filler shrinks to nothing.
  r->push(std::make_unique<ui::Space<M>>(ui::Length::fill(), ui::Length::fixed(0)));
  r->push(std::move(last));
  r->main_lengths = {ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
  return r;
}

template <class M>
ui::Element<M> checkbox(std::string label, bool checked, std::type_identity_t<std::optional<M>> on_toggle,
                        const Palette& p, std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)> look) {
  // Read before the message is moved into the button below. It greys the box and the label to
  // match a button that has nothing to send.
  const bool enabled = on_toggle.has_value();
  auto r = row<M>(8);
  r->push(check_box<M>(checked, enabled));
  r->push(text<M>(label, 13, enabled ? p.text : p.text_secondary));
  auto b = std::make_unique<button::Button<M>>(std::move(r));
  b->padding = Padding(5, 10);
  b->style = std::move(look);
  b->label = std::move(label);
  b->role = platform::Role::check_box;
  b->toggled = checked;
  b->on_press = std::move(on_toggle);
  return b;
}

template <class M>
std::unique_ptr<button::Button<M>> action_button(std::type_identity_t<ui::Element<M>> lead, std::string label,
                                                 button::StyleFn look, std::type_identity_t<std::optional<M>> on_press,
                                                 bool busy) {
  auto r = row<M>(8);
  r->push(std::move(lead));
  // In the look's text colour: white on the filled look, greyed when disabled.
  r->push(std::make_unique<ui::Text<M>>(label, platform::Font{platform::FontFamily::sans, 13, platform::FontWeight::medium},
                                        nullptr));
  auto centred = std::make_unique<ui::Container<M>>(std::move(r));
  centred->width = ui::Length::fill();
  centred->align_x = ui::Align::center;
  auto b = std::make_unique<button::Button<M>>(std::move(centred));
  b->padding = Padding(9, 14);
  b->width = ui::Length::fill();
  b->label = std::move(label);
  if (busy) {
    // The pointer status is ignored and the message is left unset. Without this wrapper the
    // missing message would make the button draw in its disabled look, as it does when an idle
    // action has no message.
    b->style = [look = std::move(look)](const Theme& t, style::ButtonStatus) { return look(t, style::ButtonStatus::idle); };
  } else {
    b->style = std::move(look);
    b->on_press = std::move(on_press);
  }
  return b;
}

template <class M>
ui::Element<M> output_location(std::string title, const std::string& next_file,
                               const std::optional<std::string>& folder, std::string_view help, const Palette& p) {
  // A path that ends in a separator has no file name; the whole path is then shown in its place.
  const auto [file_name, where] = split_path(next_file);
  auto first = row<M>(6);
  first->push(icon<M>(Icon::folder, p.text_secondary, 12));
  // The title has to be measured before it is moved into the row. The icon and the two gaps take
  // 12 + 6 + 6 = 24 of the 30 px set aside. A title 60 px wide leaves 248 - 30 - 60 = 158 for the
  // name.
  const float room = kCardWidth - 30 - text_width(title, 12);
  first->push(text<M>(std::move(title), 12, p.text_secondary));
  const std::string& name = file_name.empty() ? next_file : file_name;
  first->push(text<M>(middle_cut(name, room, 12), 12, p.text));
  auto col = column<M>(2);
  col->push(std::move(first));
  if (folder && !folder->empty()) {
    auto second = row<M>(0);
    // The 18 px are the icon's 12 and the gap's 6, which puts the folder line under the title.
    second->push(std::make_unique<ui::Space<M>>(ui::Length::fixed(18), ui::Length::fixed(1)));
    second->push(text<M>(fmt::format("in {}/", *folder), 11, p.text_secondary));
    col->push(std::move(second));
  }
  // The name above may be cut, so the tooltip carries the path in full. Its folder comes from the
  // path itself, while the line shown above comes from the separate preview.
  return tip<M>(std::move(col), where.empty() ? fmt::format("{}\n{}", next_file, help)
                                              : fmt::format("In {}\n{}\n{}", where, next_file, help));
}

template <class M>
ui::Element<M> reveal_button(const Palette& p, std::type_identity_t<M> on_reveal) {
  auto b = std::make_unique<button::Button<M>>(icon<M>(Icon::folder, p.text_secondary, 12));
  b->padding = 4;
  b->style = style::plain;
  // The button holds a glyph and no text, so its label supplies the words.
  b->label = "Show in file manager";
  b->on_press = std::move(on_reveal);
  return tip<M>(std::move(b), "Show in file manager");
}

template <class M>
ui::Element<M> scan_button(bool scanning, std::uint8_t spinner, const Palette& p, std::type_identity_t<M> on_scan) {
  auto content = ui::row<M>();
  content->spacing = 6;
  content->cross = ui::Align::center;
  // The spinner and the glyph are both 14 px, so the text does not shift when a scan starts or
  // ends.
  content->push(scanning ? busy_spinner<M>(14, p.text_secondary, spinner) : icon<M>(Icon::network, p.text, 14));
  content->push(std::make_unique<ui::Text<M>>(scanning ? "Scanning network…" : "Scan network",
                                              platform::Font{platform::FontFamily::sans, 13}, nullptr));
  auto b = std::make_unique<button::Button<M>>(std::move(content));
  // The label stays the same during a scan, although the visible text changes.
  b->label = "Scan network";
  b->padding = 6;
  b->style = style::secondary;
  if (!scanning) b->on_press = std::move(on_scan);
  return tip<M>(std::move(b),
                "Tunes connected GigE cameras for the available bandwidth and checks network adapters. Live previews "
                "may pause briefly.");
}

template <class M>
ui::Element<M> card_header(std::string title, std::optional<std::string> summary, std::type_identity_t<M> on_toggle,
                           bool open, const Palette& p) {
  // The summary takes what the caret and the title leave of the side panel.
  if (summary) summary = end_cut(*summary, kCardWidth - 40 - text_width(title, 13), 11);
  return disclosure_header<M>(std::move(title), std::move(summary), std::move(on_toggle), p, open ? 1.0f : 0.0f);
}

template <class M>
ui::Element<M> segmented(std::string name, std::type_identity_t<std::vector<BasicSegmentOption<M>>> options,
                         std::size_t selected, bool tabs, const Palette& p, std::optional<float> position) {
  // These are copies, since the options go on to the bar with their own messages. Positions here
  // are not option indices: if the second of three options has no message, the third one's message
  // stands at index 1.
  std::vector<M> choices;
  choices.reserve(options.size());
  // The keys reach only the enabled options, in their order.
  for (const auto& o : options)
    if (o.message) choices.push_back(*o.message);
  auto group = std::make_unique<wrappers::radio_group::RadioGroup<M>>(
      std::move(choices), pieces_detail::segment_bar<M>(std::move(options), selected, tabs, p, position),
      std::move(name));
  // The group and the buttons inside it get the same flag, so a tab list holds tabs and a radio
  // group holds radio buttons.
  group->tabs = tabs;
  return group;
}

}  // namespace rudivedava::gui::pieces
