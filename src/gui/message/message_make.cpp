// The root message made from each of its alternatives, in a file of its
// own: the making of the variant brings its destruction of every
// alternative with it, which every file that builds a message would
// otherwise compile again.
#include "gui/message/message.hpp"

namespace rudivedava::gui {

template <class T, class>
Message::Message(T v) : value(std::in_place_type<T>, std::move(v)) {}

Message::Message(Variant&& v) : value(std::move(v)) {}

// Each alternative, taken by value: one making of each.
#define RDV_MAKE(T) template Message::Message(msg::T);
#define RDV_WINDOW(T) RDV_MAKE(T)
#define RDV_CARRIER(T, Carried, lift) RDV_MAKE(T)
#include "gui/message/alternatives.inc"
#undef RDV_WINDOW
#undef RDV_CARRIER
#undef RDV_MAKE

}  // namespace rudivedava::gui
