#pragma once
// The camera journal inside the engine loop: operations that change the
// camera run inside an undo recording (checkpoint, execute, second
// checkpoint, journal entry, or rollback on failure), and undo, redo and
// replay move recorded entries. Engine thread only.

#include "engine/worker/engine.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/handlers.hpp"

namespace rudivedava::engine {

// Camera state, automatic-control status and history into the snapshot.
void publish_state(Engine& e, history::Features features);

// The operations the journal records, each inside a checkpoint before and
// after; their plain work is `execute`.
using RecordedOps = session::OpSet<session::Set, session::SetMany, session::Start, session::Stop, session::Auto,
                                   session::Manual, session::ApplySetup>;

// One of RecordedOps with its undo record.
json::Value run_recorded(Engine& e, const session::CheckedCommand& op);

// setup_diff: the comparison of a saved setup with the camera.
json::Value run_setup_diff(Engine& e, const session::SetupDiff& op);

// read_setup: the camera's values as a setup reading.
json::Value run_read_setup(Engine& e);

// undo, redo and replay_camera_change.
json::Value run_replay(Engine& e, const session::CheckedCommand& op);

}  // namespace rudivedava::engine
