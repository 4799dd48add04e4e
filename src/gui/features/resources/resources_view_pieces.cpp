// The shared builders in the resources sheet's messages, made here once so
// that the sheet's view compiles without their definitions (and within the
// compile memory a window object may take).
#include "gui/features/resources/messages/resources_messages.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"

namespace rudivedava::gui {

using features::resources::Msg;
using View = ui::Element<Msg>;

template View icon<Msg>(Icon, Color, float);
template View section<Msg>(std::string, const Palette&, bool);
template View kit::text<Msg>(std::string, float, Color, platform::FontWeight);
template View kit::boxed<Msg>(View, float);
template View kit::sided<Msg>(View, float);
template std::unique_ptr<ui::Linear<Msg>> kit::row<Msg>(float);
template View inset<Msg>(View, float, float, float, float);
template View sheet<Msg>(BasicSheet<Msg>);

}  // namespace rudivedava::gui
