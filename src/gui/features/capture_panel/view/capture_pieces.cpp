// The shared builders in the capture panel's messages, made here once so
// that the panel's view compiles without their definitions (and within the
// compile memory a window object may take).
#include "gui/features/capture_panel/messages/capture_panel_messages.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"

namespace rudivedava::gui {

using features::capture_panel::Msg;
using View = ui::Element<Msg>;

// An explicit instantiation emits the template's body here for Msg, so the spelled types must
// match a template the impl headers define, or this fails to compile. A builder the view uses that
// is missing from this list only shows up at link time. Default arguments play no part, so each
// parameter is written out.
template View icon<Msg>(Icon, Color, float);
template View tip<Msg>(View, std::string);
template View copy_button<Msg>(std::string, bool, const Palette&, Msg);
// No parameter here mentions Msg, so a call can't deduce it and has to name it, as in
// kit::text<Msg>.
template View kit::text<Msg>(std::string, float, Color, platform::FontWeight);
template View kit::paragraph<Msg>(std::string, float, Color);
template View kit::boxed<Msg>(View, float);
template View kit::sided<Msg>(View, float);
template View kit::upright<Msg>(View, float);
// Row and column give the caller ownership of a concrete ui::Linear rather than a View.
template std::unique_ptr<ui::Linear<Msg>> kit::row<Msg>(float);
template std::unique_ptr<ui::Linear<Msg>> pieces::column<Msg>(float);
template View pieces::busy_spinner<Msg>(float, Color, std::uint8_t);
// The callback turns the field's text into the message to send; the map has the type of
// PanelModel::typed.
template View pieces::number_field<Msg>(const std::map<Num, std::string>&, Num, std::string,
                                         std::function<Msg(const std::string&)>);
template View pieces::top_padded<Msg>(View, float);
template View pieces::panel_row<Msg>(std::string, View, std::string, const Palette&);
template View pieces::checkbox<Msg>(std::string, bool, std::optional<Msg>, const Palette&,
                                     std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)>);
template View pieces::output_location<Msg>(std::string, const std::string&, const std::optional<std::string>&,
                                            std::string_view, const Palette&);
template View pieces::reveal_button<Msg>(const Palette&, Msg);
template View pieces::card_header<Msg>(std::string, std::optional<std::string>, Msg, bool, const Palette&);
template View section<Msg>(std::string, const Palette&, bool);
// The style parameter uses the button::StyleFn alias, where the checkbox above spells out its
// std::function.
template std::unique_ptr<button::Button<Msg>> pieces::action_button<Msg>(View, std::string, button::StyleFn,
                                                                        std::optional<Msg>, bool);

}  // namespace rudivedava::gui
