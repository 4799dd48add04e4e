#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"

#include <algorithm>

#include "gui/toolkit/elements/kit.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {

namespace {

BasicTask<Msg> to_clipboard(std::string text) {
  return BasicTask<Msg>::step([text = std::move(text)](platform::Shell& shell, const BasicTask<Msg>::Publish&) {
    shell.clipboard().set_text(text);
  });
}

}  // namespace

BasicTask<Msg> update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message,
      [&](const CopyText& c) -> BasicTask<Msg> {
        state.copied = std::pair{c.text, context.now};
        return to_clipboard(c.text);
      },
      [&](const CopyActivityLog&) -> BasicTask<Msg> {
        state.copied = std::pair{kActivityLogCopyKey, context.now};
        return to_clipboard(context.activity_log ? context.activity_log() : std::string());
      },
      [&](const Copied& c) -> BasicTask<Msg> {
        state.copied = std::pair{c.text, context.now};
        return {};
      },
      [&](const DismissCameraError& d) -> BasicTask<Msg> {
        if (auto problem = camera_problem(state, context.cameras, d.camera)) state.dismissed[d.camera].insert(*problem);
        return {};
      });
}

bool copied_recently(const State& state, std::string_view text, Instant now) {
  return state.copied && recently_copied(state.copied->first, state.copied->second, text, now);
}

bool activity_log_copied(const State& state, Instant now) { return copied_recently(state, kActivityLogCopyKey, now); }

void watch_problems(State& state, std::span<const session::CameraSnapshot> cameras, Instant now, bool at_once) {
  // Cameras no longer listed, or without a problem, keep no entry.
  std::erase_if(state.problems, [&](const auto& entry) {
    return std::none_of(cameras.begin(), cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == entry.first && c.last_error; });
  });
  for (const auto& c : cameras) {
    if (!c.last_error) continue;
    auto [it, added] = state.problems.try_emplace(c.info.id);
    Problem& p = it->second;
    if (added || p.text != *c.last_error) p = Problem{*c.last_error, now, c.frames, false, at_once};
    if (!at_once && c.frames > p.frames) p.resolved = true;  // frames came again
    const auto d = state.dismissed.find(c.info.id);
    if (d != state.dismissed.end() && d->second.count(p.text)) p.resolved = true;
    if (!p.resolved && !p.shown && now - p.since >= kProblemHold) p.shown = true;
  }
}

std::optional<std::string> camera_problem(const State& state, std::span<const session::CameraSnapshot> cameras,
                                          const std::string& camera) {
  for (const auto& c : cameras) {
    if (c.info.id != camera || !c.last_error) continue;
    const auto p = state.problems.find(camera);
    if (p == state.problems.end() || p->second.text != *c.last_error || !p->second.shown || p->second.resolved)
      return std::nullopt;
    auto it = state.dismissed.find(camera);
    if (it != state.dismissed.end() && it->second.count(*c.last_error)) return std::nullopt;
    return c.last_error;
  }
  return std::nullopt;
}

void scene_copied(State& state, std::string text, Instant now) { state.copied = std::pair{std::move(text), now}; }

}  // namespace rudivedava::gui::features::copied_and_dismissed
