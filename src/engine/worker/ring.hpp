#pragma once
// The worker's end of its session's shared-memory frame ring, as the
// engine publishes through it.

#include <memory>

#include "engine/worker/handle.hpp"
#include "runtime/settings.hpp"
#include "shared_memory/ring.hpp"

namespace rudivedava::engine {

// The ring handle, moved in; the engine calls it under its ring mutex. A
// frame larger than a slot is reduced within the thread limits of the
// process's `settings`, which outlive the ring.
std::shared_ptr<FrameRing> frame_ring(shared_memory::SharedRing ring, runtime::Settings& settings);

}  // namespace rudivedava::engine
