#pragma once
// The window's one notice: the line that says what came of something the
// person started ("Saved capture-0001.png", an error and its detail), shown
// until it fades or is dismissed. A shown warning is not replaced by a
// routine notice and stays until it is read in the Activity drawer or
// dismissed (what answers the person may take its place; a routine notice
// never does); a shown error is not replaced by a lesser notice and stays
// until dismissed. Every warning and error is also kept for the drawer. A
// screenshot scene may pin the slot, so that what it shows stays and new
// notices are dropped. Other parts of the window say what to show through
// this feature's messages.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/animation/animation.hpp"
#include "gui/features/notices/messages/notices_messages.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "session_protocol/log.hpp"

namespace rudivedava::gui::features::notices {

// How long a shown notice stays before it fades (errors stay).
inline constexpr std::chrono::seconds kNoticeTime{5};

// How many of the warnings and errors said are kept for the drawer.
inline constexpr std::size_t kKeptNotices = 100;

struct State {
  std::optional<Notice> shown;
  AnimatedValue fade{0, std::chrono::milliseconds(160), std::chrono::milliseconds(120), false};
  bool pinned = false;  // frozen: new notices are dropped, submissions leave it
  // When the shown warning was read: the Activity drawer showed while it did.
  std::optional<Instant> read_at;
  // The shown notice was said of the window's own accord.
  bool shown_routine = false;
  // Every warning and error said, as log lines of the drawer, oldest first.
  session::log::LogList said;
};

// Waits for no answer: it says what it is told.
inline bool busy(const State&) { return false; }

// What the notice reads of the window: the clock and how it moves, the
// time of day its kept lines are stamped with, and whether the Activity
// drawer is in view (a warning shown there has been read).
struct Context {
  Instant now{};
  Motion motion{};
  std::function<session::log::LogEntry(std::string level, std::string message)> stamp;
  bool drawer_in_view = false;
};

void update(State& state, const Msg& message, const Context& context);

// Whether a notice of the level would take the slot now (it is not pinned,
// and nothing shown stands against it).
bool takes(const State& state, notice::Level level, bool routine);
// Whether the shown notice still holds the slot against something that
// waits for it to be free: an error until dismissed, anything else for its
// time (an unread warning stays longer, but nothing waits forever for it).
bool holds_the_slot(const State& state, Instant now);

// The tick: an information notice fades after its time, a warning once it
// has been read that long, an error never, unless pinned; the slot empties
// once the fade is over.
void upkeep(State& state, const Context& context);
// Whether the upkeep would change anything at `now`: a warning to mark
// read, a notice whose time is up, one fading out. A notice at rest is
// looked at without a context: it needs the window's motion only to move.
bool upkeep_due(const State& state, Instant now, bool drawer_in_view);

// The drawer's lines: the session's log with the warnings and errors said
// in this window among them, in time order.
session::log::LogList with_said(const session::log::LogList& logs, const State& state);

// The notice is fading in or out.
bool animating(const State& state, const Context& context);

// A failure the event loop caught (a handler, task or operation that
// threw): an error naming the camera (if one is selected), the cause and
// what to do.
Show failure(std::string_view what, const std::optional<std::string>& camera);

// ---- screenshot scenes ----
// Shown at full strength at once and kept: new notices are dropped and
// nothing under way takes it away.
void pin(State& state, Show notice, Instant now);
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::notices
