#pragma once
// The window's one notice: the line that says what came of something the
// person started ("Saved capture-0001.png", an error and its detail), shown
// until it fades or is dismissed. A shown error is not replaced by a lesser
// notice and stays until dismissed; a screenshot scene may pin the slot, so
// that what it shows stays and new notices are dropped. Other parts of the
// window say what to show through this feature's messages.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/animation/animation.hpp"
#include "gui/features/notices/messages/messages.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"

namespace rudivedava::gui::features::notices {

// How long a shown notice stays before it fades (errors stay).
inline constexpr std::chrono::seconds kNoticeTime{5};

struct State {
  std::optional<Notice> shown;
  AnimatedValue fade{0, std::chrono::milliseconds(100), std::chrono::milliseconds(100), true};
  bool pinned = false;  // frozen: new notices are dropped, submissions leave it
};

// What the notice reads of the window: the clock and how it moves.
struct Context {
  Instant now{};
  Motion motion{};
};

void update(State& state, const Msg& message, const Context& context);

// The tick: a notice other than an error fades after its time, unless
// pinned; the slot empties once the fade is over.
void upkeep(State& state, const Context& context);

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
