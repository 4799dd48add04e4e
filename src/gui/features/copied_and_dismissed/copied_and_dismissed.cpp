#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"

#include "gui/elements/elements.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {

namespace {

BasicTask<Msg> to_clipboard(std::string text) {
  return BasicTask<Msg>::step([text = std::move(text)](platform::Shell& shell, const BasicTask<Msg>::Publish&) {
    shell.clipboard().set_text(text);
  });
}

}  // namespace

BasicTask<Msg> update(State& state, const Msg& message, const Context& context) {
  if (const auto* c = std::get_if<CopyText>(&message)) {
    state.copied = std::pair{c->text, context.now};
    return to_clipboard(c->text);
  }
  if (std::holds_alternative<CopyActivityLog>(message)) {
    state.copied = std::pair{kActivityLogCopyKey, context.now};
    return to_clipboard(context.activity_log ? context.activity_log() : std::string());
  }
  if (const auto* c = std::get_if<Copied>(&message)) state.copied = std::pair{c->text, context.now};
  if (const auto* d = std::get_if<DismissCameraError>(&message))
    if (auto problem = camera_problem(state, context.cameras, d->camera)) state.dismissed[d->camera].insert(*problem);
  return {};
}

bool copied_recently(const State& state, std::string_view text, Instant now) {
  return state.copied && recently_copied(state.copied->first, state.copied->second, text, now);
}

bool activity_log_copied(const State& state, Instant now) { return copied_recently(state, kActivityLogCopyKey, now); }

std::optional<std::string> camera_problem(const State& state, std::span<const session::CameraSnapshot> cameras,
                                          const std::string& camera) {
  for (const auto& c : cameras) {
    if (c.info.id != camera || !c.last_error) continue;
    auto it = state.dismissed.find(camera);
    if (it != state.dismissed.end() && it->second.count(*c.last_error)) return std::nullopt;
    return c.last_error;
  }
  return std::nullopt;
}

void scene_copied(State& state, std::string text, Instant now) { state.copied = std::pair{std::move(text), now}; }

}  // namespace rudivedava::gui::features::copied_and_dismissed
