/*
 * Builds the output picker as a column: a caption, a text field holding the current pattern and,
 * when there is a problem, a small line in the danger ink. An edit travels from the field's
 * handler through `wrap`, which turns it into the calling panel's own message.
 */
#include "gui/destinations/destinations.hpp"

#include "gui/text_input/text_field.hpp"
#include "gui/ui/elements.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::destinations {

ui::Element<Message> save_to_view(const std::string& output, const std::string& label, const std::string& id,
                                  const std::optional<std::string>& problem, const Palette& palette,
                                  std::function<Message(Input)> wrap) {
  using platform::Font;
  using platform::FontFamily;
  auto col = ui::column<Message>();
  col->spacing = 4;
  col->width = ui::Length::fill();
  col->push(std::make_unique<ui::Text<Message>>(label, Font{FontFamily::sans, 13},
                                                [c = palette.text_secondary](const Palette&) { return c; }));
  auto field = text_input::text_field<Message>(label, output).with_id(ui::named_id(id)).with_label(label);
  field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
      [wrap = std::move(wrap)](const std::string& t) { return wrap(Input(OutputEdited{t})); }));
  // The field receives the problem too, besides the line of text pushed below it.
  field.with_error(problem);
  field.input.text_size = 12;
  col->push(std::make_unique<text_input::TextField<Message>>(std::move(field)));
  if (problem)
    col->push(std::make_unique<ui::Paragraph<Message>>(*problem, Font{FontFamily::sans, 11},
                                                       [c = palette.ink(palette.danger)](const Palette&) { return c; }));
  return col;
}

}  // namespace rudivedava::gui::destinations
