// The shared builders in the assistant's messages, made here once for the
// Quick Command sheet and the task sheet, so that their views compile
// without the builders' definitions.
#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"

namespace rudivedava::gui {

using features::assistant::Msg;
using Element = ui::Element<Msg>;

template Element icon<Msg>(Icon, Color, float);
template Element glyph_icon<Msg>(Glyph, Color, float);
template Element spinner<Msg>(float, Color, std::uint8_t);
template Element tip<Msg>(Element, std::string);
template Element section<Msg>(std::string, const Palette&, bool);
template Element kit::text<Msg>(std::string, float, Color, platform::FontWeight);
template Element kit::paragraph<Msg>(std::string, float, Color);
template std::unique_ptr<ui::Linear<Msg>> kit::row<Msg>(float);
template Element kit::sided<Msg>(Element, float);
template Element sheet<Msg>(BasicSheet<Msg>);
template Element pieces::segmented<Msg>(std::string, std::vector<pieces::BasicSegmentOption<Msg>>, std::size_t, bool,
                                         const Palette&, std::optional<float>);
template Element pieces::checkbox<Msg>(std::string, bool, std::optional<Msg>, const Palette&,
                                        std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)>);

}  // namespace rudivedava::gui
