#pragma once
// What a feature's update tells the window besides its task: typed events,
// which the window routes by one table (the workbench's `on` handlers, one
// per event type), so that a feature neither reaches into another feature's
// state nor builds the window's own messages. The events any feature may
// raise are here; a feature's own are declared with its update and listed
// in its `Event` alternatives (RDV_MESSAGE_LIST), after these.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/notice/notice.hpp"

namespace rudivedava::gui::features::events {

// Something to say in the window's notice; `routine`: said of the window's
// own accord, not in answer to the person.
struct Notice : gui::Notice {
  bool routine = false;
};

// What was said about the last operation goes: something new is under way.
struct Withdraw {};

// An operation was sent or answered: the window's upkeep of its own state
// runs again on the next tick.
struct Operation {};

// The keyboard focus to the widget with this id.
struct Focus {
  std::string id;
};

// The quick guide closes: what it offered was acted on.
struct CloseGuide {};

// The events of one update, in the order raised.
template <class Event>
using Events = std::vector<Event>;

// Raises the notice, when there is one.
template <class Event>
void say(std::vector<Event>& events, std::optional<gui::Notice> notice, bool routine = false) {
  if (notice) events.push_back(Notice{std::move(*notice), routine});
}

// The first raised event of type E; none.
template <class E, class Event>
const E* find(const std::vector<Event>& events) {
  for (const auto& e : events)
    if (const auto* hit = std::get_if<E>(&e)) return hit;
  return nullptr;
}

// Whether an event of type E was raised.
template <class E, class Event>
bool raised(const std::vector<Event>& events) {
  return find<E>(events) != nullptr;
}

}  // namespace rudivedava::gui::features::events
