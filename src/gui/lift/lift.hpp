#pragma once
// A feature's tasks and views lifted into the window's message, and a view
// of the window's placed inside a feature's view, made out of line. Lifting
// wraps each step of a task and each callback of a view, and the wrappers
// copy and move the feature's message: made in every window file that
// lifts, they cost such a file 40–150 MB of compiler memory for each
// feature it lifts. Each carrier's lifts are made once, in one of the
// slice files (lift_slice.inc), which share the carriers by their row.

#include <cstddef>
#include <variant>

#include "gui/features/events/events.hpp"
#include "gui/message/message.hpp"
#include "gui/message/task.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui {

namespace lifting {

// The feature message a carrier of the root message carries.
template <class Carrier>
using Carried = decltype(Carrier::msg);

template <class T, class... A>
constexpr std::size_t row_in(const std::variant<A...>*) {
  constexpr bool same[] = {std::is_same_v<T, A>...};
  for (std::size_t i = 0; i < sizeof...(A); ++i)
    if (same[i]) return i;
  return sizeof...(A);
}

// The slice file that makes a carrier's lifts: carriers are shared by
// their row in the root message, so a new carrier needs no list.
inline constexpr std::size_t slices = 5;
template <class Carrier>
inline constexpr std::size_t slice_of = row_in<Carrier>(static_cast<const Message::Variant*>(nullptr)) % slices;

using features::events::embeds;

// One carrier's lifts; each slice file makes those of its own carriers.
template <class Carrier, std::size_t Slice>
struct Lifts {
  static Task task(BasicTask<Carried<Carrier>>&& task) requires(slice_of<Carrier> == Slice);
  static ui::Element<Message> view(ui::Element<Carried<Carrier>> view) requires(slice_of<Carrier> == Slice);
  static ui::Element<Carried<Carrier>> embed(ui::Element<Message> view) requires(slice_of<Carrier> == Slice &&
                                                                                 embeds<Carried<Carrier>>);
};

}  // namespace lifting

// A feature's task with each message it publishes lifted into the root as
// the carrier's (`lifted<msg::Layout>(task)`).
template <class Carrier>
Task lifted(BasicTask<lifting::Carried<Carrier>>&& task) {
  // Most updates of a quiet tick return no work: nothing to lift, no call.
  if (task.empty()) return {};
  return lifting::Lifts<Carrier, lifting::slice_of<Carrier>>::task(std::move(task));
}

// A feature's view sending the root message, its own carried by `Carrier`;
// an empty view stays empty.
template <class Carrier>
ui::Element<Message> lifted(ui::Element<lifting::Carried<Carrier>> view) {
  return lifting::Lifts<Carrier, lifting::slice_of<Carrier>>::view(std::move(view));
}

// A view built in the window's message placed inside the view of the
// feature `Carrier` carries: its messages travel through the feature's own
// as features::events::Embedded, unread, and come back to the window when
// the feature's update raises them. An empty element stays empty.
template <class Carrier>
ui::Element<lifting::Carried<Carrier>> embed(ui::Element<Message> view) {
  return lifting::Lifts<Carrier, lifting::slice_of<Carrier>>::embed(std::move(view));
}

}  // namespace rudivedava::gui
