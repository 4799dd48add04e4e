#include "gui/features/notices/notices.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "match/match.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::features::notices {

namespace {

void clear(State& state) {
  state.shown.reset();
  state.read_at.reset();
  state.fade.jump(0);
}

// The line the drawer keeps: the title, and the details when they say
// more, on one line.
void keep(State& state, const Show& s, const Context& context) {
  if (s.level == notice::Level::info || !context.stamp) return;
  std::string line = s.text;
  if (s.detail && !s.detail->empty() && *s.detail != s.text) {
    std::string detail = *s.detail;
    for (std::size_t at = 0; (at = detail.find('\n', at)) != std::string::npos;) {
      const bool cr = at > 0 && detail[at - 1] == '\r';
      detail.replace(cr ? at - 1 : at, cr ? 2 : 1, " \u00b7 ");
    }
    line += " \u00b7 " + detail;
  }
  state.said.push_back(context.stamp(s.level == notice::Level::error ? "error" : "warning", std::move(line)),
                       kKeptNotices);
}

// Whether the shown notice stands against one of the level: an error
// against anything less, an unread warning against anything routine short
// of an error, and an information notice the window did not say of its own
// accord (an answer, an update's announcement) against anything routine
// short of an error while it shows its time.
bool stands_against(const State& state, notice::Level level, bool routine) {
  if (!state.shown || state.fade.target() <= 0) return false;
  if (state.shown->level == notice::Level::error) return level != notice::Level::error;
  if (!routine || level == notice::Level::error) return false;
  if (state.shown->level == notice::Level::warning) return !state.read_at;
  return !state.shown_routine;
}

void show(State& state, Show s, const Context& context) {
  if (state.pinned) return;
  keep(state, s, context);
  if (stands_against(state, s.level, s.routine)) return;
  state.shown = Notice{std::move(s.text), std::move(s.detail), context.now, s.level};
  state.shown_routine = s.routine;
  state.read_at.reset();
  animate_to(state.fade, context.now, 1, context.motion);
}

}  // namespace

bool takes(const State& state, notice::Level level, bool routine) {
  return !state.pinned && !stands_against(state, level, routine);
}

bool holds_the_slot(const State& state, Instant now) {
  if (!state.shown) return false;
  return state.shown->level == notice::Level::error || now - state.shown->shown_at < kNoticeTime;
}

void pin(State& state, Show notice, Instant now) {
  state.shown = Notice{std::move(notice.text), std::move(notice.detail), now, notice.level};
  state.shown_routine = notice.routine;
  state.fade.jump(1);
  state.pinned = true;
}

void update(State& state, const Msg& message, const Context& context) {
  match::match(
      message, [&](const Show& s) { show(state, s, context); },
      [&](const Withdraw&) {
        // An unread warning is not about what is starting: it waits to be read.
        const bool unread_warning = state.shown && state.shown->level == notice::Level::warning && !state.read_at;
        if (!state.pinned && !unread_warning) clear(state);
      },
      [&](const Dismiss&) { clear(state); },
      [&](const PinShown&) {
        if (!state.shown) return;
        state.fade.jump(1);
        state.pinned = true;
      },
      [&](const Unpin&) { state.pinned = false; });
}

namespace {

// A warning shown while the drawer is in view has been read.
bool read_now(const State& state, bool drawer_in_view) {
  return state.shown->level == notice::Level::warning && !state.read_at && drawer_in_view;
}

// An information notice lasts its time from when it showed; a warning
// from when it was read; an error, or anything pinned, for good.
bool time_up(const State& state, Instant now) {
  std::optional<Instant> since;
  if (state.shown->level == notice::Level::info) since = state.shown->shown_at;
  else if (state.shown->level == notice::Level::warning) since = state.read_at;
  return !state.pinned && since && now - *since >= kNoticeTime;
}

}  // namespace

bool upkeep_due(const State& state, Instant now, bool drawer_in_view) {
  return state.shown && (read_now(state, drawer_in_view) || time_up(state, now) || state.fade.target() == 0);
}

void upkeep(State& state, const Context& context) {
  if (!state.shown) return;
  if (read_now(state, context.drawer_in_view)) state.read_at = context.now;
  if (time_up(state, context.now)) animate_to(state.fade, context.now, 0, context.motion);
  if (state.fade.target() == 0 && !is_animating(state.fade, context.now, context.motion)) {
    state.shown.reset();
    state.read_at.reset();
  }
}

session::log::LogList with_said(const session::log::LogList& logs, const State& state) {
  if (state.said.empty()) return logs;
  // Both lists are in time order: one pass merges them, the session's line
  // first where the times are the same.
  std::vector<session::log::LogEntry> all;
  all.reserve(logs.size() + state.said.size());
  std::merge(logs.begin(), logs.end(), state.said.begin(), state.said.end(), std::back_inserter(all),
             [](const session::log::LogEntry& a, const session::log::LogEntry& b) {
               return a.timestamp.unix_ms < b.timestamp.unix_ms;
             });
  return session::log::LogList(std::move(all));
}

bool animating(const State& state, const Context& context) {
  return is_animating(state.fade, context.now, context.motion);
}

Show failure(std::string_view what, const std::optional<std::string>& camera) {
  std::string cause(sys::trim(what));
  if (cause.empty()) cause = "an unknown failure";
  if (cause.back() != '.') cause += '.';
  return Show{camera ? fmt::format("Could not finish an action on {}", *camera) : "Could not finish an action",
              fmt::format("{} The window keeps running: try the action again, and if it fails again, close the "
                          "window and open it again.",
                          cause),
              notice::Level::error};
}

}  // namespace rudivedava::gui::features::notices
