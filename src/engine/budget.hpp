#pragma once
// Fitting a GigE camera into its share of a link: after the transport's
// packet-size tuning, a throughput limiter in the camera, else packet
// pacing, else a frame-rate limit, each write read back and verified
// against the feature's bounds and the budget.

#include <cstdint>
#include <string_view>

#include "camera/camera.hpp"
#include "types/types.hpp"

namespace rudivedava::engine {

// Only the transport's own tuning fails it; later problems become warnings.
types::NetworkTuning fit_network_budget(camera::Camera& camera, std::uint64_t bytes_per_second);

// Writes a numeric feature at the target, clamped to its bounds and grid,
// rounded up or down as asked, and returns the value read back.
enum class Rounding { down, up };
double check_readback(camera::Camera& camera, std::string_view feature, double target, Rounding rounding);

}  // namespace rudivedava::engine
