// The shared builders in the Features column's messages, made here once so
// that the column's views compile without their definitions.
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"

namespace rudivedava::gui {

using features::features_column::Msg;
using Element = ui::Element<Msg>;

template Element tip<Msg>(Element, std::string);
template Element kit::sided<Msg>(Element, float);
template std::unique_ptr<ui::Stack<Msg>> kit::leading_icon_field<Msg>(text_input::TextField<Msg>, Element, float,
                                                                            float);
template Element kit::field_layer<Msg>(Element, float, ui::Align);
template Element check_box<Msg>(bool, bool);
template Element disclosure_caret<Msg>(float);
template Element kit::padded_scroll<Msg>(Element, WidgetId);

}  // namespace rudivedava::gui
