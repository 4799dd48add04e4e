// The root message's destruction, in a file of its own: it visits every
// alternative, and with the others in one file it would take the compiler
// more memory than a window file may.
#include "gui/message/message.hpp"

namespace rudivedava::gui {

Message::~Message() = default;

}  // namespace rudivedava::gui
