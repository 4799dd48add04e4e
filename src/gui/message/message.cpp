#include "gui/message/message.hpp"

#include <array>

namespace rudivedava::gui {

Message::Message() = default;
Message::Message(const Message&) = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(const Message&) = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

namespace {
template <std::size_t... I>
constexpr std::array<std::string_view, message_variant_count> names_of(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, Message::Variant>::name...};
}
constexpr auto names = names_of(std::make_index_sequence<message_variant_count>());
}  // namespace

std::string_view Message::name() const { return names[value.index()]; }

Message for_window(WindowId window, Message inner) { return msg::ForWindow{Box<Message>(std::move(inner)), window}; }
Message to_window(WindowId window, Message inner) { return msg::ToWindow{Box<Message>(std::move(inner)), window}; }

const Message& unwrapped(const Message& m) {
  if (auto f = m.get<msg::ForWindow>()) return unwrapped(*f->message);
  if (auto t = m.get<msg::ToWindow>()) return unwrapped(*t->message);
  return m;
}

bool is_frequent(const Message& m) {
  return m.is<msg::FrameTick>() ||
         (m.is<msg::Stage>() && (std::holds_alternative<features::stage::FrameReady>(m.get<msg::Stage>()->msg) ||
                                 std::holds_alternative<features::stage::PreviewWake>(m.get<msg::Stage>()->msg))) ||
         (m.is<msg::Layout>() && std::holds_alternative<features::layout::PointerActivity>(m.get<msg::Layout>()->msg));
}

}  // namespace rudivedava::gui
