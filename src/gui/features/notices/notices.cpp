#include "gui/features/notices/notices.hpp"

#include <fmt/format.h>

#include "sys/text.hpp"

namespace rudivedava::gui::features::notices {

namespace {

void clear(State& state) {
  state.shown.reset();
  state.fade.jump(0);
}

void show(State& state, Show s, const Context& context) {
  if (state.pinned) return;
  // A visible error is not replaced by a lesser notice.
  if (s.level != notice::Level::error && state.shown && state.shown->level == notice::Level::error &&
      state.fade.target() > 0)
    return;
  state.shown = Notice{std::move(s.text), std::move(s.detail), context.now, s.level};
  animate_to(state.fade, context.now, 1, context.motion);
}

}  // namespace

void pin(State& state, Show notice, Instant now) {
  state.shown = Notice{std::move(notice.text), std::move(notice.detail), now, notice.level};
  state.fade.jump(1);
  state.pinned = true;
}

void update(State& state, const Msg& message, const Context& context) {
  if (const auto* s = std::get_if<Show>(&message)) return show(state, *s, context);
  if (std::holds_alternative<Withdraw>(message)) {
    if (!state.pinned) clear(state);
    return;
  }
  if (std::holds_alternative<Dismiss>(message)) return clear(state);
  if (std::holds_alternative<PinShown>(message)) {
    if (!state.shown) return;
    state.fade.jump(1);
    state.pinned = true;
    return;
  }
  if (std::holds_alternative<Unpin>(message)) state.pinned = false;
}

void upkeep(State& state, const Context& context) {
  if (!state.shown) return;
  if (!state.pinned && state.shown->level != notice::Level::error && context.now - state.shown->shown_at >= kNoticeTime)
    animate_to(state.fade, context.now, 0, context.motion);
  if (state.fade.target() == 0 && !is_animating(state.fade, context.now, context.motion)) state.shown.reset();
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
