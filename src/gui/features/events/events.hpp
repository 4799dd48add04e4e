#pragma once
// What a feature's update tells the window besides its task: typed events,
// which the window routes by one table (the workbench's `on` handlers, one
// per event type), so that a feature neither reaches into another feature's
// state nor builds the window's own messages. The events any feature may
// raise are here; a feature's own are declared with its update and listed
// in its `Event` alternatives (RDV_MESSAGE_LIST), after these.

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gui/notice/notice.hpp"

namespace rudivedava::gui::prefs {
struct Prefs;
}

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

// A section of the capture panel's cards opened or closed (the window keeps
// the panels' section flags).
struct Section {
  enum class Which { capture_options, capture_tags, dataset, video_settings, record_location, storage };
  Which which{};
  bool open = false;
};

// The person changed preferences: the window keeps them as `keep` sets them.
struct Prefs {
  std::function<void(prefs::Prefs&)> keep;
};

// The camera no longer takes this connection's requests (its session
// answered that it must be opened again): it is offered to be connected
// again.
struct Reopen {
  std::string camera;
};

// A text the person copied (a path, a command) goes to the clipboard; its
// copy box says "Copied" for a while.
struct Copy {
  std::string text;
};

// A message of the window around a feature's view, carried through the
// feature's own messages unread: how a feature's view holds a view the
// window built for it (another feature's, mapped into the window's
// message) inside its own tree. The feature's update raises it as it
// came, and the window handles the message it carries.
struct Embedded {
  std::any message;
};

// Whether a feature's messages list Embedded (its view holds views the
// window built for it).
template <class Msg>
inline constexpr bool embeds = false;
template <class... T>
inline constexpr bool embeds<std::variant<T...>> = (std::is_same_v<T, Embedded> || ...);

// Each event of one update handed to `handle`, in the order raised, the
// tasks it gives joined onto `out`. An event that `handle` does not take
// fails to compile here, naming the event.
template <class Task, class Event, class Handle>
void route(Task& out, std::vector<Event>& events, Handle&& handle) {
  for (auto& event : events)
    out.join(std::visit(
        [&]<class E>(E& e) {
          static_assert(std::is_invocable_v<Handle&, E&&>, "events: this event has no handler in the window's table");
          return handle(std::move(e));
        },
        event));
}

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

// The preferences `prefs` become once the window keeps what was raised;
// none when nothing was.
template <class P, class Event>
std::optional<P> kept(const std::vector<Event>& events, P prefs) {
  bool any = false;
  for (const auto& e : events)
    if (const auto* hit = std::get_if<Prefs>(&e)) {
      hit->keep(prefs);
      any = true;
    }
  if (!any) return std::nullopt;
  return prefs;
}

// Whether the section was opened (true) or closed; none when it was left.
template <class Event>
std::optional<bool> section(const std::vector<Event>& events, Section::Which which) {
  for (const auto& e : events)
    if (const auto* s = std::get_if<Section>(&e); s && s->which == which) return s->open;
  return std::nullopt;
}

// Whether an event of type E was raised.
template <class E, class Event>
bool raised(const std::vector<Event>& events) {
  return find<E>(events) != nullptr;
}

}  // namespace rudivedava::gui::features::events
