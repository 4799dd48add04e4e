#include "gui/toolkit/elements/sheet_frame_impl.hpp"

#include "gui/message/message.hpp"

namespace rudivedava::gui {

// The root message's frame, made once here for every sheet that sends it.
template ui::Element<Message> sheet<Message>(BasicSheet<Message> s);
template ui::Element<Message> inset<Message>(ui::Element<Message>, float, float, float, float);

}  // namespace rudivedava::gui
