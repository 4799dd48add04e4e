#pragma once
// The capture, job and forwarding operations of a camera worker, plugged
// into the engine loop: single captures, scheduled jobs with their saver,
// forwarding and recording, and network budget fitting.

#include <memory>

#include "engine/worker/parts.hpp"

namespace rudivedava::engine {

std::unique_ptr<Parts> capture_parts();

}  // namespace rudivedava::engine
