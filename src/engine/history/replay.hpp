#pragma once
// Moves one recorded change back (undo) or forward (redo). Before writing
// anything it proves the camera is still in the state the entry expects,
// so work done outside the journal is never overwritten; a failed write is
// rolled back to the state read just before it.

#include <functional>
#include <optional>
#include <string>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "engine/history/journal.hpp"

namespace rudivedava::engine::history {

// Whether a state refresh reads the camera's feature list again or keeps
// the list the snapshot already holds.
enum class Features { kept, reread };

// What the worker does around a move: publish its state, log.
struct ReplayHooks {
  std::function<void(Features features)> publish_state;
  std::function<void(std::string message)> log_info;
};

struct Replayed {
  Change entry;                // as chosen, before the move
  replies::CameraHistoryStatus status;  // after the move
};

// `token` none takes the journal's proposal; `busy` is true while
// forwarding, recording or an active capture job would be disturbed.
Replayed replay(SharedJournal& journal, camera::Camera* camera, std::optional<auto_::AutoController>& controller,
                const std::optional<std::string>& token, bool undo, bool busy, const ReplayHooks& hooks);

}  // namespace rudivedava::engine::history
