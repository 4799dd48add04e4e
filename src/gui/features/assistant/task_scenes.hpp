#pragma once
// The task sheet in fixed, believable moments of one exposure task for
// screenshot and review runs: being set up, running, waiting for an
// approval, paused by a person's change, done, stopped at its round
// limit, or done short of what its model asked. No provider, task worker or
// real camera is needed.

#include <span>
#include <string_view>

#include "gui/features/assistant/assistant.hpp"
#include "gui/scene/table.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::assistant::task_scenes {

// The run the scenes show.
inline constexpr std::string_view kRunId = "r-20261018-143200-abcd";
inline constexpr std::string_view kActorId = "assistant:scene:abcd";

// For one of the seven "quick-command-task-…" words: the task sheet replaced
// by the scene's, the sheet shown and the services marked as made by the
// scene. Any other word is declined and changes nothing.
bool demo_task(State& state, const session::SessionSnapshot& snapshot, std::string_view name);

// What the scene words act on: the assistant and the window's snapshot.
struct ScenePart {
  State& state;
  const session::SessionSnapshot& snapshot;
};
// The seven task words.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::assistant::task_scenes
