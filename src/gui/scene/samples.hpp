#pragma once
// What a scene lays over every snapshot besides its cameras: a sample timed
// job while none is under way, sample log lines while the log has no
// warning, the frames a lost stream keeps losing, the selected camera's
// frame rate and its stream fault.

#include <optional>
#include <string>

#include "gui/scene/screenshot_run.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::scene {

// Lays the scene's samples over the snapshot, in place; a lost stream
// counts one more run of its losses.
void show_samples(SceneState& scene, session::SessionSnapshot& snapshot, const std::optional<std::string>& selection);

}  // namespace rudivedava::gui::scene
