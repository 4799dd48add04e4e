#include "gui/message/message.hpp"

#include <any>
#include <array>
#include <memory>

#include "gui/features/events/events.hpp"

namespace rudivedava::gui {

Message::Message() = default;

// The variant's own assignments visit every pair of alternatives, which
// alone takes a compiler more memory than a window file may: an assignment
// is a destruction and a construction (the value has no other members),
// and the copy, the move and the destruction are each made in a file of
// their own (message_copy.cpp, message_move.cpp, message_destroy.cpp).
Message& Message::operator=(Message&& other) noexcept {
  if (this != &other) {
    Message taken(std::move(other));  // `other` may live inside this one (an envelope's inner message)
    std::destroy_at(this);
    std::construct_at(this, std::move(taken));
  }
  return *this;
}
Message& Message::operator=(const Message& other) {
  if (this != &other) *this = Message(other);
  return *this;
}

namespace {
// The names, by index, as alternatives.inc's rows spell their types.
#define RDV_WINDOW(T) #T,
#define RDV_CARRIER(T, Carried, lift) #T,
constexpr std::array<std::string_view, message_variant_count> names = {
#include "gui/message/alternatives.inc"
};
#undef RDV_WINDOW
#undef RDV_CARRIER
static_assert(message_list::well_formed(names), "alternatives.inc: a row names a type twice");
}  // namespace

std::string_view Message::name() const { return names[value.index()]; }

#define RDV_WINDOW(T)
#define RDV_CARRIER(T, Carried, lift) \
  Message lift(Carried m) { return msg::T{std::move(m)}; }
#include "gui/message/alternatives.inc"
#undef RDV_WINDOW
#undef RDV_CARRIER

Message for_window(WindowId window, Message inner) { return msg::ForWindow{Box<Message>(std::move(inner)), window}; }
Message to_window(WindowId window, Message inner) { return msg::ToWindow{Box<Message>(std::move(inner)), window}; }

const Message& unwrapped(const Message& m) {
  if (auto f = m.get<msg::ForWindow>()) return unwrapped(*f->message);
  if (auto t = m.get<msg::ToWindow>()) return unwrapped(*t->message);
  return m;
}

namespace {

using features::events::embeds;

// Whether the root alternative at each index carries Embedded: most
// messages are looked at once, by their index, and never tested against
// every carrier.
#define RDV_WINDOW(T) false,
#define RDV_CARRIER(T, Carried, lift) embeds<Carried>,
constexpr std::array<bool, message_variant_count> embeds_at = {
#include "gui/message/alternatives.inc"
};
#undef RDV_WINDOW
#undef RDV_CARRIER

// The window's message a carrier's Embedded holds; none for another message.
template <class Carrier>
const Message* embedded_in(const Message& m) {
  if constexpr (embeds<decltype(Carrier::msg)>) {
    if (const auto* c = m.get<Carrier>())
      if (const auto* e = std::get_if<features::events::Embedded>(&c->msg)) return std::any_cast<Message>(&e->message);
  }
  return nullptr;
}

}  // namespace

const Message& innermost(const Message& m) {
  const Message& outer = unwrapped(m);
  if (!embeds_at[outer.value.index()]) return outer;
#define RDV_WINDOW(T)
#define RDV_CARRIER(T, Carried, lift) \
  if (const auto* inner = embedded_in<msg::T>(outer)) return innermost(*inner);
#include "gui/message/alternatives.inc"
#undef RDV_WINDOW
#undef RDV_CARRIER
  return outer;
}

bool is_frequent(const Message& m) {
  return m.is<msg::FrameTick>() ||
         (m.is<msg::Stage>() && (std::holds_alternative<features::stage::FrameReady>(m.get<msg::Stage>()->msg) ||
                                 std::holds_alternative<features::stage::PreviewWake>(m.get<msg::Stage>()->msg))) ||
         (m.is<msg::Layout>() && std::holds_alternative<features::layout::PointerActivity>(m.get<msg::Layout>()->msg));
}

}  // namespace rudivedava::gui
