// A feature's update routed to a window's table of handlers, compiled two
// ways by tests/match/compile_check.cmake: every event handled (builds),
// and one event without a handler (must not build, naming the event).
#include <string>
#include <variant>
#include <vector>

#include "gui/features/events/events.hpp"

namespace events = rudivedava::gui::features::events;

// A task as the window's: mapped into the window's message, joined in order.
struct Task {
  std::vector<std::string> steps;
  template <class F>
  Task map(F) && {
    return std::move(*this);
  }
  Task& join(Task other) {
    steps.insert(steps.end(), other.steps.begin(), other.steps.end());
    return *this;
  }
};

struct Taken {
  int frame = 0;
};
using Event = std::variant<events::Notice, events::Focus, Taken>;
struct Update {
  Task task;
  std::vector<Event> events;
};

struct Window {
  Task on(events::Notice n) { return {{n.text}}; }
  Task on(events::Focus f) { return {{f.id}}; }
#if !defined(RDV_LEAVE_ONE_OUT)
  Task on(Taken t) { return {{std::to_string(t.frame)}}; }
#endif
  Task deliver(Update u) {
    Task out = std::move(u.task).map([](int m) { return m; });
    events::route(out, u.events, [this](auto e) -> decltype(on(std::move(e))) { return on(std::move(e)); });
    return out;
  }
};

Task routed() {
  Window w;
  return w.deliver(Update{{}, {events::Notice{}, events::Focus{"close"}, Taken{3}}});
}
