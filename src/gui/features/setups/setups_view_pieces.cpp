// The shared builders in the setups sheet's messages, made here once so that
// the sheet's view compiles without their definitions (and within the
// compile memory a window object may take).
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/features/setups/messages/setups_messages.hpp"

namespace rudivedava::gui {

using features::setups::Msg;
using Element = ui::Element<Msg>;

template Element icon<Msg>(Icon, Color, float);
template Element disclosure_header<Msg>(std::string, std::optional<std::string>, Msg, const Palette&, float);
template Element kit::text<Msg>(std::string, float, Color, platform::FontWeight);
template Element kit::paragraph<Msg>(std::string, float, Color);
template Element kit::boxed<Msg>(Element, float);
template std::unique_ptr<ui::Linear<Msg>> kit::row<Msg>(float);
template Element kit::sided<Msg>(Element, float);
template Element sheet<Msg>(BasicSheet<Msg>);
template Element pieces::busy_spinner<Msg>(float, Color, std::uint8_t);
template Element section<Msg>(std::string, const Palette&, bool);
template Element pieces::checkbox<Msg>(std::string, bool, std::optional<Msg>, const Palette&,
                                        std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)>);

}  // namespace rudivedava::gui
